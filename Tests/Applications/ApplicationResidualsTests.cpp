// Leftovers of one application, orphaned leftovers, and the uninstall review built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>
#include <sys/stat.h>

#include "Corvane/Applications/ApplicationRemovalReview.h"
#include "Corvane/Applications/ApplicationResiduals.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/FakeTool.h"
#include "Support/FixtureFiles.h"
#include "Support/FlagOverlay.h"
#include "Support/TempDir.h"
#include "Support/Unprivileged.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Kind = AppResidualKind;

// The path /Applications/<name>.app is built but never created on disk by these tests; the version
// is fixed at "1.0".
ApplicationItem application(std::string name, std::optional<std::string> identifier) {
    ApplicationItem item;
    item.path = "/Applications/" + name + ".app";
    item.name = std::move(name);
    item.bundleIdentifier = std::move(identifier);
    item.version = "1.0";
    return item;
}

// Every requested path measured as `bytes` (complete), except the paths in `sizes`.
ApplicationResiduals::DiskUsage fixedDiskUsage(std::int64_t bytes, std::map<std::string, DiskUsageMeasurement> sizes = {},
                                               std::vector<std::vector<std::string>>* calls = nullptr) {
    // sizes is copied into the lambda, while calls is a pointer, so the caller's vector receives
    // every batch. Each call is recorded whole, which lets a test count how many measurement
    // requests a scan made.
    return [=](const std::vector<std::string>& paths, std::stop_token) {
        if (calls != nullptr) calls->push_back(paths);
        std::map<std::string, DiskUsageMeasurement> result;
        for (const auto& path : paths) {
            const auto special = sizes.find(path);
            // A special entry is returned exactly as given, including its own path and state.
            result[path] = special != sizes.end() ? special->second
                                                  : DiskUsageMeasurement{path, bytes, DiskMeasurementState::complete};
        }
        return result;
    };
}

// The fixture is a temporary Mac root with a home at Users/me. folder and file create entries
// under its Library and return their full paths; library only builds a path.
class ResidualTests : public ::testing::Test {
protected:
    TempDir mac{"corvane-residuals"};
    // mac is declared before home, so its directory exists when home is created inside it.
    std::string home = mac.makeDirectory("Users/me");

    std::string folder(const std::string& relative) { return mac.makeDirectory("Users/me/Library/" + relative); }
    std::string file(const std::string& relative, const std::string& contents = "x") {
        return mac.writeFile("Users/me/Library/" + relative, contents);
    }
    std::string library(const std::string& relative) const { return home + "/Library/" + relative; }

    // (path below Library, kind) of every leftover, in result order.
    std::vector<std::pair<std::string, Kind>> found(const ApplicationItem& app, std::stop_token stop = {}) {
        std::vector<std::pair<std::string, Kind>> result;
        // Every leftover is measured at 4096 bytes, so the result order falls back to path order.
        for (const auto& residual : ApplicationResiduals::scan(app, home, fixedDiskUsage(4096), stop).items) {
            // home.size() + 9 skips the home and the 9 characters of "/Library/", leaving for
            // example "Caches/com.google.Chrome".
            result.emplace_back(residual.path.substr(home.size() + 9), residual.kind);
        }
        return result;
    }
};

