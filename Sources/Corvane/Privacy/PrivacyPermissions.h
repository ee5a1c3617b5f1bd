#pragma once
// The privacy grants macOS keeps for the user (TCC.db: which application may use the camera,
// the microphone and the other protected services), read through SQLite's own shell, and the
// revocation of camera and microphone grants through `tccutil reset`. On a Linux host there is
// no such database: the reading says it is absent. Synchronous; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Privacy/BrowserPrivacyQueries.h"
#include "Corvane/Shared/PrivacyRecords.h"

namespace corvane {

// One reading of the database ends in exactly one of: read (`readable`, with `unread` set when
// it was read without its log), absent (nothing there, so nothing recorded), or not read
// (`unread` says which file and why: refused, denied, stopped, no room …).
struct AppPermissionScanResult {
    std::vector<AppPermissionItem> items;
    bool readable = false;
    // There and left out, or read without its log: why (and the room its copy needs).
    std::optional<BrowserUnreadFile> unread = std::nullopt;
    // No file at its path (nor a folder on the way): no grant was ever recorded here.
    bool absent = false;
    bool operator==(const AppPermissionScanResult&) const = default;
};

class PrivacyPermissions {
public:
    static constexpr const char* kErrorDomain = "Corvane.PermissionRevocation";
    static constexpr double kTimeLimit = 20;
    // Client and service come as hex, so a tab or line break inside a client cannot shift fields.
    static constexpr const char* kQuery =
        "SELECT hex(client),hex(service),auth_value,last_modified FROM access ORDER BY client,service;";

    // "Library/Application Support/com.apple.TCC/TCC.db" in the home folder.
    static std::string databasePath(const std::string& home);
    // Not read because the reading was stopped before it began.
    static AppPermissionScanResult stoppedScan(const std::string& home);

    // Every grant of the database in the query's order; `absent` when nothing is at its path;
    // otherwise what left it out (a link loop or a folder on the way that cannot be searched
    // included), or what was read without. Never throws.
    static AppPermissionScanResult appPermissionScan(const BrowserPrivacyEnvironment& environment);
    // The grants of the shell's output: four tab-separated fields (hex client, hex service, a
    // decimal authorisation, seconds since 1970 or nothing); other lines are skipped.
    static std::vector<AppPermissionItem> permissionRows(std::string_view output);

    // Revokes the allowed, directly revocable camera and microphone grants, the first item of a
    // (client, service) pair deciding; returns how many. Throws an Error of kErrorDomain with the
    // tool's status on the first failure; grants revoked before it stay revoked.
    static int revokeAppPermissions(const BrowserPrivacyEnvironment& environment,
                                    const std::vector<AppPermissionItem>& items);
};

}  // namespace corvane
