/*
 * Tests the system-log and language-folder scans of DiskScanner against a fake Mac tree inside a
 * temporary directory. MacFixture points the Mac root at that tree, and each test builds files,
 * links, flags or application bundles under it. Each test then runs a DiskScannerTesting helper,
 * indexes the returned rows by path and compares them, field by field, with a table of expected
 * rows. The language tests also replace /usr/bin/du with a shell script, so folder sizes follow
 * file bytes alone.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/PathText.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/DiskScannerTesting.h"
#include "Support/FakeTool.h"
#include "Support/FlagOverlay.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace systemLogAndLanguageTests {

// emplace keeps the first row for a repeated path, so the map holds one entry per distinct path.
std::map<std::string, CleanupItem> byPath(const std::vector<CleanupItem>& rows) {
    std::map<std::string, CleanupItem> result;
    for (const auto& row : rows) result.emplace(row.path, row);
    return result;
}

class MacFixture : public ::testing::Test {
protected:
    // dir_ is declared before root_, so the temporary directory exists when root_ is built from
    // its "mac" subfolder; the Users folder is made after the root is in place.
    MacFixture() : root_(dir_ / "mac") { dir_.makeDirectory("mac/Users"); }

    // Expected tables hold paths relative to the fake root; this turns them into the absolute
    // paths the scanner reports.
    std::string mac(const std::string& relative) const { return dir_ / ("mac/" + relative); }

    testing::TempDir dir_;
    testing::ScopedMacRoot root_;
    DiskScanner scanner_;
};

// ---- System logs ----

TEST_F(MacFixture, SystemLogEntriesAreMeasuredReadOnly) {
    // A subfolder of a log root becomes one row for the folder itself, not one row per file inside
    // it.
    dir_.writeFile("mac/Library/Logs/Microsoft/autoupdate.log", std::string(3000, 'l'));
    dir_.writeFile("mac/Library/Logs/install.log", "x");
    // The hidden file and the link made next get no row: five rows are expected and neither is
    // among them.
    dir_.writeFile("mac/Library/Logs/.hidden.log", "x");
    ::symlink("install.log", mac("Library/Logs/link.log").c_str());
    dir_.writeFile("mac/Library/Logs/evicted.log", "x");
    // 5000 bytes, so the measured size checked below can be no smaller.
    dir_.writeFile("mac/private/var/log/system.log", std::string(5000, 's'));
    dir_.writeFile("mac/private/var/log/DiagnosticReports/shutdown.stall", "x");
    // Marking the file dataless makes its row unavailable instead of measured.
    testing::FlagOverlay flags({{mac("Library/Logs/evicted.log"), MacFileFlag::SF_DATALESS}});

    // Library/Logs is passed twice and one root does not exist; neither adds a row or an
    // inaccessible count.
    const auto report = DiskScannerTesting::scanSystemLogFiles(
        scanner_, {mac("Library/Logs"), mac("private/var/log"), mac("Library/Logs"), mac("private/var/absent")});
    const auto rows = byPath(report.items);

    const std::vector<std::tuple<std::string, CleanupCategory, DiskMeasurementState>> expected = {
        {"Library/Logs/Microsoft", CleanupCategory::systemLogs, DiskMeasurementState::complete},
        {"Library/Logs/install.log", CleanupCategory::systemLogs, DiskMeasurementState::complete},
        {"Library/Logs/evicted.log", CleanupCategory::systemLogs, DiskMeasurementState::unavailable},
        {"private/var/log/system.log", CleanupCategory::systemLogs, DiskMeasurementState::complete},
        {"private/var/log/DiagnosticReports", CleanupCategory::diagnostics, DiskMeasurementState::complete},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (const auto& [relative, category, state] : expected) {
        SCOPED_TRACE(relative);
        ASSERT_EQ(rows.count(mac(relative)), 1u);
        const CleanupItem& row = rows.at(mac(relative));
        EXPECT_EQ(row.category, category);
        EXPECT_EQ(row.measurementState, state);
        EXPECT_FALSE(row.isRemovable);
    }
    EXPECT_GE(rows.at(mac("private/var/log/system.log")).size, 5000);
    // The four complete rows: Microsoft, install.log, system.log and DiagnosticReports. The one
    // inaccessible path is evicted.log, and it turns the summary partial.
    EXPECT_EQ(report.measuredPaths, 4);
    EXPECT_EQ(report.inaccessiblePaths, 1);
    EXPECT_EQ(report.measurementSummary.state, DiskMeasurementState::partial);
}

// Both log roots are directory links, one leading outside the fake root and one inside it; each is
// reported unread as a single row and is not followed.
TEST_F(MacFixture, ALinkedLogRootIsOneUnavailableRow) {
    dir_.writeFile("elsewhere/logs/secret.log", "x");
    dir_.makeDirectory("mac/Library");
    std::filesystem::create_directory_symlink(dir_ / "elsewhere/logs", mac("Library/Logs"));
    dir_.writeFile("mac/Users/Shared/log/inside.log", "x");
    dir_.makeDirectory("mac/private/var");
    std::filesystem::create_directory_symlink(mac("Users/Shared/log"), mac("private/var/log"));

    const auto report = DiskScannerTesting::scanSystemLogFiles(scanner_, {mac("Library/Logs"), mac("private/var/log")});
    ASSERT_EQ(report.items.size(), 2u);
    for (const auto& row : report.items) {
        EXPECT_TRUE(row.path == mac("Library/Logs") || row.path == mac("private/var/log")) << row.path;
        EXPECT_EQ(row.measurementState, DiskMeasurementState::unavailable);
        EXPECT_EQ(row.category, CleanupCategory::systemLogs);
    }
    EXPECT_EQ(report.measuredPaths, 0);
    EXPECT_EQ(report.inaccessiblePaths, 2);
}

// A stop requested before the call yields no rows, and the root is not counted as inaccessible.
TEST_F(MacFixture, AStoppedLogScanReturnsWhatItGathered) {
    dir_.writeFile("mac/Library/Logs/install.log", "x");
    std::stop_source stop;
    stop.request_stop();
    const auto report = DiskScannerTesting::scanSystemLogFiles(scanner_, {mac("Library/Logs")}, stop.get_token());
    EXPECT_TRUE(report.items.empty());
    EXPECT_EQ(report.inaccessiblePaths, 0);
}

// ---- Language folders ----

class LanguageFixture : public MacFixture {
protected:
    // Builds Applications/<name>.app with "en" as development region and one .lproj folder per
    // language; returns the bundle path.
    std::string application(const std::string& name, const std::vector<std::string>& languages,
                            const std::set<std::string>& optional) {
        testing::ApplicationBundleLayout layout;
        layout.executable = name;
        layout.bundleIdentifier = "com.example." + name;
        layout.developmentRegion = "en";
        layout.languages = languages;
        layout.optionalLanguages = optional;
        return testing::makeApplicationBundle(mac("Applications/" + name + ".app"), layout);
    }
};

// Of Editor's five folders, en (development region) and it (preferred) give no rows; fr, ja and de
// do, and so does Player's fr.
TEST_F(LanguageFixture, EachFolderIsRemovableInUseOrRequired) {
    const std::string editor = application("Editor", {"en", "fr", "ja", "it", "de"}, {"en", "fr", "it", "de"});
    // An optional folder whose only file is empty: APFS charges a folder nothing, so it measures
    // 0 KiB there. The stand-in du counts file bytes only, as APFS does; ext4 would count the
    // folder's own block.
    std::filesystem::resize_file(editor + "/Contents/Resources/de.lproj/Localizable.strings", 0);
    // Skips option arguments, sums file bytes under each path and rounds up to whole KiB: 1 byte
    // gives (1 + 1023) / 1024 = 1, and 0 bytes gives 0.
    testing::FakeTool du(dir_.path(), "du",
                         "for p in \"$@\"; do case \"$p\" in -*) continue ;; esac\n"
                         "  b=$(find \"$p\" -type f -printf '%s\\n' | awk '{ s += $1 } END { print s + 0 }')\n"
                         "  printf '%s\\t%s\\n' $(( (b + 1023) / 1024 )) \"$p\"\n"
                         "done");
    // Installed after Editor is built and before Player; the override covers the scan below.
    ScopedToolOverrides tools({{"/usr/bin/du", du.path()}});
    const std::string player = application("Player", {"en", "fr"}, {"fr"});
    // A helper inside Player's bundle is running: Player counts as running.
    const std::vector<std::string> running = {player + "/Contents/Frameworks/Helper.app/Contents/MacOS/Helper",
                                              mac("Applications/Editor Old.app/Contents/MacOS/Editor")};

    // Editor is listed twice; the expected row count still holds four rows.
    const auto [report, resources] =
        DiskScannerTesting::scanApplicationLanguageFiles(scanner_, {editor, player, editor}, {"it"}, running);
    const auto rows = byPath(report.items);

    struct Expectation {
        std::string folder;
        bool removable;
        std::optional<std::string> note;
        // Marks the folder expected to measure exactly 0; the others must measure at least 1.
        bool empty = false;
    };
    const std::vector<Expectation> expected = {
        {editor + "/Contents/Resources/fr.lproj", true, std::nullopt},
        {editor + "/Contents/Resources/ja.lproj", false, "Risorsa richiesta o non verificabile"},
        {player + "/Contents/Resources/fr.lproj", false, "Chiudi l’app e ripeti l’analisi"},
        // Listed, so the report shows it, but nothing to gain: not removable, and no note.
        {editor + "/Contents/Resources/de.lproj", false, std::nullopt, true},
    };
    // The development region and the preferred language never become rows.
    ASSERT_EQ(rows.size(), expected.size());
    for (const auto& item : expected) {
        SCOPED_TRACE(item.folder);
        ASSERT_EQ(rows.count(item.folder), 1u);
        const CleanupItem& row = rows.at(item.folder);
        EXPECT_EQ(row.isRemovable, item.removable);
        EXPECT_EQ(row.removalNoteKey, item.note);
        EXPECT_EQ(row.category, CleanupCategory::languageFiles);
        EXPECT_EQ(row.measurementState, DiskMeasurementState::complete);
        if (item.empty) {
            EXPECT_EQ(row.size, 0);
        } else {
            EXPECT_GE(row.size, 1);
        }
        // The language identifier is the folder name's first two letters, for example "ja" from
        // "ja.lproj".
        EXPECT_EQ(row.languageIdentifier, std::optional<std::string>(lastPathComponent(item.folder).substr(0, 2)));
    }
    EXPECT_EQ(rows.at(expected[0].folder).applicationPath, std::optional<std::string>(editor));
    EXPECT_EQ(rows.at(expected[0].folder).applicationName, std::optional<std::string>("Editor"));
    EXPECT_EQ(resources.size(), 4u);
    EXPECT_EQ(report.measuredPaths, 4);
    EXPECT_EQ(report.inaccessiblePaths, 0);
}

// Broken has folders for en, fr and de, and a seal that lists them.
TEST_F(LanguageFixture, AnIncompleteReadingKeepsEveryFolderOfThatApplication) {
    const std::string broken = application("Broken", {"en", "fr", "de"}, {"fr", "de"});
    // The entry's key climbs out of Contents with "..". The expectations below treat the whole
    // bundle as read only in part.
    auto entries = PlistValue::Dictionary{{"../Escape.strings", testing::sealedFile(true)}};
    for (const char* language : {"en", "fr", "de"}) {
        entries[std::string("Resources/") + language + ".lproj/Localizable.strings"] = testing::sealedFile(true);
    }
    testing::writeSeal(broken + "/Contents", entries);

    const auto [report, resources] = DiskScannerTesting::scanApplicationLanguageFiles(scanner_, {broken}, {"it"}, {});
    // Only fr and de give rows, en being the development region; both stay partial and not
    // removable.
    ASSERT_EQ(report.items.size(), 2u);
    for (const auto& row : report.items) {
        SCOPED_TRACE(row.path);
        EXPECT_FALSE(row.isRemovable);
        EXPECT_EQ(row.measurementState, DiskMeasurementState::partial);
    }
    EXPECT_EQ(report.inaccessiblePaths, 1);  // the bundle whose seal could not be trusted
    EXPECT_EQ(report.measurementSummary.state, DiskMeasurementState::partial);
}

// Unlike a required or running folder, an immutable one is simply not removable and carries no
// note.
TEST_F(LanguageFixture, AFolderThatIsNotAWritableLocalDirectoryStaysWithoutANote) {
    const std::string editor = application("Editor", {"en", "fr"}, {"fr"});
    const std::string folder = editor + "/Contents/Resources/fr.lproj";
    testing::FlagOverlay flags({{folder, MacFileFlag::UF_IMMUTABLE}});
    const auto [report, resources] = DiskScannerTesting::scanApplicationLanguageFiles(scanner_, {editor}, {"it"}, {});
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_FALSE(report.items[0].isRemovable);
    EXPECT_FALSE(report.items[0].removalNoteKey.has_value());
}

}  // namespace systemLogAndLanguageTests
}  // namespace
}  // namespace corvane
