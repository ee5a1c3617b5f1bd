#pragma once
// Installer files, disk images, installer packages and Android system images in the user's
// folders, as cleanup rows of category `installers`: the scanner's `scanInstallers(in:)`,
// `installerItem(at:)` and `trashInstallers(_:)` with their dependencies passed in.
// Synchronous; blocks the caller for the tool runs and walks. No state between calls.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/RemovalAnchor.h"

namespace corvane {

enum class InstallerPackageValidation { valid, invalid, unreadable };

struct InstallerInventory {
    // The iCloud state of an item (the ubiquitous-item resource values).
    struct UbiquitousItemState {
        enum class DownloadingStatus { notDownloaded, downloaded, current };
        bool isUbiquitous = false;
        DownloadingStatus downloadingStatus = DownloadingStatus::current;
        bool isDownloading = false;
    };
    // nullopt when the request fails (the item then counts as not ubiquitous). Linux has no
    // iCloud: the standard provider is empty, tests inject states.
    using UbiquityProvider = std::function<std::optional<UbiquitousItemState>(const std::string& path)>;

    struct Environment {
        std::string home;  // host path of the user's home folder
        CommandRunnerFunction runCommand;
        std::stop_token stop;
        UbiquityProvider ubiquity;
        // Receives every returned row in sorted order until the task is cancelled (the scanner's
        // removal eligibility and installer path stores).
        std::function<void(const std::string& path, bool isRemovable)> registerRow;

        static Environment current(std::stop_token stop = {});
    };

    static constexpr double spotlightTimeoutSeconds = 30;
    static constexpr double findTimeoutSeconds = 180;

    // The rows under `folderPath`, largest first (cloud-only rows by logical size), ties by path.
    // The home folder asks Spotlight first and falls back to `find`; another folder is walked.
    static std::vector<CleanupItem> scanInstallers(const std::string& folderPath, const Environment& environment);

    // Installer candidates under a directory, in walk order: never follows links, never enters
    // a package bundle or a dataless folder, skips hidden entries; stops when `stop` is requested.
    static std::vector<std::string> recursiveInstallerSeeds(const std::string& directory, std::stop_token stop = {});

    // The row of the installer at `url` in its current state; nullopt when it is not (or no
    // longer) an installer. Never fails.
    static std::optional<CleanupItem> installerItem(const std::string& url, const UbiquityProvider& ubiquity = {});

    // Sizes of a package bundle directory walked as a tree (hard links counted once).
    static InstallerMetadata measureInstallerPackage(const std::string& url);
    // Bundle layout check of a ".pkg"/".mpkg" directory: valid or invalid.
    static InstallerPackageValidation legacyInstallerPackage(const std::string& url, std::stop_token stop = {});
    // Signature check ("xar!") of a flat package file.
    static InstallerPackageValidation flatInstallerPackage(const std::string& url);
    // Entry names without "." and ".."; empty when the folder cannot be opened.
    static std::vector<std::string> directoryEntryNames(const std::string& url, std::stop_token stop = {});

    // Re-checks every selected row (still a removable installer now) and hands those that pass,
    // with the anchors their scan gave them, to `trash` (the scanner's move of reviewed rows),
    // whose outcome it returns: a row that changed since the scan is refused there, the others
    // move. A row that fails the re-check is refused by name as well, never handed over: with
    // what changed where its anchor no longer holds, else with Cocoa fileWriteNoPermission.
    // `trash`'s errors pass through.
    using ReviewedTrash = std::function<ReviewedRemovalResult(const std::vector<ReviewedItem>& items)>;
    static ReviewedRemovalResult trashInstallers(const std::vector<CleanupItem>& rows, const ReviewedTrash& trash,
                                                 const UbiquityProvider& ubiquity = {});
};

}  // namespace corvane
