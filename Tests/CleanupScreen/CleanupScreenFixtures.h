/*
 * Builds a fixed set of cleanup rows and a scan report around them, so screen tests start from the
 * same data on every run. fixtureRow fills only path, size and category. screenFixtureItems
 * appends rows through a local helper and then sets extra fields on each returned row.
 * screenFixtureReport copies a row list into a result with constant counters. The default list has
 * 41 rows.
 */
#pragma once
// Rows of every kind for the cleanup screen's widget tests and screenshots: user caches of a few
// applications, logs, system caches and logs read through the helper, language folders, items in
// the Trash, diagnostics, AI leftovers, developer data with a simulator runtime, installers and
// universal applications.

#include <string>
#include <vector>

#include "Corvane/Scanner/CleanupScanResult.h"
#include "Corvane/Shared/CleanupItem.h"

namespace corvane::testing {

// Fields other than these three keep CleanupItem's defaults, and the callers set the rest on the
// returned copy.
inline CleanupItem fixtureRow(std::string path, std::int64_t size, CleanupCategory category) {
    CleanupItem item;
    item.path = std::move(path);
    item.size = size;
    item.category = category;
    return item;
}

inline std::vector<CleanupItem> screenFixtureItems() {
    const std::string home = "/Users/anna";
    std::vector<CleanupItem> items;
    // Returns a reference to the row just appended so the caller can set more fields. Use it
    // before the next add, because push_back may reallocate and leave earlier references dangling.
    const auto add = [&](std::string path, std::int64_t size, CleanupCategory category) -> CleanupItem& {
        items.push_back(fixtureRow(std::move(path), size, category));
        return items.back();
    };
    const struct {
        const char* bundle;
        const char* name;
        std::int64_t size;
    } apps[] = {{"com.google.Chrome", "Google Chrome", 1'840'000'000},
                {"com.spotify.client", "Spotify", 912'000'000},
                {"com.tinyspeck.slackmacgap", "Slack", 402'000'000},
                {"org.mozilla.firefox", "Firefox", 288'000'000},
                {"com.microsoft.VSCode", "Visual Studio Code", 164'000'000}};
    for (const auto& app : apps) {
        // Each app yields two cache rows, both with the app's name and its /Applications path. The
        // bundle folder gets the full size and a .ShipIt sibling gets a ninth by integer division:
        // Chrome gives 1'840'000'000 and 204'444'444.
        for (int part = 0; part < 2; ++part) {
            auto& item = add(home + "/Library/Caches/" + app.bundle + (part == 0 ? "" : ".ShipIt"),
                             part == 0 ? app.size : app.size / 9, CleanupCategory::caches);
            item.applicationName = app.name;
            item.applicationPath = std::string("/Applications/") + app.name + ".app";
        }
    }
    auto& container = add(home + "/Library/Containers/com.apple.mail/Data/Library/Caches/com.apple.mail", 96'000'000,
                          CleanupCategory::caches);
    // The cache root is the container folder above the cache path, and the app path points under
    // /System/Applications instead of /Applications.
    container.cacheRootPath = home + "/Library/Containers/com.apple.mail";
    container.applicationName = "Mail";
    container.applicationPath = "/System/Applications/Mail.app";
    auto& partialCache = add(home + "/Library/Caches/com.apple.Safari", 58'000'000, CleanupCategory::caches);
    // Safari's cache is the one row with a partial measurement.
    partialCache.measurementState = DiskMeasurementState::partial;
    add(home + "/Library/Logs/DiagnosticReports/Spotify-2024-05-02.ips", 3'400'000, CleanupCategory::diagnostics);
    add(home + "/Library/Logs/Slack", 41'000'000, CleanupCategory::logs);
    add(home + "/Library/Logs/JetBrains", 12'500'000, CleanupCategory::logs);
    // All three system rows require administrator removal. Only /Library/Caches and install.log
    // carry a removal note, and install.log alone is marked not removable.
    auto& systemCache = add("/Library/Caches", 2'310'000'000, CleanupCategory::systemCaches);
    systemCache.requiresAdministratorRemoval = true;
    systemCache.removalNoteKey = "Rimozione definitiva tramite helper amministrativo";
    auto& systemLog = add("/private/var/log/asl", 318'000'000, CleanupCategory::systemLogs);
    systemLog.requiresAdministratorRemoval = true;
    auto& readOnlyLog = add("/private/var/log/install.log", 22'000'000, CleanupCategory::systemLogs);
    readOnlyLog.isRemovable = false;
    readOnlyLog.requiresAdministratorRemoval = true;
    readOnlyLog.removalNoteKey = "Solo analisi";
    // Four languages by three apps give 12 folders. Xcode folders are 48'000'000 bytes each and
    // Pages and Keynote folders 14'000'000. Only Keynote's de folder is not removable and gets a
    // note.
    for (const char* language : {"fr", "de", "ja", "es"}) {
        for (const char* app : {"Pages", "Keynote", "Xcode"}) {
            auto& folder = add(std::string("/Applications/") + app + ".app/Contents/Resources/" + language + ".lproj",
                               std::string(app) == "Xcode" ? 48'000'000 : 14'000'000, CleanupCategory::languageFiles);
            folder.applicationName = app;
            folder.applicationPath = std::string("/Applications/") + app + ".app";
            folder.languageIdentifier = language;
            if (std::string(app) == "Keynote" && std::string(language) == "de") {
                folder.isRemovable = false;
                folder.removalNoteKey = "Lingua preferita";
            }
        }
    }
    add(home + "/.Trash/Vacanze 2019.zip", 1'250'000'000, CleanupCategory::trash);
    add(home + "/.Trash/Bozza presentazione.key", 86'000'000, CleanupCategory::trash);
    add(home + "/.cache/huggingface/xet", 640'000'000, CleanupCategory::aiClutter);
    // Only DerivedData gets a display name key, so the simulator runtime and device support rows
    // keep their default names.
    auto& derived = add(home + "/Library/Developer/Xcode/DerivedData", 8'700'000'000, CleanupCategory::developer);
    derived.displayNameKey = "DerivedData di Xcode";
    add("/Library/Developer/CoreSimulator/Volumes/iOS_21E213/iOS 17.4.simruntime", 7'200'000'000,
        CleanupCategory::developer);
    add(home + "/Library/Developer/Xcode/iOS DeviceSupport/iPhone15,2 17.4 (21E219)", 3'100'000'000,
        CleanupCategory::developer);
    auto& installer = add(home + "/Downloads/Blender-4.1.dmg", 350'000'000, CleanupCategory::installers);
    // Blender's disk image carries default installer metadata while Zoom.pkg leaves the field
    // unset, so both forms appear.
    installer.installerMetadata = InstallerMetadata{};
    add(home + "/Downloads/Zoom.pkg", 92'000'000, CleanupCategory::installers);
    const struct {
        const char* name;
        std::int64_t size;
        bool removable;
    } universals[] = {{"Blender", 118'000'000, true}, {"OBS", 64'000'000, true}, {"Spotify", 41'000'000, false}};
    // Universal rows use the bundle itself as applicationPath, require administrator removal and
    // are marked arm64. Spotify is the one non-removable row and the only one with a note.
    for (const auto& app : universals) {
        auto& item = add(std::string("/Applications/") + app.name + ".app", app.size, CleanupCategory::universalBinaries);
        item.applicationName = app.name;
        item.applicationPath = item.path;
        item.requiresAdministratorRemoval = true;
        item.universalArchitecture = "arm64";
        item.isRemovable = app.removable;
        if (!app.removable) item.removalNoteKey = "Chiudi l’app e ripeti l’analisi";
    }
    return items;
}

inline CleanupScanResult screenFixtureReport(const std::vector<CleanupItem>& items) {
    CleanupScanResult report;
    // Assignment copies the rows, so later changes to the caller's vector do not reach the report.
    report.items = items;
    // Counters and elapsed time are constants whatever rows are passed. Only the summary is
    // computed from the items.
    report.measuredPaths = 12500;
    report.inaccessiblePaths = 7;
    report.elapsed = 4.2;
    report.measurementSummary = CleanupMeasurementSummary(items, false);
    return report;
}

}  // namespace corvane::testing