// One Library is searched for five applications. Chrome is found through its identifier (cache,
// preferences, saved state) and through the vendor folder Google/Chrome. Google/Drive, the bare
// google.plist, the hidden cache, the LaunchAgents entry and the vendor folder reached through
// Google.Mirror are not returned.
TEST_F(ResidualTests, LeftoverCasesByIdentifierNameAndVendorFolder) {
    folder("Application Support/Google/Chrome");
    folder("Application Support/Google/Drive");
    file("Preferences/google.plist");  // a token match, but no folder
    file("Preferences/com.google.Chrome.plist");
    folder("Caches/com.google.Chrome");
    folder("Caches/.com.google.Chrome.hidden");
    // A link named with the identifier is listed like the folder it points to.
    fs::create_directory_symlink(library("Caches/com.google.Chrome"), library("Caches/com.google.Chrome.link"));
    folder("Elsewhere/Chrome");
    // Chrome below this linked vendor folder is not reported, as the expected list for Chrome
    // shows.
    fs::create_directory_symlink(library("Elsewhere"), library("Application Support/Google.Mirror"));
    folder("Containers/com.apple.Notes");
    folder("Group Containers/group.com.apple.notes");
    folder("Application Support/Notes Exporter");
    file("Preferences/com.apple.iWork.Pages.plist");
    folder("Caches/company.thebrowser.Browser");
    folder("Application Support/Arc");
    folder("Application Support/TheBrowser/Browser");
    folder("Application Support/TheBrowser/Other");
    folder("Application Support/TheBrowser/com.apple.browser");
    file("LaunchAgents/com.google.keystone.agent.plist");
    folder("Saved Application State/com.google.Chrome.savedState");

    struct Case {
        ApplicationItem app;
        std::vector<std::pair<std::string, Kind>> expected;
    };
    const Case cases[] = {
        {application("Google Chrome", "com.google.Chrome"),
         {{"Application Support/Google/Chrome", Kind::applicationSupport},
          {"Caches/com.google.Chrome", Kind::cache},
          {"Caches/com.google.Chrome.link", Kind::cache},
          {"Preferences/com.google.Chrome.plist", Kind::preferences},
          {"Saved Application State/com.google.Chrome.savedState", Kind::savedState}}},
        // "Arc" is too short to match by name; its identifier's tokens reach into a vendor folder.
        {application("Arc", "company.thebrowser.Browser"),
         {{"Application Support/TheBrowser/Browser", Kind::applicationSupport},
          {"Caches/company.thebrowser.Browser", Kind::cache}}},
        // The identifier claims an Apple name; the name alone never does.
        {application("Pages", "com.apple.iWork.Pages"), {{"Preferences/com.apple.iWork.Pages.plist", Kind::preferences}}},
        {application("Notes", std::nullopt), {{"Application Support/Notes Exporter", Kind::applicationSupport}}},
        {application("Mail", std::nullopt), {}},
    };
    // Notes has no identifier and matches only "Notes Exporter" by name, never the Apple
    // containers. Mail matches nothing.
    for (const auto& c : cases) EXPECT_EQ(found(c.app), c.expected) << c.app.name;
}

TEST_F(ResidualTests, NormalizedTokensAndIdentityTokens) {
    // Normalizing lower-cases and drops spaces, underscores, parentheses and "!", keeps "." and
    // "-", and keeps non-ASCII letters and CJK characters.
    EXPECT_EQ(ApplicationResiduals::normalizedToken("Google Chrome"), "googlechrome");
    EXPECT_EQ(ApplicationResiduals::normalizedToken("com.google.Chrome"), "com.google.chrome");
    EXPECT_EQ(ApplicationResiduals::normalizedToken("Ünïcode_Näme-2 (x86)!"), "ünïcodenäme-2x86");
    EXPECT_EQ(ApplicationResiduals::normalizedToken("Éditeur 写作"), "éditeur写作");
    // Tokens form a set drawn from name and identifier. "com", "org", "app", "macos", "my" and
    // "arc" do not appear, and neither does the joined name "googlechrome".
    EXPECT_EQ(ApplicationResiduals::identityTokens(application("Google Chrome", "com.google.Chrome")),
              (std::set<std::string>{"chrome", "google"}));
    EXPECT_EQ(ApplicationResiduals::identityTokens(application("Arc", "company.thebrowser.Browser")),
              (std::set<std::string>{"browser", "company", "thebrowser"}));
    EXPECT_EQ(ApplicationResiduals::identityTokens(application("My App", "org.app.macos.tool")),
              (std::set<std::string>{"tool"}));
    struct Case {
        std::string candidate;
        std::string token;
        bool matches;
    };
    // A candidate matches when the token is the whole candidate or one dot-separated part of it,
    // never a mere substring. The token "arc" matches in neither form.
    const Case cases[] = {
        {"google", "google", true},     {"google.plist", "google", true}, {"com.google", "google", true},
        {"googlechrome", "google", false}, {"arc", "arc", false},           {"x.arc", "arc", false},
        {"notgoogle", "google", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApplicationResiduals::tokenMatches(c.candidate, c.token), c.matches) << c.candidate << " " << c.token;
    }
}

