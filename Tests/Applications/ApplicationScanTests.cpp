// The application scan as the scanner runs it: items, attributed components, order, the 4-wide
// window of `du -skx` runs with their 30 s limit, cloud-only bundles, cancellation, and the
// localized names read from the bundles' InfoPlist.strings.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "Corvane/Applications/ApplicationInventory.h"
#include "Corvane/Applications/ApplicationScan.h"
#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/FlagOverlay.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::ApplicationBundleLayout;
using testing::TempDir;
using Association = ApplicationItem::Storage::Association;

// A stand-in for `du -skx <path>` that answers from a table of KiB counts (a path not in it
// fails as GNU du does), records every run's path and time limit, and counts the runs in flight.
// With `holdUntil` set, each run waits until that many runs are in flight or every expected run
// has started, so a window wider than allowed would show in `maximumInFlight`.
class FakeDiskUsageRuns {
public:
    // The table is keyed by the exact path string du is given; any other path makes the run fail
    // with status 1.
    explicit FakeDiskUsageRuns(std::map<std::string, long long> kib) : kib_(std::move(kib)) {}

    // With `inFlight` left at 0 no run ever waits. Once set, a run waits until `inFlight` runs are
    // in flight at once, or until `expectedRuns` runs have started, whichever comes first. The
    // second condition lets the last runs of a scan, which can never fill a window, go on.
    void holdUntil(int inFlight, int expectedRuns) {
        holdInFlight_ = inFlight;
        expectedRuns_ = expectedRuns;
    }
    // Called with each run's path before it answers (may request a stop).
    std::function<void(const std::string&)> onRun;

    // The returned function captures `this`, so this object must outlive every scanner that holds
    // the runner. The stop token is ignored: only the scanner's own reaction to a stop is under
    // test.
    CommandRunnerFunction runner() {
        return [this](const std::string& executable, const std::vector<std::string>& arguments, double timeout,
                      std::stop_token) {
            // Every run must be exactly `<…>/du -skx <path>`; any other tool or argument shape is
            // reported as a test failure but still answered.
            EXPECT_TRUE(executable.ends_with("/du")) << executable;
            EXPECT_EQ(arguments.size(), 2u);
            EXPECT_EQ(arguments.front(), "-skx");
            const std::string path = arguments.back();
            {
                std::unique_lock lock(mutex_);
                paths_.push_back(path);
                timeouts_.push_back(timeout);
                // The counter is raised before the maximum is taken, so `maximumInFlight` counts
                // this run together with every run still holding its slot.
                maximumInFlight_ = std::max(maximumInFlight_, ++inFlight_);
                // Wakes runs already waiting, so each one re-checks the predicate with the new
                // count.
                changed_.notify_all();
                if (holdInFlight_ > 0) {
                    // The wait releases the mutex, so further runs can enter and raise
                    // `inFlight_`. Example: ten runs with `holdUntil(4, 10)`. The first three
                    // wait, and the fourth brings the count to 4 and releases all four. A window
                    // of five would let a fifth in at once and show 5. The 20 s bound keeps a
                    // scanner that never opens a fourth run from hanging the test.
                    changed_.wait_for(lock, std::chrono::seconds(20), [&] {
                        return inFlight_ >= holdInFlight_ || static_cast<int>(paths_.size()) >= expectedRuns_;
                    });
                }
            }
            // The callback runs outside the mutex, so it may block or request a stop without
            // holding up other runs' bookkeeping.
            if (onRun) onRun(path);
            CommandResult result;
            if (const auto found = kib_.find(path); found != kib_.end()) {
                // The output is du's own format: the KiB count, a tab, the path and a newline,
                // which the scanner is expected to parse.
                result.output = std::to_string(found->second) + "\t" + path + "\n";
            } else {
                // A nonzero status with du's stderr text stands for a path du cannot read.
                result.status = 1;
                result.error = "du: cannot access '" + path + "': No such file or directory\n";
            }
            // Lowering the count under the lock and notifying lets waiting runs see a slot being
            // freed.
            std::lock_guard lock(mutex_);
            --inFlight_;
            changed_.notify_all();
            return result;
        };
    }

