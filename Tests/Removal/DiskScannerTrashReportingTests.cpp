// The move to the Trash that reports what it moved: a caller tells a moved item from one that
// was already gone, and a failure leaves the items moved before it in the Trash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Corvane/Scanner/DiskScanner.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(DiskScannerTrashReporting, ReportsThePathsMovedAsGivenAndSkipsWhatIsGone) {
    testing::TempDir dir("corvane-trash-reporting");
    testing::ScopedMacRoot macRoot(dir.makeDirectory("mac"));
    const std::string home = MacRoot::current().home();
    fs::create_directories(home + "/.Trash");
    fs::create_directories(home + "/Movies");
    std::ofstream(home + "/Movies/a.mov") << "a";
    std::ofstream(home + "/Movies/c.mov") << "c";
    DiskScanner scanner;

    const std::string spelledOtherwise = home + "/Movies/./c.mov";
    const auto moved = scanner.trashReportingMoved({home + "/Movies/a.mov", home + "/Movies/b.mov", spelledOtherwise});
    EXPECT_EQ(moved, (std::vector<std::string>{home + "/Movies/a.mov", spelledOtherwise}));
    EXPECT_EQ(testing::readFile(home + "/.Trash/a.mov"), "a");
    EXPECT_EQ(testing::readFile(home + "/.Trash/c.mov"), "c");

    // A relative path is refused before anything after it moves.
    std::ofstream(home + "/Movies/d.mov") << "d";
    EXPECT_THROW(scanner.trashReportingMoved({"Movies/x.mov", home + "/Movies/d.mov"}), Error);
    EXPECT_TRUE(fs::exists(home + "/Movies/d.mov"));
}

}  // namespace
}  // namespace corvane
