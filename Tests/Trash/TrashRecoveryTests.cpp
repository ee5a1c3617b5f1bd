// Recovery folders left in a trash folder by an emptying that stopped between two steps, built
// by hand for every state the transaction passes through: the next scan (or the next emptying)
// settles each one by its journals, and only a folder that holds data it cannot place stays.

#include "TrashTestSupport.h"

namespace corvane::trashtest {
namespace {

// Name of the recovery folder these tests plant; it has the same prefix as the one the inventory
// test detects.
constexpr const char* kStage = ".corvane-trash-recovery-8F0C2A4E-1B7D-4C36-9E55-0D2B8A6F4E11";

// Writes a file, making its folders.
void write(const std::string& path, const std::string& contents) {
    // Creates the parent folders, everything up to the last slash, before writing the file.
    EXPECT_TRUE(shell("mkdir -p " + shellQuoted(path.substr(0, path.rfind('/')))));
    testing::writeFileChecked(path, contents);
}

// A recovery folder as the emptying makes it: mode 0700, with its journals.
struct Stage {
    // Held by reference, so a Stage must not outlive the TrashFolder it was made from.
    const TrashFolder& trash;
    std::string path;

    explicit Stage(const TrashFolder& t) : trash(t), path(t / kStage) {
        // No -p here: making the recovery folder fails if it already exists.
        EXPECT_TRUE(shell("mkdir -m 700 " + shellQuoted(path)));
    }
    // Writes transaction.json, recording the trash folder's id and path and the name the item had
    // before it was staged.
    void transaction(const std::string& originalName) const {
        TrashTransactionJournal journal;
        journal.sourceID = trash.root.id;
        journal.rootPath = trash.path;
        journal.originalName = originalName;
        journal.entryID = "trash:0";
        journal.fingerprint = "0";
        write(path + "/transaction.json", encodeJournal(journal));
    }
    // Writes deleting.json naming an object, by its path relative to the payload folder, that the
    // emptying was about to delete.
    void leaf(const std::string& relative) const {
        TrashLeafJournal journal;
        journal.relative = relative;
        journal.parentPath = path + "/payload";
        journal.identity = "0";
        write(path + "/deleting.json", encodeJournal(journal));
    }
    std::string operator/(const std::string& relative) const { return path + "/" + relative; }
};

class TrashRecoveryTest : public TrashScratchTest {};

// Each case leaves one interrupted state plus an untouched "keep". After a single scan, no
// recovery folder may remain and the listing must match exactly.
TEST_F(TrashRecoveryTest, EveryInterruptedStateIsSettledByItsJournal) {
    struct Case {
        std::string name;
        std::function<void(const TrashFolder&, const Stage&)> leave;
        std::string listing;  // of the trash folder once settled
    };
    const Case cases[] = {
        {"folder made, nothing written", [](const TrashFolder&, const Stage&) {}, "keep 1 k\n"},
        {"journal written, item still in place",
         [](const TrashFolder& trash, const Stage& stage) {
             stage.transaction("item");
             trash.put("item/a", "a");
         },
         "item 2\nitem/a 1 a\nkeep 1 k\n"},
        {"item staged",
         [](const TrashFolder&, const Stage& stage) {
             stage.transaction("item");
             write(stage / "payload/a", "a");
             write(stage / "payload/sub/b", "b");
         },
         "item 2\nitem/a 1 a\nitem/sub 2\nitem/sub/b 1 b\nkeep 1 k\n"},
        {"object journalled, not yet moved",
         [](const TrashFolder&, const Stage& stage) {
             stage.transaction("item");
             write(stage / "payload/sub/b", "b");
             stage.leaf("item/sub/b");
         },
         "item 2\nitem/sub 2\nitem/sub/b 1 b\nkeep 1 k\n"},
        {"object being deleted",
         [](const TrashFolder&, const Stage& stage) {
             stage.transaction("item");
             write(stage / "payload/sub/c", "c");
             // A file named "deleting" holds the object being deleted and is restored as
             // item/sub/b beside c.
             write(stage / "deleting", "b");
             stage.leaf("item/sub/b");
         },
         "item 2\nitem/sub 2\nitem/sub/b 1 b\nitem/sub/c 1 c\nkeep 1 k\n"},
        {"the item itself being deleted",
         [](const TrashFolder&, const Stage& stage) {
             stage.transaction("item");
             // Here "deleting" is an empty folder standing for the item itself, which is restored
             // as an empty "item".
             EXPECT_TRUE(shell("mkdir " + shellQuoted(stage / "deleting")));
             stage.leaf("item");
         },
         "item 2\nkeep 1 k\n"},
        {"item deleted, folder not yet removed",
         [](const TrashFolder&, const Stage& stage) { stage.transaction("item"); },
         "keep 1 k\n"},
        {"its name taken again meanwhile",
         [](const TrashFolder& trash, const Stage& stage) {
             stage.transaction("keep");
             // "keep" is taken again, so the staged payload is restored under a free name instead.
             write(stage / "payload", "old");
             (void)trash;
         },
         "keep 1 k\nkeep – * 1 old\n"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TrashFolder trash = t.makeTrash("settle" + std::to_string(run++));
        trash.put("keep", "k");
        const Stage stage(trash);
        c.leave(trash, stage);
        const auto engine = makeEngine({trash});
        const auto report = engine->scan();
        EXPECT_TRUE(trash.recoveryFolders().empty());
        std::string listing = treeListing(trash.path);
        // A free name holds 8 characters of a fresh UUID.
        const auto dash = listing.find("keep – ");
        // "keep – " is 9 bytes, since the en dash takes 3 bytes in UTF-8. So the 8 UUID characters
        // that follow are replaced by "*".
        if (dash != std::string::npos) listing.replace(dash + 9, 8, "*");
        EXPECT_EQ(listing, c.listing);
        ASSERT_EQ(report.sources.size(), 1u);
        EXPECT_EQ(report.sources[0].diagnostic, std::nullopt);
        for (const auto& entry : report.entries) EXPECT_TRUE(entry.canEmpty) << entry.name;
    }
}

TEST_F(TrashRecoveryTest, AFolderThatCannotBePlacedStaysAndBlocks) {
    struct Case {
        std::string name;
        std::function<void(const Stage&)> leave;
    };
    const Case cases[] = {
        {"no journal for the staged item", [](const Stage& stage) { write(stage / "payload", "p"); }},
        {"an unreadable journal",
         [](const Stage& stage) {
             write(stage / "transaction.json", "{not json");
             write(stage / "payload", "p");
         }},
        {"a journal naming a path",
         [](const Stage& stage) {
             stage.transaction("../escape");
             write(stage / "payload", "p");
         }},
        {"something else inside",
         [](const Stage& stage) {
             stage.transaction("item");
             write(stage / "notes.txt", "n");
         }},
        {"open to others", [](const Stage& stage) { ::chmod(stage.path.c_str(), 0755); }},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TrashFolder trash = t.makeTrash("stay" + std::to_string(run++));
        trash.put("keep", "k");
        const Stage stage(trash);
        c.leave(stage);
        // The folder's tree is captured before the scan so the test can prove the scan altered
        // nothing inside it.
        const testing::Tree before = testing::treeOf(stage.path);
        const auto engine = makeEngine({trash});
        const auto report = engine->scan();
        EXPECT_EQ(testing::treeOf(stage.path), before);
        ASSERT_EQ(report.sources.size(), 1u);
        // The stuck recovery folder marks the source recoveryPending and keeps even the unrelated
        // "keep" from being emptied.
        EXPECT_EQ(report.sources[0].diagnostic, TrashDiagnostic::recoveryPending);
        const auto* keep = entryNamed(report, "keep");
        ASSERT_NE(keep, nullptr);
        EXPECT_FALSE(keep->canEmpty);
    }
}

// The recovery folder appears only after the scan, so emptying must settle it itself. It removes
// "old" and restores the payload as "item".
TEST_F(TrashRecoveryTest, AnEmptyingSettlesARecoveryFolderThatAppearedAfterTheScan) {
    const TrashFolder trash = t.makeTrash("late");
    trash.put("old", "o");
    const auto engine = makeEngine({trash});
    const auto report = engine->scan();
    const Stage stage(trash);
    stage.transaction("item");
    write(stage / "payload", "p");
    const auto result = engine->empty({idOf(report, "old")});
    EXPECT_EQ(result.removedCount(), 1);
    EXPECT_TRUE(trash.recoveryFolders().empty());
    EXPECT_EQ(treeListing(trash.path), "item 1 p\n");
}

}  // namespace
}  // namespace corvane::trashtest