    // Returns a copy taken under the lock, so it can be read while runs are still going.
    std::vector<std::string> paths() const {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    std::vector<double> timeouts() const {
        std::lock_guard lock(mutex_);
        return timeouts_;
    }
    int maximumInFlight() const {
        std::lock_guard lock(mutex_);
        return maximumInFlight_;
    }

private:
    std::map<std::string, long long> kib_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Zero means no run waits (see `holdUntil`).
    int holdInFlight_ = 0;
    int expectedRuns_ = 0;
    int inFlight_ = 0;
    // The highest number of runs ever in flight together, which is what the window tests assert.
    int maximumInFlight_ = 0;
    std::vector<std::string> paths_;
    std::vector<double> timeouts_;
};

// Each test builds a home folder at Users/me inside a temporary root. It creates bundles under
// Applications and data folders under the Library, then scans them with a `DiskScanner` whose du
// is the fake.
class ApplicationScanTests : public ::testing::Test {
protected:
    // A du other than the host's own is run through the scanner's runner, the fake below.
    ScopedToolOverrides fakeDu{{{"/usr/bin/du", "/fake-tools/du"}}};
    TempDir mac{"corvane-appscan"};
    std::string home = mac.makeDirectory("Users/me");
    std::string library = mac.makeDirectory("Users/me/Library");

    // Builds `Applications/<name>.app` under the temporary root with the given bundle identifier,
    // or with none when `identifier` is empty, and returns the bundle's path.
    std::string app(const std::string& name, std::optional<std::string> identifier) {
        ApplicationBundleLayout layout;
        layout.bundleIdentifier = std::move(identifier);
        layout.name = name;
        return testing::makeApplicationBundle(mac / ("Applications/" + name + ".app"), layout);
    }
    std::string data(const std::string& relative) { return mac.makeDirectory("Users/me/Library/" + relative); }

    // `runs` is taken by reference and its runner captures it, so the fake must stay alive as long
    // as the returned scanner. The preferred language is fixed to Italian, so localized names are
    // read from `it` first.
    DiskScanner scanner(FakeDiskUsageRuns& runs) {
        DiskScanner::Dependencies dependencies;
        dependencies.runCommand = runs.runner();
        dependencies.home = home;
        dependencies.preferredLanguages = [] { return std::vector<std::string>{"it"}; };
        return DiskScanner(std::move(dependencies));
    }
};

// Nine bundles plus one cache folder make ten du runs. Holding each run until four are in flight
// proves both that the scanner reaches a window of four and that it never exceeds it.
TEST_F(ApplicationScanTests, AtMostFourRunsAtOnceEachRootOnceWithThirtySeconds) {
    std::vector<std::string> bundles;
    std::map<std::string, long long> kib;
    for (int i = 0; i < 9; ++i) {
        bundles.push_back(app("App" + std::to_string(i), "com.example.app" + std::to_string(i)));
        // Sizes 100 to 108 KiB differ by bundle, so the footprint order below is fully determined.
        kib[bundles.back()] = 100 + i;
    }
    // The Caches folder of the first application is a root of its own, measured once.
    const std::string cache = data("Caches/com.example.app0");
    kib[cache] = 50;
    FakeDiskUsageRuns runs(kib);
    // Ten is every root: nine bundles and the cache.
    runs.holdUntil(4, 10);
    auto disk = scanner(runs);
    const auto items = disk.scanApplications(bundles, home);

    EXPECT_EQ(runs.maximumInFlight(), 4);
    auto measured = runs.paths();
    // Runs finish in any order, so only the set of measured paths is compared, not the sequence.
    std::sort(measured.begin(), measured.end());
    auto expected = bundles;
    expected.push_back(cache);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(measured, expected);
    // Every run, bundle or data folder, is given the same 30 s limit.
    for (const double timeout : runs.timeouts()) EXPECT_EQ(timeout, 30);
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0].path, bundles[0]);  // 100 KiB and 50 KiB of confirmed data
    EXPECT_EQ(items[0].storage->knownFootprintBytes(), 150 * 1024);
    // App8's 108 KiB comes second, after App0's 150 KiB, and App1's 101 KiB is the smallest,
    // because App0 is the only application with data.
    EXPECT_EQ(items[1].path, bundles[8]);
    EXPECT_EQ(items.back().path, bundles[1]);
}