// Three leftovers are measured in one disk-usage call with their paths in path order. Results sort
// by size first, so the 900-byte partial log leads, then by path for the two 100-byte folders.
TEST_F(ResidualTests, SortedLargestFirstThenByPathAndMeasuredInOneBatch) {
    folder("Caches/com.example.tool");
    folder("Application Support/com.example.tool");
    folder("Logs/com.example.tool");
    std::vector<std::vector<std::string>> calls;
    const std::string big = library("Logs/com.example.tool");
    const auto scan = ApplicationResiduals::scan(
        application("Tool", "com.example.tool"), home,
        fixedDiskUsage(100, {{big, DiskUsageMeasurement{big, 900, DiskMeasurementState::partial}}}, &calls));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front(), (std::vector<std::string>{library("Application Support/com.example.tool"),
                                                       library("Caches/com.example.tool"), big}));
    ASSERT_EQ(scan.items.size(), 3u);
    // Fields in order: path, size, reason label, kind, and the measurement state, which is carried
    // over from the measurement.
    EXPECT_EQ(scan.items[0], (AppResidual{big, 900, "Log", Kind::logs, DiskMeasurementState::partial}));
    EXPECT_EQ(scan.items[1].path, library("Application Support/com.example.tool"));
    EXPECT_EQ(scan.items[1].reason, "Supporto applicazione");
    EXPECT_EQ(scan.items[2].path, library("Caches/com.example.tool"));
    EXPECT_EQ(scan.unreadFolders, std::vector<UnreadStartupFolder>{});
}

