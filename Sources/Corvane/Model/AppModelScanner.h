#pragma once
// The scanner calls that the model makes directly (not through one of its injected
// operations), as one interface so that tests can run the model on a fake that holds a call
// pending. The default forwards to the model's DiskScanner on the engine pool.
//
// Every member is called on the main thread and returns a task that resumes there.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Corvane/Files/SpaceMap.h"
#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/PreferredWifiNetworks.h"
#include "Corvane/Privacy/PrivacyPermissions.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/PrivacyRecords.h"
#include "Corvane/Shared/ProtectionReport.h"
#include "Corvane/Shared/SimilarImage.h"
#include "Corvane/Shared/StartupRecords.h"

namespace corvane {

class DiskScanner;

class AppModelScanner {
public:
    virtual ~AppModelScanner() = default;

    // The startup volume's capacity. Does not fail.
    virtual QCoro::Task<DiskSnapshot> diskSnapshot() = 0;
    // Launch agents and daemons. Does not fail.
    virtual QCoro::Task<std::vector<StartupItem>> scanStartupItems() = 0;
    // The same with the folders that exist but could not be read. Does not fail. By default the
    // items of scanStartupItems() with no folder named.
    virtual QCoro::Task<StartupItemsReading> readStartupItems();
    // Login items, with the folders of entries that could not be listed; with false only what
    // needs no administrator prompt. May fail.
    virtual QCoro::Task<LoginItemsReading> readLoginItems(bool requestingAuthorization) = 0;
    // One reading of the machine; a stop ends it early with what it has. Does not fail.
    virtual QCoro::Task<DeviceStatusSnapshot> deviceStatusSnapshot(std::stop_token stop) = 0;
    // Installer rows (category installers) under a folder the user chose. Does not fail.
    virtual QCoro::Task<std::vector<CleanupItem>> scanInstallers(std::string folder, std::stop_token stop) = 0;
    // The two protected system caches measured behind the administrator prompt. Throws Cocoa
    // userCancelled when the prompt is refused, another error otherwise.
    virtual QCoro::Task<std::vector<CleanupItem>> measureProtectedCleanupCachesWithAuthorization(
        std::stop_token stop) = 0;

    // What the user's Trash holds now (DiskScanner::measureUserTrash). Not pure: a fake that
    // does not serve it inherits a call that throws modelEngineUnavailable().
    virtual QCoro::Task<DiskScanner::UserTrashSize> measureUserTrash(std::stop_token stop);

    // ---- Space map ----
    // Measures the folder at a host path into a space map. Throws as DiskScanner::scanSpace
    // (CancellationError on a stop, the POSIX error of an unusable folder).
    virtual QCoro::Task<SpaceMap> scanSpace(std::string folder, std::stop_token stop) = 0;
    // Checks each removal again and moves it to the Trash. Does not fail: what could not be
    // moved is listed in the result.
    virtual QCoro::Task<SpaceTrashResult> trashSpaceItems(std::vector<SpaceMap::Removal> removals) = 0;
    // ---- Files area: the personal-file discoveries and the moves of their findings ----
    // Not pure: a fake that does not serve this area inherits calls that throw
    // modelEngineUnavailable().
    // Every file of at least `minimumSize` bytes under `folder`, largest first. Does not fail.
    virtual QCoro::Task<std::vector<LargeFileItem>> scanLargeFiles(std::string folder, std::int64_t minimumSize,
                                                                   std::stop_token stop);
    // Groups of files of at least `minimumSize` bytes with identical content. Does not fail.
    virtual QCoro::Task<std::vector<DuplicateGroup>> findDuplicates(std::string folder, std::int64_t minimumSize,
                                                                    std::stop_token stop);
    // Ranked groups of visually similar images under `folder`. Does not fail.
    virtual QCoro::Task<std::vector<SimilarImageGroup>> scanSimilarImages(std::string folder, std::stop_token stop);
    // The old installers, archives and files lying directly in `folder`. Does not fail.
    virtual QCoro::Task<DiskScanner::OldDownloadsScan> scanDownloads(std::string folder, std::stop_token stop);
    // The recorded coverage of the last discovery of `kind`; nullopt when none is recorded.
    virtual QCoro::Task<std::optional<PersonalScanPlanner::Coverage>> personalScanCoverage(PersonalScanKind kind);
    // Moves reviewed rows to the user's Trash in order, each only where and as its scan found
    // it (DiskScanner::trashReportingMoved): what moved, what was gone, and what was refused
    // with why; one refusal does not stop the others.
    virtual QCoro::Task<ReviewedRemovalResult> trashReportingMoved(std::vector<ReviewedItem> items);