TEST_F(ApplicationScanTests, ItemsCarryTheirAttributedDataAndSortByFootprint) {
    const std::string editor = app("Editor", "com.example.editor");
    const std::string twinA = app("TwinA", "com.example.twin");
    const std::string twinB = app("TwinB", "com.example.twin");
    const std::string broken = app("Broken", "com.example.broken");
    const std::string editorCache = data("Caches/com.example.editor");
    const std::string editorByName = data("Application Support/Editor");
    const std::string twinCache = data("Caches/com.example.twin");
    mac.writeFile("Users/me/Library/Preferences/com.example.editor.plist", "<plist/>");
    // A cache name that leads out of the Library: refused, and counted against the application.
    fs::create_directory_symlink(mac.makeDirectory("Elsewhere"), library + "/Caches/com.example.broken");
    // Broken's bundle is missing from the table, so its du fails. The Preferences file is measured
    // like a folder.
    FakeDiskUsageRuns runs({{editor, 300}, {twinA, 200}, {twinB, 200}, {editorCache, 40},
                            {editorByName, 8}, {twinCache, 16}, {library + "/Preferences/com.example.editor.plist", 4}});
    auto disk = scanner(runs);
    // The bundles are given out of footprint order so the sort and its tie rule can both be
    // checked.
    const auto items = disk.scanApplications(std::vector<std::string>{twinB, broken, editor, twinA}, home);

    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].path, editor);
    EXPECT_EQ(items[1].path, twinB);  // equal footprints keep the given order
    EXPECT_EQ(items[2].path, twinA);
    EXPECT_EQ(items[3].path, broken);  // du failed: size 0, listed last
    EXPECT_EQ(items[3].size, 0);
    EXPECT_FALSE(items[3].storage->bundleBytes);
    // The linked cache folder is not measured or listed, only counted.
    EXPECT_EQ(items[3].storage->rejectedClaimCount, 1);

    const auto& editorStorage = *items[0].storage;
    EXPECT_EQ(items[0].size, 300 * 1024);
    EXPECT_EQ(items[0].version, "1.0");
    // The three components appear in path order here: Application Support, then Caches, then
    // Preferences.
    ASSERT_EQ(editorStorage.components.size(), 3u);
    EXPECT_EQ(editorStorage.components[0],
              (ApplicationItem::Storage::Component{editorByName, Association::candidate, 8 * 1024, false}));
    EXPECT_EQ(editorStorage.components[1],
              (ApplicationItem::Storage::Component{editorCache, Association::confirmed, 40 * 1024, false}));
    EXPECT_EQ(editorStorage.components[2].association, Association::confirmed);
    // The footprint counts confirmed data only. 300 + 40 + 4 KiB, while the 8 KiB candidate folder
    // found by name is left out.
    EXPECT_EQ(editorStorage.knownFootprintBytes(), (300 + 40 + 4) * 1024);
    for (const auto& twin : {items[1], items[2]}) {
        ASSERT_EQ(twin.storage->components.size(), 1u);
        EXPECT_EQ(twin.storage->components.front().association, Association::shared);
        // The twins' 16 KiB shared cache is listed but not added to either footprint, which stays
        // at their 200 KiB bundles.
        EXPECT_EQ(twin.storage->knownFootprintBytes(), 200 * 1024);
    }
    EXPECT_FALSE(disk.partialApplicationInventory());
}

TEST_F(ApplicationScanTests, ABundleThatNoLongerValidatesIsLeftOutAndMarksTheInventoryPartial) {
    const std::string kept = app("Kept", "com.example.kept");
    const std::string gone = app("Gone", "com.example.gone");
    // Without its executable the bundle fails validation when the scan re-reads it.
    fs::remove(gone + "/Contents/MacOS/App");
    FakeDiskUsageRuns runs({{kept, 10}});
    auto disk = scanner(runs);
    const auto items = disk.scanApplications(std::vector<std::string>{kept, gone}, home);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().path, kept);
    EXPECT_TRUE(disk.partialApplicationInventory());
}

