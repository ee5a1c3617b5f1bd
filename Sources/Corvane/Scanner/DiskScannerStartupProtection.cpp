// The integrity check and the protection status as operations of the scanner (see
// IntegrityChecks and ProtectionStatus). The signature assessments, the long part, run first and
// outside the operation slot, so the check starts at once beside the operation holding it; then
// one turn of the slot covers the readings and the persistence pass.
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

    auto signatures = IntegrityChecks::signatures(dependencies, applications, stop);
    // Asked to stop before the slot was free, the report (discarded by its caller) still has its
    // four checks, from no readings.
    IntegrityChecks::Readings readings;
    std::vector<SecurityFinding> persistence;
    std::vector<UnreadStartupFolder> unread;
    if (const auto slot = beginOperation(stop)) {
        readings = IntegrityChecks::readings(dependencies, stop);
        persistence = IntegrityChecks::persistenceFindings(startupItems, home_, dependencies.root, stop, &unread);
    }
    return IntegrityChecks::report(readings, std::move(signatures), std::move(persistence), applications.size(),
                                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                                   std::move(unread));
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
