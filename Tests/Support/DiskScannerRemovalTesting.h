#pragma once
// Reaches the scanner's private Trash and removal helpers from tests (the scanner befriends this type).

#include <stop_token>
#include <string>

#include "Corvane/Scanner/DiskScanner.h"

namespace corvane {

struct DiskScannerRemovalTesting {
    static std::string trashDestination(const DiskScanner& scanner, const std::string& url) {
        return scanner.trashDestination(url);
    }
    static bool isDirectChildOfUserTrash(const DiskScanner& scanner, const std::string& url) {
        return scanner.isDirectChildOfUserTrash(url);
    }
    static bool isPermissionError(const Error& error) { return DiskScanner::isPermissionError(error); }
    // Sets the state the last cleanup scan would have left.
    static void setCleanupState(DiskScanner& scanner, DiskScanner::CleanupState state) {
        scanner.withState([&](DiskScanner::State& all) { all.cleanup = std::move(state); });
    }
    static void removeTrashItemWithPrivileges(const DiskScanner& scanner, const std::string& url,
                                              std::stop_token stop = {}) {
        scanner.removeTrashItemWithPrivileges(url, stop);
    }
    static void moveGlobalApplicationToTrashWithPrivileges(const DiskScanner& scanner, const std::string& url,
                                                           const RemovalAnchor& anchor, std::stop_token stop = {}) {
        scanner.moveGlobalApplicationToTrashWithPrivileges(url, anchor, stop);
    }
};

}  // namespace corvane