// Logs, Preferences and the other missing folders are not reported. Containers is chmod 0000 and
// the scan runs unprivileged, so the refusal holds even when the tests run as root. Return codes 1
// and 2 tell which check failed.
TEST_F(ResidualTests, AMissingFolderIsNormalAnUnreadableOneIsReported) {
    folder("Caches/com.example.tool");
    const std::string containers = folder("Containers");
    folder("Containers/com.example.tool");
    ::chmod(containers.c_str(), 0000);
    const int code = testing::runUnprivileged([&] {
        const auto scan = ApplicationResiduals::scan(application("Tool", "com.example.tool"), home, fixedDiskUsage(1));
        // The containers are named with the system's refusal; the cache is still listed.
        if (scan.unreadFolders != std::vector<UnreadStartupFolder>{{containers, EACCES}}) return 1;
        return scan.items.size() == 1 ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
    ::chmod(containers.c_str(), 0755);
    // With permissions restored, the same scan names nothing unread.
    EXPECT_EQ(ApplicationResiduals::scan(application("Tool", "com.example.tool"), home, fixedDiskUsage(1)).unreadFolders,
              std::vector<UnreadStartupFolder>{});
}

// A vendor folder the leftovers search listed but could not look into (its parent readable, not
// searchable) is named as not read, with the reason: what it may hold was never looked at.
TEST(NothingWhereNothingWasRead, ApplicationsLeftoversVendorFolderNotSearchable) {
    TempDir mac{"corvane-residuals"};
    const std::string home = mac.makeDirectory("Users/me");
    const std::string support = mac.makeDirectory("Users/me/Library/Application Support");
    mac.makeDirectory("Users/me/Library/Application Support/Harborsoft/Tool Data");
    ::chmod(support.c_str(), 0444);  // listed, never entered (for its owner too, when the tests run as one)
    const int code = testing::runUnprivileged([&] {
        // The identifier's token "harborsoft" leads the search to the vendor folder Harborsoft,
        // which it can list but not enter.
        const auto scan = ApplicationResiduals::scan(application("Tool", "com.harborsoft.tool"), home, fixedDiskUsage(1));
        return scan.unreadFolders == std::vector<UnreadStartupFolder>{{support + "/Harborsoft", EACCES}} ? 0 : 1;
    });
    ::chmod(support.c_str(), 0755);
    EXPECT_EQ(code, 0);
}

// Only the leftover found before the stop is kept. Caches and the Preferences entry (created here
// as a folder) are left out.
TEST_F(ResidualTests, AStoppedScanKeepsWhatItFoundBeforeTheStop) {
    folder("Application Support/com.example.tool");
    folder("Caches/com.example.tool");
    folder("Preferences/com.example.tool.plist");
    std::stop_source stop;
    // The stop comes while the Caches folder is being listed (its entries' flags are read).
    testing::FlagOverlay overlay({}, [&](const std::string& path) {
        // Any flag read below Caches requests the stop, and the token stays stopped for the rest
        // of the scan.
        if (path.find("/Caches/") != std::string::npos) stop.request_stop();
    });
    EXPECT_EQ(found(application("Tool", "com.example.tool"), stop.get_token()),
              (std::vector<std::pair<std::string, Kind>>{{"Application Support/com.example.tool", Kind::applicationSupport}}));
}

// The real du is replaced by a script that prints 8 kilobytes per path, adds one "cannot read"
// error line for the Application Support path, and exits 1. The failing exit does not discard the
// batch: only the path named in an error line becomes partial, and both report 8 × 1024 = 8192
// bytes.
TEST_F(ResidualTests, GNUErrorLinesOfTheBatchMarkOnlyTheirPath) {
    const std::string partly = folder("Application Support/com.example.tool");
    const std::string whole = folder("Caches/com.example.tool");
    // shift drops the options argument, so the loop echoes only the paths.
    testing::FakeTool du(mac.makeDirectory("bin"), "du", R"(shift
for path in "$@"; do
  printf '8\t%s\n' "$path"
  case "$path" in *"Application Support"*) echo "du: cannot read directory '$path/locked': Permission denied" >&2;; esac
done
exit 1)");
    ScopedToolOverrides tools({{"/usr/bin/du", du.path()}});
    // A scanner rooted at this home, so scanResiduals measures through the overridden du.
    DiskScanner scanner(DiskScanner::Dependencies{{}, home});
    const auto scan = scanner.scanResiduals(application("Tool", "com.example.tool"));
    ASSERT_EQ(scan.items.size(), 2u);
    // Each found where it lies, for the uninstall's move.
    EXPECT_EQ(scan.items[0], (AppResidual{partly, 8192, "Supporto applicazione", Kind::applicationSupport,
                                          DiskMeasurementState::partial, RemovalAnchors::make(MacRoot::current(), partly)}));
    EXPECT_EQ(scan.items[1], (AppResidual{whole, 8192, "Cache", Kind::cache, DiskMeasurementState::complete,
                                          RemovalAnchors::make(MacRoot::current(), whole)}));
    // One du run with "-skx" followed by both paths shows the leftovers are measured in a single
    // batch.
    ASSERT_EQ(du.calls().size(), 1u);
    EXPECT_EQ(du.calls().front(), (std::vector<std::string>{"-skx", partly, whole}));
}

// Orphans are Library entries named like identifiers that no installed app owns, compared without
// regard to case, so COM.Other.Thing owns com.other.thing. App's identifier covers its Helper too.
// Apple and group names, plain names such as Google and Settings, the linked org.linked.Tool and
// the unsearched Containers and Cookies are not listed.
TEST_F(ResidualTests, OrphansAreIdentifierNamesNoInstalledApplicationOwns) {
    file("Preferences/com.example.App.plist");
    folder("Caches/com.example.App");
    file("Preferences/com.example.App.Helper.plist");
    file("Preferences/com.other.thing.plist");
    file("Preferences/org.gone.Tool.plist");
    folder("Application Support/org.gone.Tool");
    folder("Caches/com.apple.Safari");
    folder("Application Support/group.com.apple.notes");
    folder("Caches/Google");
    file("Preferences/Settings.plist");
    folder("Containers/org.gone.Tool");   // containers, cookies and launch agents are not searched
    file("Cookies/org.gone.Tool.binarycookies");
    fs::create_directory_symlink(library("Caches/Google"), library("Caches/org.linked.Tool"));
    file("Logs/org.empty.Tool.log");
    file("Logs/org.unmeasured.Tool.log");
    const std::string gonePreferences = library("Preferences/org.gone.Tool.plist");
    const std::string empty = library("Logs/org.empty.Tool.log");
    const std::string unmeasured = library("Logs/org.unmeasured.Tool.log");
    // Entries default to 1000 bytes; the gone preferences is 4096, the empty log 0 complete, and
    // the unmeasured log 0 unavailable.
    const ToolItemsReading reading = ApplicationResiduals::scanOrphans(
        {application("App", "com.example.App"), application("Other", "COM.Other.Thing"), application("Plain", std::nullopt)},
        home,
        fixedDiskUsage(1000, {{gonePreferences, {gonePreferences, 4096, DiskMeasurementState::complete}},
                              {empty, {empty, 0, DiskMeasurementState::complete}},
                              {unmeasured, {unmeasured, 0, DiskMeasurementState::unavailable}}}));
    const std::vector<ToolItem>& orphans = reading.items;
    // An empty file is a finding; a size that could not be measured is named, not taken for 0.
    EXPECT_EQ(reading.unreadPlaces, (std::vector<UnreadStartupFolder>{{unmeasured, 0}}));
    // Largest first: the 4096-byte preferences comes before the 1000-byte support folder.
    ASSERT_EQ(orphans.size(), 2u);
    EXPECT_EQ(orphans[0].path, gonePreferences);
    EXPECT_EQ(orphans[0].size, 4096);
    EXPECT_EQ(orphans[0].kind, ToolKind::orphanResiduals);
    EXPECT_EQ(orphans[0].detail, "Preferenze");
    EXPECT_EQ(orphans[0].residualKind, Kind::preferences);
    EXPECT_TRUE(orphans[0].modifiedAt);
    EXPECT_EQ(orphans[1].path, library("Application Support/org.gone.Tool"));
    EXPECT_EQ(orphans[1].detail, "Supporto applicazione");
    // No apps and a home that does not exist give an empty reading, with nothing named unread.
    EXPECT_EQ(ApplicationResiduals::scanOrphans({}, mac / "Users/nobody", fixedDiskUsage(1)), ToolItemsReading{});
}

// Whatever the orphan search could not read is named with the system's error beside what it did
// read: a searched folder in a link loop, replaced by a file or refused, an entry whose size could
// not be measured, and the folder a measurement had to leave out. None of it is taken for empty.
TEST(OrphanResidualTests, PlacesNotReadAreNamedWithTheSystemsError) {
    // One home per case, its Library holding two orphans.
    struct Home {
        // Paths and helpers for one case's home; file creates any missing parent folders first.
        std::string root;
        std::string library(const std::string& relative) const { return root + "/Library/" + relative; }
        std::string folder(const std::string& relative) const {
            fs::create_directories(library(relative));
            return library(relative);
        }
        void file(const std::string& relative) const {
            fs::create_directories(fs::path(library(relative)).parent_path());
            testing::writeFileChecked(library(relative), "x");
        }
    };
    struct Case {
        const char* name;
        bool unprivileged;
        // unprivileged marks cases whose refusal holds only for a non-root process.
        std::function<std::vector<UnreadStartupFolder>(const Home&)> plant;  // the places expected unread
        std::map<std::string, DiskUsageMeasurement> sizes;                     // below Library; else 1,000 bytes
    };
    const std::vector<Case> cases{
        {"every folder read", false, [](const Home&) { return std::vector<UnreadStartupFolder>{}; }, {}},
        {"a searched folder in a link loop", false,
         [](const Home& h) {
             // A link to itself, so opening Logs fails with ELOOP.
             fs::create_directory_symlink(h.library("Logs"), h.library("Logs"));
             return std::vector<UnreadStartupFolder>{{h.library("Logs"), ELOOP}};
         },
         {}},
        {"a searched folder replaced by a file", false,
         [](const Home& h) {
             // Preferences becomes a file, so listing it fails with ENOTDIR.
             h.file("Preferences");
             return std::vector<UnreadStartupFolder>{{h.library("Preferences"), ENOTDIR}};
         },
         {}},
        {"a searched folder refused", true,
         [](const Home& h) {
             ::chmod(h.folder("Saved Application State").c_str(), 0000);
             return std::vector<UnreadStartupFolder>{{h.library("Saved Application State"), EACCES}};
         },
         {}},
        {"a size that could not be measured", false,
         [](const Home& h) { return std::vector<UnreadStartupFolder>{{h.library("Caches/org.gone.Tool"), 0}}; },
         {{"Caches/org.gone.Tool", {"", 0, DiskMeasurementState::unavailable}}}},
        {"a size measured without a refused subfolder", true,
         [](const Home& h) {
             ::chmod(h.folder("Caches/org.gone.Tool/locked").c_str(), 0000);
             // A partial measurement of the folder leads the search to the refused subfolder
             // inside it, named with EACCES. The folder itself stays listed with its 700 bytes.
             return std::vector<UnreadStartupFolder>{{h.library("Caches/org.gone.Tool/locked"), EACCES}};
         },
         {{"Caches/org.gone.Tool", {"", 700, DiskMeasurementState::partial}}}},
        {"a file measured in part", false,
         [](const Home& h) {
             h.file("Preferences/org.gone.Tool.plist");
             // A partly measured file has no subfolder to blame, so the file itself is named with
             // error 0. It is a third orphan, listed with its 300 bytes.
             return std::vector<UnreadStartupFolder>{{h.library("Preferences/org.gone.Tool.plist"), 0}};
         },
         {{"Preferences/org.gone.Tool.plist", {"", 300, DiskMeasurementState::partial}}}},
    };
    TempDir mac{"corvane-orphans"};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own home under caseN, so damage planted for one case cannot reach the
        // next.
        const Home h{mac.makeDirectory("case" + std::to_string(index++) + "/Users/me")};
        h.folder("Application Support/org.gone.Tool");
        h.folder("Caches/org.gone.Tool");
        const std::vector<UnreadStartupFolder> expected = c.plant(h);
        // The table leaves each measurement's path empty; it is filled here with the full path
        // that is also used as the key.
        std::map<std::string, DiskUsageMeasurement> sizes;
        for (const auto& [relative, measured] : c.sizes) {
            sizes[h.library(relative)] = DiskUsageMeasurement{h.library(relative), measured.size, measured.state};
        }
        // Both orphans are listed unless their size could not be measured at all; a partly
        // measured one is listed with what was measured.
        std::vector<std::string> listed;
        for (const std::string relative :
             {"Application Support/org.gone.Tool", "Caches/org.gone.Tool", "Preferences/org.gone.Tool.plist"}) {
            const auto special = c.sizes.find(relative);
            // symlink_status judges the entry without following links, and entries never planted,
            // such as the preferences file in most cases, are skipped.
            if (!fs::exists(fs::symlink_status(h.library(relative)))) continue;
            // An entry is expected in the list when it has the default size or a positive special
            // size; a zero-size unavailable one is not.
            if (special == c.sizes.end() || special->second.size > 0) listed.push_back(h.library(relative));
        }
        const auto search = [&] {
            const ToolItemsReading reading = ApplicationResiduals::scanOrphans({}, h.root, fixedDiskUsage(1000, sizes));
            std::vector<std::string> paths;
            for (const auto& item : reading.items) paths.push_back(item.path);
            // Sorted so the comparison does not depend on the scan's own order.
            std::sort(paths.begin(), paths.end());
            return std::make_pair(paths, reading.unreadPlaces);
        };
        if (!c.unprivileged) {
            const auto [paths, unread] = search();
            EXPECT_EQ(unread, expected);
            EXPECT_EQ(paths, listed);
        } else {
            const int code = testing::runUnprivileged([&] {
                const auto [paths, unread] = search();
                if (unread != expected) return 1;
                return paths == listed ? 0 : 2;
            });
            // Codes 1 and 2 separate the two checks, since a failure inside the child cannot be
            // reported directly.
            EXPECT_EQ(code, 0) << "1: the places not read differ; 2: the leftovers listed differ";
        }
        // Restores owner access so later cases and cleanup can reach these paths. Errors are
        // ignored because most cases never created them.
        for (const char* locked : {"Saved Application State", "Caches/org.gone.Tool/locked"}) {
            std::error_code ignored;
            fs::permissions(h.library(locked), fs::perms::owner_all, ignored);
        }
    }
}