    // ---- Integrity check and privacy: the readings of the privacy report, the integrity
    //      engine, and the changes of the privacy actions and of the findings' removal ----
    // Not pure, as the files area's. The readings do not fail (a stop request gives an empty
    // reading); the changes throw their engine's errors.
    virtual QCoro::Task<AppPermissionScanResult> appPermissionScan(std::stop_token stop);
    virtual QCoro::Task<std::vector<BrowserPrivacySource>> browserPrivacySources(std::stop_token stop);
    virtual QCoro::Task<std::vector<RecentItemGroup>> recentItemGroups(std::stop_token stop);
    virtual QCoro::Task<WiFiNetworksReading> preferredWiFiNetworks(std::stop_token stop);
    // The integrity report of the applications and startup items. Does not fail.
    virtual QCoro::Task<ProtectionReport> inspectProtection(std::vector<ApplicationItem> applications,
                                                            std::vector<StartupItem> startupItems, std::stop_token stop);
    // Each returns how many items it changed (the browser removal with what each database it
    // changed was left holding).
    virtual QCoro::Task<int> revokeAppPermissions(std::vector<AppPermissionItem> items);
    virtual QCoro::Task<BrowserPrivacyRemovalOutcome> removeBrowserPrivacyRecords(std::vector<BrowserPrivacyRecord> records);
    virtual QCoro::Task<int> removeRecentItems(std::vector<RecentItemEntry> entries);
    virtual QCoro::Task<int> forgetWiFiNetworks(std::vector<WiFiPrivacyEntry> entries);
    // The browsers running now (RunningBrowsers over the current Mac root), asked on the main
    // thread; it reads the process list and a few Info.plist files.
    virtual std::set<BrowserPrivacyBrowser> runningBrowsers();
    // Whether forgetting a remembered network also deletes its saved password (NetworkManager's
    // profiles on a Linux host hold it; macOS keeps it in the Keychain).
    virtual bool forgettingWiFiNetworksDeletesPasswords();

    // ---- Startup area: the changes of the startup engines ----
    // Not pure: a fake that does not serve this area inherits calls that throw
    // modelEngineUnavailable(). Each may throw the engine's error (Cocoa userCancelled for a
    // refused administrator prompt).
    // Disables (false) or re-enables (true) one user agent.
    virtual QCoro::Task<StartupSwitchOutcome> setStartupItem(StartupItem item, bool enabled);
    // Moves reviewed launch items to the Trash: what moved, what was gone, what was refused.
    virtual QCoro::Task<ReviewedRemovalResult> removeStartupItems(std::vector<StartupItem> items);
    // Removes login items (the applications stay); what went and what is still registered.
    virtual QCoro::Task<LoginItemRemovalResult> removeLoginItems(std::vector<LoginItem> items);
};

// The calls above on `scanner`. A call whose engine this build does not have yet throws
// modelEngineUnavailable(); the model treats a start-up reading that throws as no reading.
std::shared_ptr<AppModelScanner> makeDiskScannerModelCalls(std::shared_ptr<DiskScanner> scanner);

// The error of a call whose engine is missing from this build: domain "Corvane.Model", code 1,
// with an Italian description.
Error modelEngineUnavailable();

}  // namespace corvane