// A bundle given to the scan whose property list fails to be read once opened (a failing disk)
// is left out and named with its errno, by the scan and by the scanner after it; one whose
// executable is simply gone is left out unnamed. Either leaves the inventory partial.
TEST_F(ApplicationScanTests, ABundleWhoseReadingFailsIsNamedWithItsErrno) {
    using Step = ApplicationInventory::ReadStep;
    const struct Case {
        const char* what;
        Step step;
        // The errno that the fault hook returns at `step` for Other.app's Info.plist.
        int error;                // on Other.app's property list; 0: no fault
        bool removesExecutable;
        // Whether Other.app is expected among the unread bundles.
        bool named;
    } cases[] = {
        {"property list read fails", Step::read, EIO, false, true},
        {"property list open fails", Step::open, EACCES, false, true},
        {"executable gone", Step::read, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case keeps one case's removed executable out of the next.
        TempDir folder{"corvane-appscan-unread"};
        // The scan reads bundles by their canonical paths.
        const std::string base = fs::canonical(folder.path()).string();
        const std::string kept = testing::makeApplicationBundle(base + "/Applications/Kept.app");
        const std::string other = testing::makeApplicationBundle(base + "/Applications/Other.app");
        if (c.removesExecutable) fs::remove(other + "/Contents/MacOS/App");
        const std::string plist = other + "/Contents/Info.plist";
        // Injects `c.error` only for Other.app's property list at the case's step; every other
        // read succeeds.
        ApplicationInventory::setReadFaultForTesting([&](const std::string& path, Step step) {
            return path == plist && step == c.step ? c.error : 0;
        });
        FakeDiskUsageRuns runs({{kept, 10}});
        auto disk = scanner(runs);
        const auto scan = disk.scanApplicationInventory(std::vector<std::string>{other, kept}, home);
        // Cleared before any assertion, so an early return from a failed ASSERT cannot leave the
        // fault active for later cases or tests.
        ApplicationInventory::setReadFaultForTesting({});

        ASSERT_EQ(scan.applications.size(), 1u);
        EXPECT_EQ(scan.applications.front().path, kept);
        EXPECT_TRUE(scan.isPartial);
        // An unread bundle is named by its bundle path, the file that failed and the errno.
        const std::vector<ApplicationInventory::UnreadBundle> named =
            c.named ? std::vector<ApplicationInventory::UnreadBundle>{{other, plist, c.error}}
                    : std::vector<ApplicationInventory::UnreadBundle>{};
        EXPECT_EQ(scan.unreadBundles, named);
        EXPECT_EQ(disk.unreadApplicationBundles(), named);
        EXPECT_TRUE(disk.partialApplicationInventory());
    }
}

TEST_F(ApplicationScanTests, ACloudOnlyBundleIsNeverRead) {
    const std::string local = app("Local", "com.example.local");
    const std::string evicted = app("Evicted", "com.example.evicted");
    // Marks the bundle as dataless, as a cloud-only file whose contents are not on disk would be.
    testing::FlagOverlay overlay({{evicted, MacFileFlag::SF_DATALESS}});
    // Evicted has a size in the table, so a du run on it would succeed and appear in `paths()`;
    // the test passes only if none is made.
    FakeDiskUsageRuns runs({{local, 10}, {evicted, 999}});
    auto disk = scanner(runs);
    const auto items = disk.scanApplications(std::vector<std::string>{local, evicted}, home);
    EXPECT_EQ(runs.paths(), std::vector<std::string>{local});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items.back().path, evicted);
    // The evicted bundle is still listed, last, with no bundle size.
    EXPECT_FALSE(items.back().storage->bundleBytes);
}