TEST(ApplicationRemovalReviewTests, SelectionMeasuredBytesAndRecordedMoves) {
    ApplicationItem app = application("Tool", "com.example.tool");
    app.size = 500;
    const AppResidual cache{"/Users/me/Library/Caches/t", 40, "Cache", Kind::cache, DiskMeasurementState::complete};
    const AppResidual logs{"/Users/me/Library/Logs/t", 30, "Log", Kind::logs, DiskMeasurementState::unavailable};
    const AppResidual prefs{"/Users/me/Library/Preferences/t.plist", 2, "Preferenze", Kind::preferences,
                            DiskMeasurementState::partial};

    // A fresh review selects only the app, measured from app.size (500) as complete.
    ApplicationRemovalReview review = ApplicationRemovalReview::opening(app);
    EXPECT_TRUE(review.selectedResiduals().empty());
    EXPECT_EQ(review.selection(), (std::vector<DiskUsageMeasurement>{{app.path, 500, DiskMeasurementState::complete}}));

    review.scan = ApplicationResidualScan{{cache, logs, prefs}, {}};
    // Selection is by path. selectedResiduals returns the selected items in scan order and ignores
    // an ID that is not in the scan.
    review.selectedResidualIDs = {prefs.path, cache.path, logs.path, "/not/in/the/scan"};
    EXPECT_EQ(review.selectedResiduals(), (std::vector<AppResidual>{cache, logs, prefs}));
    // 500 + 40 + 2 = 542: the partial preferences counts, and the unavailable 30-byte log does
    // not.
    EXPECT_EQ(ApplicationRemovalReview::measuredBytes(review.selection()), 542);  // the unavailable one left out

    struct BundleCase {
        std::optional<ApplicationItem::Storage> storage;
        DiskUsageMeasurement expected;
    };
    ApplicationItem::Storage unmeasured;
    ApplicationItem::Storage partly;
    partly.bundleBytes = 480;
    partly.bundleIsPartial = true;
    const BundleCase bundles[] = {
        {std::nullopt, {app.path, 500, DiskMeasurementState::complete}},
        {unmeasured, {app.path, 500, DiskMeasurementState::unavailable}},
        {partly, {app.path, 480, DiskMeasurementState::partial}},
    };
    // No storage gives app.size as complete. Storage without bundle bytes gives 500 as
    // unavailable. 480 partial bundle bytes give 480 as partial. Each copy leaves the original
    // review's storage untouched.
    for (const auto& c : bundles) {
        ApplicationRemovalReview copy = review;
        copy.app.storage = c.storage;
        EXPECT_EQ(copy.bundleMeasurement(), c.expected);
    }

    ApplicationRemovalReview notMoved = review;
    // Trashing a residual removes it from the scan and from the selected IDs, while the app stays
    // included and untrashed.
    notMoved.recordTrashedPaths({cache.path});
    EXPECT_TRUE(notMoved.includesApp);
    EXPECT_FALSE(notMoved.appWasTrashed);
    EXPECT_EQ(notMoved.scan->items, (std::vector<AppResidual>{logs, prefs}));
    EXPECT_EQ(notMoved.selectedResidualIDs, (std::set<std::string>{prefs.path, logs.path, "/not/in/the/scan"}));

    // Trashing the app's path clears includesApp and sets appWasTrashed, so the selection holds
    // only the remaining residuals and no longer the app.
    review.recordTrashedPaths({app.path, logs.path});
    EXPECT_FALSE(review.includesApp);
    EXPECT_TRUE(review.appWasTrashed);
    EXPECT_EQ(review.selection(), (std::vector<DiskUsageMeasurement>{{cache.path, 40, DiskMeasurementState::complete},
                                                                     {prefs.path, 2, DiskMeasurementState::partial}}));
}

TEST(ApplicationRemovalReviewTests, MeasuredBytesLeavesOutNegativesAndSaturates) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    using State = DiskMeasurementState;
    // The -5 is left out and only the 7 counts.
    EXPECT_EQ(ApplicationRemovalReview::measuredBytes({{"/a", -5, State::complete}, {"/b", 7, State::partial}}), 7);
    // max + 1 + 3 stays at max instead of overflowing, and an empty list sums to 0.
    EXPECT_EQ(ApplicationRemovalReview::measuredBytes({{"/a", max, State::complete}, {"/b", 1, State::complete},
                                                      {"/c", 3, State::complete}}),
              max);
    EXPECT_EQ(ApplicationRemovalReview::measuredBytes({}), 0);
}

}  // namespace
}  // namespace corvane
