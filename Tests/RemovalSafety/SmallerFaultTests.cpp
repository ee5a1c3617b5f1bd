// A Trash item the administrator's deletion only partly removes, and names the cleanup scan and
// the trash inventory must treat alike.

#include "SafetyMac.h"

#include <filesystem>

#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Scanner/TrashInventoryEngine.h"
#include "Corvane/Shared/L10n.h"
#include "Support/FakeOsascript.h"

namespace corvane::safetytest {
namespace {

namespace fs = std::filesystem;

class SmallerFaultTest : public SafetyMac {};

TEST_F(SmallerFaultTest, APartlyDeletedTrashItemReportsWhatWentAndWhatRemains) {
    if (!scratch.canSetImmutable()) GTEST_SKIP() << "needs root and a file system that takes chattr +i (an immutable file)";
    L10n::setPreferredLanguagesOverride({"it"});
    testing::FakeOsascript osascript(toolsDir / "osascript", toolsDir / "sandbox");
    std::map<std::string, std::string> table = osascript.toolOverrides();
    table["/usr/bin/getconf"] = toolsDir / "getconf";
    table["/usr/bin/xcrun"] = toolsDir / "none";
    table["/usr/bin/mdfind"] = toolsDir / "none";
    // The fixture's overrides are dropped before the new table, which also routes osascript to the
    // fake, takes their place.
    tools.reset();
    tools.emplace(table);

    const std::string item = home(".Trash/Folder");
    for (const char* name : {"1", "2", "3", "4", "5"}) write(item + "/" + name, name);
    write(item + "/locked", "l");
    const CleanupScanResult result = scan();
    ASSERT_EQ(removable(result), std::vector<std::string>{item});
    // The file is locked only after the scan, so the scan still offers the folder as removable.
    // The flag is cleared straight after the removal so the scratch disk can be cleaned.
    ASSERT_TRUE(shell("chattr +i " + shellQuoted(item + "/locked")));
    const auto failure = remove({item});
    shell("chattr -i " + shellQuoted(item + "/locked"));
    L10n::clearPreferredLanguagesOverride();

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(osascript.scripts().size(), 1u) << "the administrator was asked once";
    EXPECT_EQ(failure->failedPath(), item);
    // The folder counts as changed, because part of it went. It is not completed, because it is
    // still there.
    EXPECT_EQ(failure->partialResult().changedPaths, std::vector<std::string>{item});
    EXPECT_TRUE(failure->partialResult().completedPaths.empty());
    // How much went is data beside the cause, which stays the administrator step's own failure.
    EXPECT_EQ(failure->partialResult().partlyDeleted, (std::vector<CleanupPartialDeletion>{{item, 5, 2}}));
    const std::string& description = failure->underlyingError().description();
    EXPECT_NE(description.find("Non è stato possibile eliminare l’elemento dal Cestino."), std::string::npos)
        << description;
    // Only the immutable file survived inside the folder.
    EXPECT_EQ(testing::namesIn(item), std::vector<std::string>{"locked"});
}

// A Trash item deleted in part before the administrator was asked, and the prompt dismissed or the
// authorisation refused: the row is changed in part, with its counts, and the cause keeps its kind
// (a dismissal is no stop, a refusal no failure), so the screen can say what was done and why.
TEST_F(SmallerFaultTest, APartlyDeletedTrashItemKeepsTheKindOfThePromptsAnswer) {
    if (!scratch.canSetImmutable()) GTEST_SKIP() << "needs root and a file system that takes chattr +i (an immutable file)";
    testing::FakeOsascript osascript(toolsDir / "osascript", toolsDir / "sandbox");
    std::map<std::string, std::string> table = osascript.toolOverrides();
    table["/usr/bin/getconf"] = toolsDir / "getconf";
    table["/usr/bin/xcrun"] = toolsDir / "none";
    table["/usr/bin/mdfind"] = toolsDir / "none";
    tools.reset();
    tools.emplace(table);

    // Each case pairs how the fake prompt answers with a test that the failure's underlying error
    // is of the matching kind.
    struct Case {
        const char* name;
        std::function<void()> answer;
        std::function<bool(const Error&)> cause;
    };
    const Case cases[] = {
        {"the prompt dismissed", [&] { osascript.setCancelling(true); },
         [](const Error& error) { return error.is(kCocoaErrorDomain, CocoaCode::userCancelled); }},
        {"the authorisation refused", [&] { osascript.setRefusing(true); },
         [](const Error& error) { return dynamic_cast<const AdministratorPrompt::Refused*>(&error) != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both flags are reset because the previous case left one of them set.
        osascript.setCancelling(false);
        osascript.setRefusing(false);
        c.answer();
        const std::string item = home(".Trash/Folder");
        for (const char* name : {"1", "2", "3"}) write(item + "/" + name, name);
        write(item + "/locked", "l");
        const CleanupScanResult result = scan();
        ASSERT_EQ(removable(result), std::vector<std::string>{item});
        ASSERT_TRUE(shell("chattr +i " + shellQuoted(item + "/locked")));
        const auto failure = remove({item});
        shell("chattr -i " + shellQuoted(item + "/locked"));
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(c.cause(failure->underlyingError()))
            << failure->underlyingError().domain() << " " << failure->underlyingError().code();
        // Three files went, and the locked file and its folder remain.
        EXPECT_EQ(failure->partialResult().partlyDeleted, (std::vector<CleanupPartialDeletion>{{item, 3, 2}}));
        EXPECT_EQ(failure->partialResult().changedPaths, std::vector<std::string>{item});
        // The single item was tried, so no path is left untried.
        EXPECT_TRUE(failure->partialResult().notTriedPaths.empty());
        EXPECT_EQ(testing::namesIn(item), std::vector<std::string>{"locked"});
        fs::remove_all(item);
    }
}

TEST_F(SmallerFaultTest, ANameHoldingALineFeedIsAnOrdinaryName) {
    const std::string trashed = write(home(".Trash/two\nlines.txt"), std::string(6000, 't'));
    const std::string log = write(home("Library/Logs/line\nbreak.log"), std::string(5000, 'l'));
    const CleanupScanResult result = scan();
    std::map<std::string, CleanupItem> rows;
    for (const auto& row : result.items) rows.emplace(row.path, row);
    for (const auto& path : {trashed, log}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(rows.count(path), 1u);
        EXPECT_EQ(rows.at(path).measurementState, DiskMeasurementState::complete);
        EXPECT_GE(rows.at(path).size, 4096);
        EXPECT_TRUE(rows.at(path).isRemovable);
    }
    EXPECT_EQ(result.inaccessiblePaths, 0);
    // Both rows are removed with no failure. The Trash item is deleted outright, while the log is
    // moved into the Trash under its own name.
    EXPECT_FALSE(remove({trashed, log}).has_value());
    EXPECT_FALSE(fs::exists(trashed));
    EXPECT_TRUE(fs::exists(home(".Trash/line\nbreak.log")));

    // The trash inventory empties such an item as well.
    const TrashScanReport report = scanner->scanTrash();
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].name, "line\nbreak.log");
    EXPECT_TRUE(report.entries[0].canEmpty);
}

}  // namespace
}  // namespace corvane::safetytest
