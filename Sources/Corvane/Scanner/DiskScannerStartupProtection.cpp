// The integrity check and the protection status as operations of the scanner (see
// IntegrityChecks and ProtectionStatus). The check holds the operation slot for its readings
// and for the persistence pass, and gives it up while the signature assessments run.
#include <chrono>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Privacy/IntegrityChecks.h"
#include "Corvane/Privacy/ProtectionStatus.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

ProtectionReport DiskScanner::inspectProtection(const std::vector<ApplicationItem>& applications,
                                                const std::vector<StartupItem>& startupItems, std::stop_token stop) {
    const auto start = std::chrono::steady_clock::now();
    IntegrityChecks::Dependencies dependencies;
    dependencies.runner = runner_;
    dependencies.home = home_;
    dependencies.root = MacRoot::current();
    dependencies.language = L10n::language();

    IntegrityChecks::Readings readings;
    {
        // Asked to stop before it began, the report (discarded by its caller) still has its four
        // checks, from no readings.
        const auto slot = beginOperation(stop);
        if (slot) readings = IntegrityChecks::readings(dependencies, stop);
    }
    auto signatures = IntegrityChecks::signatures(dependencies, applications, stop);
    std::vector<SecurityFinding> persistence;
    {
        const auto slot = beginOperation(stop);
        if (slot) persistence = IntegrityChecks::persistenceFindings(startupItems, home_, dependencies.root, stop);
    }
    return IntegrityChecks::report(readings, std::move(signatures), std::move(persistence), applications.size(),
                                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

DeviceProtectionStatus DiskScanner::protectionStatus(std::stop_token stop) const {
    return ProtectionStatus::read(runner_, MacRoot::current(), stop);
}

DiskScanner::ApplicationIntegrityAssessment DiskScanner::assessApplicationIntegrity(const ApplicationItem& application,
                                                                                     std::stop_token stop) {
    return CodeSignatureAssessment::assess(application, defaultCommandRunner(), L10n::language(), MacRoot::current(),
                                           stop);
}

}  // namespace corvane
