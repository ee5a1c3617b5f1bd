/*
 * Maps the nine service operations to and from their wire names and routes one call to the
 * matching virtual method. kNames is indexed by the enumerator's value, so its order must match
 * the declaration order of PrivilegedServiceOperation. toString reads that index, and
 * privilegedServiceOperationFromString turns a found index back into the enum. dispatch passes
 * `data` only to the five operations that takesArgument reports, and the other four receive just
 * the reply.
 */
#include "CorvanePrivilegedCore/CorvanePrivilegedService.h"

namespace corvane {

namespace {
// Position i holds the wire name of the enumerator whose value is i. Adding an enumerator without
// adding its name at the same position shifts every later name.
constexpr std::array<std::string_view, 9> kNames{"status",           "scanCaches",         "cleanCaches",
                                                 "scanLogs",         "cleanLogs",          "prepareApplications",
                                                 "thinApplications", "recoverApplications", "fanControl"};
}

std::string_view toString(PrivilegedServiceOperation operation) noexcept {
    // Indexes directly by the enumerator's value, so cleanCaches (value 2) yields "cleanCaches".
    return kNames[static_cast<std::size_t>(operation)];
}

std::optional<PrivilegedServiceOperation> privilegedServiceOperationFromString(std::string_view name) noexcept {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        // The comparison is exact and case-sensitive, so "CleanCaches" finds nothing and the
        // function returns nullopt.
        if (kNames[i] == name) return static_cast<PrivilegedServiceOperation>(i);
    }
    return std::nullopt;
}

// These five cases are exactly the ones dispatch calls with `data`.
bool takesArgument(PrivilegedServiceOperation operation) noexcept {
    switch (operation) {
        case PrivilegedServiceOperation::cleanCaches:
        case PrivilegedServiceOperation::cleanLogs:
        case PrivilegedServiceOperation::prepareApplications:
        case PrivilegedServiceOperation::thinApplications:
        case PrivilegedServiceOperation::fanControl:
            return true;
        default:
            return false;
    }
}

// For status, scanCaches, scanLogs and recoverApplications, `data` is never moved anywhere and is
// destroyed when dispatch returns.
void CorvanePrivilegedService::dispatch(PrivilegedServiceOperation operation, std::string data, Reply reply) {
    switch (operation) {
        case PrivilegedServiceOperation::status: return status(std::move(reply));
        case PrivilegedServiceOperation::scanCaches: return scanCaches(std::move(reply));
        case PrivilegedServiceOperation::cleanCaches: return cleanCaches(std::move(data), std::move(reply));
        case PrivilegedServiceOperation::scanLogs: return scanLogs(std::move(reply));
        case PrivilegedServiceOperation::cleanLogs: return cleanLogs(std::move(data), std::move(reply));
        case PrivilegedServiceOperation::prepareApplications:
            return prepareApplications(std::move(data), std::move(reply));
        case PrivilegedServiceOperation::thinApplications: return thinApplications(std::move(data), std::move(reply));
        case PrivilegedServiceOperation::recoverApplications: return recoverApplications(std::move(reply));
        case PrivilegedServiceOperation::fanControl: return fanControl(std::move(data), std::move(reply));
    }
}

}  // namespace corvane
