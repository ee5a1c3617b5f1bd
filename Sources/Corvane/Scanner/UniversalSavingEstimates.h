#pragma once
// What thinning each installed user application to the Mac's own architecture would save, as
// cleanup rows of category universalBinaries. Only reads: the helper's thinning engine does the
// reduction when the user removes a row. The code inventory reader and the eligibility rules are
// the helper's own (CorvaneUniversalCore), so a row is removable only when the helper would
// accept the application, file by file.
//
// A type without instances; `scan` never fails and may run on any thread (the scanner calls it
// on its operation's thread). Paths are host paths; Mac locations go through the MacRoot.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/ApplicationItem.h"
#include "Corvane/Shared/CleanupItem.h"
#include "CorvaneUniversalCore/UniversalCodeInventory.h"
#include "CorvaneUniversalCore/UniversalCodeInventoryReader.h"

namespace corvane {

struct UniversalSavingEstimates {
    struct Result {
        std::vector<CleanupItem> items;  // by size, largest first; equal sizes in the order made
        int unmeasuredCount = 0;         // applications that could not be measured
        bool operator==(const Result&) const = default;
    };

    struct Environment {
        std::string home;  // the scanner's home folder (host path)
        MacRoot root = MacRoot::current();
        std::uint32_t uid = 0;  // the user the helper would act for (the running user)
        // The applications to estimate, family by family (the installations of the scope's
        // families in order). Empty: the user-applications scope (`userApplications`).
        std::function<std::vector<ApplicationItem>(const std::vector<ApplicationItem>&, const std::string& home)> scope;
        // Empty: corvane_universal_is_running.
        std::function<bool(const std::string& bundlePath)> isRunning;
        // Empty: the password database (see UniversalThinningEligibility::accountHome).
        std::function<std::optional<std::string>(std::uint32_t uid)> homeDirectory;
        // Empty: UniversalCodeInventoryReader::read with its default limits.
        std::function<UniversalCodeInventoryReader::Report(const std::string&, UniversalCodeInventory::ExecutionContext)>
            readInventory;

        // The running user, the MacRoot's home and everything else at its default.
        static Environment standard(std::string home);
    };

    // One row per application with a positive estimate. `executionContext` absent: from the host
    // architecture (always Apple silicon).
    static Result scan(const std::vector<std::string>& applicationURLs,
                       std::optional<UniversalCodeInventory::ExecutionContext> executionContext,
                       const Environment& environment, std::stop_token stop = {});

    // The note shown with a row that cannot be thinned, from the eligibility reason.
    static std::string noteKey(const std::string& reason);

    // The user-applications scope: applications outside the system's and the user's Library
    // folders, not nested in another bundle, not virtual-machine shims or generated launchers,
    // grouped by bundle identifier (else path) in identifier order; location rules compare the
    // Mac spelling of each path.
    static std::vector<ApplicationItem> userApplications(const std::vector<ApplicationItem>& applications,
                                                         const std::string& home, const MacRoot& root);
};

}  // namespace corvane
