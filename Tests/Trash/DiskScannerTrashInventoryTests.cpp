// The trash inventory as scanner operations, in both Trash layouts: what the scanner moves to the
// Trash is what the cleanup scan lists as Trash rows and what the trash scan reads and empties.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>

#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/TrashEmptyingError.h"
#include "Corvane/Scanner/TrashInventoryEngine.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace diskScannerTrashInventoryTests {

namespace fs = std::filesystem;

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void writeFile(const std::string& path, std::size_t bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// A scanner that runs only the real `du`; every other tool is missing.
DiskScanner::Dependencies scannerDependencies(const std::string& home) {
    DiskScanner::Dependencies dependencies;
    dependencies.home = home;
    dependencies.runningApplications = [] { return std::vector<std::string>{}; };
    dependencies.preferredLanguages = [] { return std::vector<std::string>{"it"}; };
    dependencies.applicationRegistry =
        std::make_shared<FixtureApplicationRegistry>(std::map<std::string, std::vector<std::string>>{});
    return dependencies;
}

struct LayoutCase {
    const char* name;
    bool insideMacRoot;
    TrashFolder::Layout layout;
    const char* itemsFolder;  // relative to the home folder
};

class ScannerTrashLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ScannerTrashLayouts, MovedItemsAreTrashRowsAndTheInventoryEmptiesThem) {
    const LayoutCase& c = GetParam();
    testing::TempDir dir("corvane-scanner-trash");
    std::optional<testing::ScopedMacRoot> macRoot;
    std::string home;
    if (c.insideMacRoot) {
        macRoot.emplace(dir.makeDirectory("mac"));
        home = MacRoot::current().home();
        fs::create_directories(home);
    } else {
        home = dir.makeDirectory("home");
    }
    const std::string missing = dir / "none";
    const ScopedToolOverrides tools({{"/usr/bin/getconf", missing}, {"/usr/bin/xcrun", missing},
                                     {"/usr/bin/mdfind", missing}});
    DiskScanner scanner(scannerDependencies(home));
    const TrashFolder trash = scanner.userTrash();
    ASSERT_EQ(trash.layout(), c.layout);
    ASSERT_EQ(trash.itemsFolder(), PathUtilities::appendingPathComponent(home, c.itemsFolder));

    // Emptying before any trash scan: no engine, nothing touched.
    try {
        scanner.emptyTrash({"trash:0"});
        ADD_FAILURE() << "an emptying without a scan must be refused";
    } catch (const TrashEmptyingError& error) {
        EXPECT_EQ(error.kind(), TrashEmptyingError::Kind::invalidSelection);
    }

    writeFile(home + "/Documents/Preventivo.pdf", 6000);
    writeFile(home + "/Documents/Bozze/nota.txt", 3000);
    ASSERT_EQ(scanner.trash({home + "/Documents/Preventivo.pdf", home + "/Documents/Bozze"}), 2);
    const std::string trashedFile = trash.itemsFolder() + "/Preventivo.pdf";
    const std::string trashedFolder = trash.itemsFolder() + "/Bozze";
    ASSERT_TRUE(exists(trashedFile));
    const std::string record = trash.folder() + "/info/Preventivo.pdf.trashinfo";
    EXPECT_EQ(exists(record), c.layout == TrashFolder::Layout::freedesktop);

    // The cleanup scan's Trash rows are the items, nothing of the Trash's own bookkeeping.
    const CleanupScanResult cleanup = scanner.scanCleanup();
    std::set<std::string> trashRows;
    for (const auto& item : cleanup.items) {
        if (item.category == CleanupCategory::trash) trashRows.insert(item.path);
    }
    EXPECT_EQ(trashRows, (std::set<std::string>{trashedFolder, trashedFile}));

    // The inventory's home source is the same folder.
    const TrashScanReport report = scanner.scanTrash();
    ASSERT_FALSE(report.sources.empty());
    const TrashSource& source = report.sources.front();
    EXPECT_EQ(source.kind, TrashSource::Kind::home);
    EXPECT_EQ(source.path, PathUtilities::canonicalPath(trash.itemsFolder()));
    EXPECT_EQ(source.diagnostic, std::nullopt);
    std::map<std::string, TrashEntry> entries;
    for (const auto& entry : report.entries) {
        if (entry.sourceID == source.id) entries.emplace(entry.name, entry);
    }
    ASSERT_EQ(entries.size(), 2U);
    ASSERT_TRUE(entries.at("Preventivo.pdf").canEmpty) << entries.at("Preventivo.pdf").diagnostic.value_or("");
    ASSERT_TRUE(entries.at("Bozze").canEmpty) << entries.at("Bozze").diagnostic.value_or("");

    // The engine is kept: a second scan gives the same ids and plans for them.
    const auto engine = scanner.stateSnapshot().trash.trashInventoryEngine;
    ASSERT_NE(engine, nullptr);
    const TrashScanReport again = scanner.scanTrash();
    EXPECT_EQ(scanner.stateSnapshot().trash.trashInventoryEngine, engine);
    ASSERT_EQ(again.entries.size(), report.entries.size());
    for (std::size_t i = 0; i < again.entries.size(); ++i) EXPECT_EQ(again.entries[i].id, report.entries[i].id);

    const TrashEmptyingResult emptied = scanner.emptyTrash({entries.at("Preventivo.pdf").id});
    ASSERT_EQ(emptied.outcomes.size(), 1U);
    EXPECT_TRUE(emptied.outcomes[0].completed) << emptied.outcomes[0].error.value_or("");
    EXPECT_FALSE(exists(trashedFile));
    EXPECT_FALSE(exists(record)) << "the desktop's record of a deleted item goes with it";
    EXPECT_TRUE(exists(trashedFolder)) << "only the chosen item is deleted";
    if (c.layout == TrashFolder::Layout::freedesktop) {
        EXPECT_TRUE(exists(trash.folder() + "/info/Bozze.trashinfo"));
    }

    // A plan serves one attempt: the same id again is refused without touching anything.
    EXPECT_THROW(scanner.emptyTrash({entries.at("Preventivo.pdf").id}), TrashEmptyingError);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ScannerTrashLayouts,
    ::testing::Values(LayoutCase{"MacRoot", true, TrashFolder::Layout::macOS, ".Trash"},
                      LayoutCase{"LinuxHost", false, TrashFolder::Layout::freedesktop, ".local/share/Trash/files"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// A stopped scan still answers, but nothing of it may be deleted.
TEST(ScannerTrashInventoryTests, AStoppedScanIsPartialAndPlansNothing) {
    testing::TempDir dir("corvane-scanner-trash");
    const std::string home = dir.makeDirectory("home");
    DiskScanner scanner(scannerDependencies(home));
    writeFile(home + "/old.txt", 100);
    ASSERT_EQ(scanner.trash({home + "/old.txt"}), 1);
    std::stop_source stop;
    stop.request_stop();
    const TrashScanReport report = scanner.scanTrash(stop.get_token());
    EXPECT_TRUE(report.isPartial);
    EXPECT_GE(report.inaccessibleCount, 1);
    for (const auto& entry : report.entries) EXPECT_FALSE(entry.canEmpty) << entry.name;
    ASSERT_NE(scanner.stateSnapshot().trash.trashInventoryEngine, nullptr);
    EXPECT_TRUE(scanner.stateSnapshot().trash.trashInventoryEngine->plannedIDs().empty());
    EXPECT_TRUE(exists(scanner.userTrash().itemsFolder() + "/old.txt"));
}

}  // namespace diskScannerTrashInventoryTests
}  // namespace
}  // namespace corvane