TEST_F(ApplicationScanTests, AStopDuringTheMeasurementsKeepsTheItemsUnmeasured) {
    std::vector<std::string> bundles;
    std::map<std::string, long long> kib;
    for (int i = 0; i < 8; ++i) {
        bundles.push_back(app("App" + std::to_string(i), "com.example.app" + std::to_string(i)));
        kib[bundles.back()] = 100;
    }
    std::stop_source stop;
    FakeDiskUsageRuns runs(kib);
    // Every run requests a stop, so the first run to answer ends the measurements.
    runs.onRun = [&](const std::string&) { stop.request_stop(); };
    auto disk = scanner(runs);
    const auto items = disk.scanApplications(bundles, home, stop.get_token());
    ASSERT_EQ(items.size(), 8u);
    // Even runs that completed after the stop leave their items at size 0.
    for (const auto& item : items) EXPECT_EQ(item.size, 0) << item.path;
    // No run starts after the stop, so at most the first window of four is ever begun.
    EXPECT_LE(runs.paths().size(), 4u);
}

// The bundles are read inside the scanner's operation slot, and measured after it is given back:
// another operation completes while a measurement is held, and a stop then still ends the scan
// at once with the bundles unmeasured and the inventory's flag as its reading left it.
TEST_F(ApplicationScanTests, TheMeasurementsLeaveTheSlotToOtherOperationsAndAStopStillEndsThem) {
    const std::string kept = app("Kept", "com.example.kept");
    const std::string gone = app("Gone", "com.example.gone");
    // Gone fails validation, so the scan's reading alone leaves the inventory partial.
    fs::remove(gone + "/Contents/MacOS/App");
    const std::string other = mac.makeDirectory("Other");
    std::mutex mutex;
    std::condition_variable changed;
    bool measuring = false;
    bool released = false;
    FakeDiskUsageRuns runs({{kept, 10}, {other, 7}});
    // Only Kept's run blocks, and only until the test releases it, so the scan stays
    // mid-measurement while the second operation runs.
    runs.onRun = [&](const std::string& path) {
        if (path != kept) return;
        std::unique_lock lock(mutex);
        measuring = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
    };
    auto disk = scanner(runs);
    std::stop_source stop;
    auto scan = std::async(std::launch::async, [&] {
        return disk.scanApplicationInventory(std::vector<std::string>{kept, gone}, home, stop.get_token());
    });
    {
        std::unique_lock lock(mutex);
        // Waits until Kept's measurement is in progress before starting the competing operation.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return measuring; }));
    }
    // An operation that needs the slot (a tool run through the scanner) while the bundle's run waits.
    auto second = std::async(std::launch::async, [&] { return disk.runCommand("/fake-tools/du", {"-skx", other}, 30); });
    // The outcome is recorded rather than asserted here, so the blocked run is always released
    // below before any check can fail.
    const bool secondEnded = second.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The stop is requested while Kept's run still waits, so its answer arrives after the stop.
    stop.request_stop();
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    EXPECT_TRUE(secondEnded) << "the scan held the slot while it measured";
    EXPECT_EQ(second.get().output, "7\t" + other + "\n");
    const DiskScanner::ApplicationInventoryScan result = scan.get();
    ASSERT_EQ(result.applications.size(), 1u);
    EXPECT_EQ(result.applications.front().path, kept);
    EXPECT_EQ(result.applications.front().size, 0) << "a measurement taken after the stop is not used";
    EXPECT_FALSE(result.applications.front().storage->bundleBytes);
    EXPECT_TRUE(result.isPartial);
    EXPECT_TRUE(disk.partialApplicationInventory());
}

TEST_F(ApplicationScanTests, EmptyInventoryRunsNothing) {
    FakeDiskUsageRuns runs({});
    auto disk = scanner(runs);
    EXPECT_TRUE(disk.scanApplications(std::vector<std::string>{}, home).empty());
    EXPECT_TRUE(runs.paths().empty());
}

