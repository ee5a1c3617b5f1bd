// The move of reviewed rows: each row moves only where its scan anchored it, a row already gone
// is reported gone, and a row without an anchor, or that changed, is refused while the others
// still move.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(DiskScannerTrashReporting, MovesAnchoredRowsReportsTheGoneAndRefusesTheRestByName) {
    testing::TempDir dir("corvane-trash-reporting");
    testing::ScopedMacRoot macRoot(dir.makeDirectory("mac"));
    const std::string home = MacRoot::current().home();
    fs::create_directories(home + "/.Trash");
    fs::create_directories(home + "/Movies");
    for (const char* name : {"a.mov", "b.mov", "c.mov", "d.mov"}) std::ofstream(home + "/Movies/" + name) << name;
    const auto reviewed = [&](const std::string& name) {
        const std::string path = home + "/Movies/" + name;
        return ReviewedItem{path, RemovalAnchors::make(MacRoot::current(), path)};
    };
    std::vector<ReviewedItem> items{reviewed("a.mov"), reviewed("b.mov"), reviewed("c.mov"), reviewed("d.mov"),
                                    {home + "/Movies/e.mov", std::nullopt}};
    items[2].path = home + "/Movies/./c.mov";  // spelled otherwise: reported as given
    fs::remove(home + "/Movies/b.mov");
    fs::remove(home + "/Movies/d.mov");
    std::ofstream(home + "/Movies/d.mov") << "another d";  // replaced since the scan
    std::ofstream(home + "/Movies/e.mov") << "never scanned";

    DiskScanner scanner;
    const ReviewedRemovalResult result = scanner.trashReportingMoved(items);
    EXPECT_EQ(result.moved, (std::vector<std::string>{home + "/Movies/a.mov", home + "/Movies/./c.mov"}));
    EXPECT_EQ(result.gone, std::vector<std::string>{home + "/Movies/b.mov"});
    ASSERT_EQ(result.refused.size(), 2u);
    EXPECT_EQ(result.refused[0].path, home + "/Movies/d.mov");
    EXPECT_TRUE(result.refused[0].reason->is(RemovalAnchors::errorDomain,
                                              1 + static_cast<int>(RemovalAnchors::Change::itemReplaced)));
    EXPECT_EQ(result.refused[1].path, home + "/Movies/e.mov");
    EXPECT_TRUE(result.refused[1].reason->is(RemovalAnchors::errorDomain,
                                              1 + static_cast<int>(RemovalAnchors::Change::notScanned)));
    EXPECT_EQ(testing::readFile(home + "/.Trash/a.mov"), "a.mov");
    EXPECT_EQ(testing::readFile(home + "/.Trash/c.mov"), "c.mov");
    EXPECT_EQ(testing::readFile(home + "/Movies/d.mov"), "another d");
    EXPECT_EQ(testing::readFile(home + "/Movies/e.mov"), "never scanned");

    // A relative path is refused, and the rows after it still move.
    const ReviewedItem relative{"Movies/d.mov", RemovalAnchors::make(MacRoot::current(), home + "/Movies/d.mov")};
    const ReviewedRemovalResult second = scanner.trashReportingMoved({relative, reviewed("d.mov")});
    ASSERT_EQ(second.refused.size(), 1u);
    EXPECT_EQ(second.refused[0].path, "Movies/d.mov");
    EXPECT_EQ(second.moved, std::vector<std::string>{home + "/Movies/d.mov"});
}

}  // namespace
}  // namespace corvane