// Writes an `InfoPlist.strings` for one language. `writeFile` takes a path relative to the
// temporary root, so the root and its separator are cut from the bundle path.
TEST_F(ApplicationScanTests, NamesComeFromTheBestLocalizationOfInfoPlistStrings) {
    const auto strings = [&](const std::string& bundle, const std::string& language, const std::string& text) {
        mac.writeFile(bundle.substr(mac.path().size() + 1) + "/Contents/Resources/" + language + ".lproj/InfoPlist.strings",
                      text);
    };
    ApplicationBundleLayout layout;
    layout.name = "Lumen";
    // English is the development region, the fallback when no preferred language matches.
    layout.developmentRegion = "en";
    layout.extraInfo["CFBundleDisplayName"] = "Lumen Editor";
    const std::string lumen = testing::makeApplicationBundle(mac / "Applications/Lumen.app", layout);
    strings(lumen, "it", "\"CFBundleDisplayName\" = \"Editor Lumen\";\n");
    strings(lumen, "en", "\"CFBundleDisplayName\" = \"Lumen Editor EN\";\n");
    strings(lumen, "pt-BR", "\"CFBundleName\" = \"Lumen BR\";\n");

    ApplicationBundleLayout plain;
    plain.name = "Plain Name";
    // A number where a string is expected must not be used as a name.
    plain.extraInfo["CFBundleDisplayName"] = PlistValue(std::int64_t{7});  // not a string: passed over
    const std::string other = testing::makeApplicationBundle(mac / "Applications/Other.app", plain);
    strings(other, "it", "\"CFBundleName\" = ");  // malformed: ignored

    // A strings file that is a link out of the bundle is not read.
    ApplicationBundleLayout linked;
    linked.name = "Linked";
    const std::string linkedApp = testing::makeApplicationBundle(mac / "Applications/Linked.app", linked);
    mac.writeFile("outside.strings", "\"CFBundleName\" = \"Stolen\";\n");
    fs::create_directories(linkedApp + "/Contents/Resources/it.lproj");
    // The link leads out of the bundle, so the Italian file is never read and "Stolen" never
    // appears.
    fs::create_symlink(mac / "outside.strings", linkedApp + "/Contents/Resources/it.lproj/InfoPlist.strings");

    struct Case {
        std::string bundle;
        std::vector<std::string> languages;
        std::string name;
    };
    const Case cases[] = {
        {lumen, {"it"}, "Editor Lumen"},
        {lumen, {"it-IT"}, "Editor Lumen"},
        {lumen, {"fr", "it"}, "Editor Lumen"},
        {lumen, {"de"}, "Lumen Editor EN"},        // the development region's
        {lumen, {"pt"}, "Lumen Editor"},            // pt-BR has no display name: Info.plist's
        {lumen, {}, "Lumen Editor EN"},
        {other, {"it"}, "Plain Name"},
        {linkedApp, {"it"}, "Linked"},
    };
    for (const auto& c : cases) {
        const auto metadata = ApplicationInventory::bundleMetadata(c.bundle);
        ASSERT_TRUE(metadata) << c.bundle;
        EXPECT_EQ(ApplicationScan::displayName(*metadata, c.languages), c.name)
            << c.bundle << " " << (c.languages.empty() ? "" : c.languages.front());
    }
}

// The available localizations mix language names, hyphens and underscores.
TEST(ApplicationScanLocalizations, PreferredLocalizationTable) {
    const std::vector<std::string> localizations{"Base", "English", "de", "pt-PT", "pt_BR", "zh_Hans"};
    struct Case {
        std::vector<std::string> preferred;
        std::optional<std::string> region;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{"en"}, std::nullopt, "English"},
        {{"pt-BR"}, std::nullopt, "pt_BR"},
        {{"pt"}, std::nullopt, "pt-PT"},
        {{"de-CH"}, std::nullopt, "de"},
        {{"ja", "de"}, std::nullopt, "de"},
        {{"ja"}, "en", "English"},
        {{"ja"}, std::nullopt, std::nullopt},
        {{"zh-Hans"}, std::nullopt, "zh_Hans"},
    };
    for (const auto& c : cases) {
        // Every case lists at least one preferred language, so `front()` is valid.
        EXPECT_EQ(ApplicationScan::preferredLocalization(localizations, c.preferred, c.region), c.expected)
            << c.preferred.front();
    }
}

}  // namespace
}  // namespace corvane
