/*
 * Tests the trash inventory engine by building trash folders on scratch volumes, scanning them,
 * and checking the report. A report lists only the top-level items of each folder. Each item has a
 * stable id, a per-scan token, an allocated size, a measurement state and an optional diagnostic,
 * and the report also gives per-source totals. In every case checked here, an item with a
 * diagnostic cannot be emptied and is left out of plannedIDs. Some file flags are injected through
 * a path-keyed overlay, some checks fork to run as another user, and root-only cases skip
 * themselves. The last two tests cover root discovery and mountinfo parsing, with no scan.
 */
#include "TrashTestSupport.h"

#include <unistd.h>
#include <pwd.h>
#include <sys/statfs.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Shared/UUID.h"
#include "Support/ForkedRun.h"

namespace corvane::trashtest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace trashInventoryTests {

using testing::ForkedIdentity;
using testing::runForked;
using testing::writeString;

class TrashInventoryTests : public TrashScratchTest {};

// Two back-to-back scans of an unchanged folder must give equal ids but distinct tokens, so the id
// is derived from the item while the token is drawn fresh each scan.
TEST_F(TrashInventoryTests, UnchangedItemsKeepTheirIdsWithFreshTokens) {
    const auto trash = t.makeTrash("vol");
    trash.put("doc.txt", std::string(10000, 'd'));
    trash.put("folder/a.txt", "a");
    trash.put("folder/sub/b.txt", std::string(5000, 'b'));
    // The symlink's target lies outside the trash folder; the link is still reported as a plain
    // non-directory item that can be emptied.
    ASSERT_EQ(::symlink("/etc/hostname", (trash / "link").c_str()), 0);
    const auto engine = makeEngine({trash});

    const auto first = engine->scan();
    const auto second = engine->scan();
    // Only the three top-level names appear, in name order; the files inside "folder" fold into
    // its entry rather than being listed.
    ASSERT_EQ(first.entries.size(), 3u);
    EXPECT_EQ(first.entries[0].name, "doc.txt");
    EXPECT_EQ(first.entries[1].name, "folder");
    EXPECT_EQ(first.entries[2].name, "link");
    for (std::size_t i = 0; i < first.entries.size(); ++i) {
        const auto& a = first.entries[i];
        const auto& b = second.entries[i];
        EXPECT_EQ(a.id, b.id);
        // The id is the six-character prefix "trash:" followed by 64 more characters, 70 in all.
        EXPECT_EQ(a.id.size(), 6u + 64u);
        EXPECT_EQ(a.id.rfind("trash:", 0), 0u);
        EXPECT_NE(a.token, b.token);
        EXPECT_TRUE(isUUIDString(a.token));
        EXPECT_TRUE(a.canEmpty) << a.name;
        EXPECT_EQ(a.diagnostic, std::nullopt) << a.name;
        EXPECT_EQ(a.measurementState, DiskMeasurementState::complete);
        EXPECT_EQ(a.path, trash / a.name);
        EXPECT_EQ(a.sourceID, trash.root.id);
    }
    EXPECT_FALSE(first.entries[0].isDirectory);
    EXPECT_TRUE(first.entries[1].isDirectory);
    EXPECT_FALSE(first.entries[2].isDirectory);
    // A folder's size adds the allocated blocks of the folder and subfolder themselves, not just
    // those of its files.
    const std::int64_t folderBytes = allocatedBytes(trash / "folder") + allocatedBytes(trash / "folder/a.txt") +
                                     allocatedBytes(trash / "folder/sub") + allocatedBytes(trash / "folder/sub/b.txt");
    EXPECT_EQ(first.entries[1].size, folderBytes);
    EXPECT_EQ(first.entries[0].size, allocatedBytes(trash / "doc.txt"));

    ASSERT_EQ(first.sources.size(), 1u);
    const auto& source = first.sources[0];
    EXPECT_EQ(source.path, trash.path);
    EXPECT_EQ(source.entryCount, 3);
    EXPECT_TRUE(source.canEmpty);
    EXPECT_EQ(source.diagnostic, std::nullopt);
    EXPECT_EQ(source.measurementState, DiskMeasurementState::complete);
    // The source total is the sum of its entries' sizes, the symlink's included.
    EXPECT_EQ(source.size, folderBytes + first.entries[0].size + first.entries[2].size);
    EXPECT_FALSE(first.isPartial);
    EXPECT_EQ(first.inaccessibleCount, 0);
    // All three items are free of diagnostics, so all three ids are planned for emptying.
    EXPECT_EQ(engine->plannedIDs().size(), 3u);

    // Touching one file deep inside an item changes that item's id only; renaming an item too.
    trash.put("folder/sub/b.txt", std::string(5000, 'c'));
    ASSERT_EQ(::rename((trash / "doc.txt").c_str(), (trash / "doc2.txt").c_str()), 0);
    const auto third = engine->scan();
    EXPECT_NE(idOf(third, "folder"), idOf(first, "folder"));
    EXPECT_EQ(idOf(third, "link"), idOf(first, "link"));
    EXPECT_NE(idOf(third, "doc2.txt"), idOf(first, "doc.txt"));
}

// One item setup plus the diagnostic and measurement state the scan must report for it.
struct DiagnosticCase {
    std::string label;
    std::function<void(const TrashFolder&)> build;  // makes the item "item"
    std::optional<std::string> diagnostic;
    DiskMeasurementState state;
    // Cases that need chattr are skipped when the scratch disk cannot set immutable or append-only
    // flags.
    bool needsImmutable = false;
    // Returns extra flag bits for a path, for flags the scratch file system cannot carry itself; 0
    // adds none.
    std::function<std::uint32_t(const std::string& path)> overlay;  // flags by path
};

TEST_F(TrashInventoryTests, ItemDiagnostics) {
    // Three of these 255-byte names plus "item" bring the relative path to the 1023/1024-byte edge
    // used below.
    const std::string longName(255, 'n');
    const std::vector<DiagnosticCase> cases = {
        {"plain", [](const TrashFolder& f) { f.put("item/a", "a"); }, std::nullopt, DiskMeasurementState::complete},
        {"hard link",
         [](const TrashFolder& f) {
             f.put("item/a", "a");
             // The second link sits in the volume root, outside the trash folder, so the item
             // holds a file that is also reachable from elsewhere.
             ASSERT_EQ(::link((f / "item/a").c_str(), (f.volume + "/outside").c_str()), 0);
         },
         TrashDiagnostic::hardLinkedEntry, DiskMeasurementState::complete},
        {"immutable",
         [](const TrashFolder& f) { f.put("item/a", "a");
             shell("chattr +i " + shellQuoted(f / "item/a")); },
         TrashDiagnostic::protectedEntry, DiskMeasurementState::complete, true},
        {"append only",
         [](const TrashFolder& f) { f.put("item/a", "a");
             shell("chattr +a " + shellQuoted(f / "item/a")); },
         TrashDiagnostic::protectedEntry, DiskMeasurementState::complete, true},
        {"fifo",
         [](const TrashFolder& f) {
             f.folder("item");
             // A named pipe inside the item is enough to mark the whole item unsupported.
             ASSERT_EQ(::mkfifo((f / "item/pipe").c_str(), 0600), 0);
         },
         TrashDiagnostic::unsupportedEntry, DiskMeasurementState::complete},
        {"restricted", [](const TrashFolder& f) { f.put("item/a", "a"); }, TrashDiagnostic::protectedEntry,
         DiskMeasurementState::complete, false,
         [](const std::string& path) { return path.ends_with("/item/a") ? MacFileFlag::SF_RESTRICTED : 0u; }},
        {"dataless after bytes",
         [](const TrashFolder& f) {
             f.put("item/a", "a");
             // Only b is flagged dataless, so a is measured before it and the item ends up partial
             // rather than unavailable.
             f.put("item/b", "b");
         },
         TrashDiagnostic::cloudOnlyEntry, DiskMeasurementState::partial, false,
         [](const std::string& path) { return path.ends_with("/item/b") ? MacFileFlag::SF_DATALESS : 0u; }},
        {"dataless item", [](const TrashFolder& f) { f.put("item", "a"); }, TrashDiagnostic::cloudOnlyEntry,
         DiskMeasurementState::unavailable, false,
         [](const std::string& path) { return path.ends_with("/item") ? MacFileFlag::SF_DATALESS : 0u; }},
        {"file acl",
         [](const TrashFolder& f) { f.put("item/a", "a");
             shell("setfacl -m u:nobody:r " + shellQuoted(f / "item/a")); },
         TrashDiagnostic::permissionRequired, DiskMeasurementState::complete},
        {"folder default acl",
         [](const TrashFolder& f) { f.folder("item/sub");
             shell("setfacl -d -m u:nobody:r " + shellQuoted(f / "item/sub")); },
         TrashDiagnostic::permissionRequired, DiskMeasurementState::complete},
        {"depth 127",
         [](const TrashFolder& f) {
             std::string path = "item";
             // 127 nested "d" folders below "item" are accepted; one more level in the next case
             // reports scanLimit.
             for (int i = 0; i < 127; ++i) path += "/d";
             f.folder(path);
         },
         std::nullopt, DiskMeasurementState::complete},
        {"depth 128",
         [](const TrashFolder& f) {
             std::string path = "item";
             for (int i = 0; i < 128; ++i) path += "/d";
             f.folder(path);
         },
         TrashDiagnostic::scanLimit, DiskMeasurementState::partial},
        {"relative path of 1023 bytes",  // "item" + 3 × (1 + 255) + "/" + 250
         [&](const TrashFolder& f) {
             // Trace of the length: 4 for "item", then 3 × (1 + 255) = 768, then 1 for "/" and 250
             // for the name, which gives 1023 bytes and passes. With 251 in the next case it
             // reaches 1024 and hits scanLimit.
             f.put("item/" + longName + "/" + longName + "/" + longName + "/" + std::string(250, 'x'), "x");
         },
         std::nullopt, DiskMeasurementState::complete},
        {"relative path of 1024 bytes",
         [&](const TrashFolder& f) {
             f.put("item/" + longName + "/" + longName + "/" + longName + "/" + std::string(251, 'x'), "x");
         },
         TrashDiagnostic::scanLimit, DiskMeasurementState::partial},
    };
    int index = 0;
    for (const auto& c : cases) {
        // The skip comes before index++, so volume names stay consecutive across the cases that
        // actually run.
        if (c.needsImmutable && !t.disk().canSetImmutable()) continue;
        SCOPED_TRACE(c.label);
        // Each case gets its own volume and trash folder, so what one case leaves behind cannot
        // affect the next.
        const auto trash = t.makeTrash("vol" + std::to_string(index++));
        c.build(trash);
        std::optional<FlagOverlay> overlay;
        if (c.overlay) {
            // The overlay ignores its two numeric arguments and answers by path only. It is
            // declared inside the loop body, so it lives through this case's scan and is destroyed
            // before the next case, while c, captured by reference, outlives it.
            overlay.emplace([&](std::uint64_t, std::uint64_t, const std::string& path) { return c.overlay(path); });
        }
        const auto engine = makeEngine({trash});
        const auto report = engine->scan();
        const auto* entry = entryNamed(report, "item");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->diagnostic, c.diagnostic);
        EXPECT_EQ(entry->measurementState, c.state);
        // A single diagnostic on the only item also blocks the whole source and empties the plan.
        EXPECT_EQ(entry->canEmpty, !c.diagnostic.has_value());
        EXPECT_EQ(engine->plannedIDs().size(), c.diagnostic ? 0u : 1u);
        const bool complete = c.state == DiskMeasurementState::complete;
        // Any measurement short of complete marks the report partial and counts exactly one
        // inaccessible item.
        EXPECT_EQ(report.isPartial, !complete);
        EXPECT_EQ(report.inaccessibleCount, complete ? 0 : 1);
        EXPECT_EQ(report.sources.at(0).canEmpty, !c.diagnostic.has_value());
        if (c.label == "hard link") {
            // The linked file's blocks still count in the item's size.
            EXPECT_EQ(entry->size, allocatedBytes(trash / "item") + allocatedBytes(trash / "item/a"));
        }
        // When the item itself is dataless nothing can be measured, so its size stays 0.
        if (c.state == DiskMeasurementState::unavailable) {
            EXPECT_EQ(entry->size, 0);
        }
    }
}

TEST_F(TrashInventoryTests, RecoveryFolderBlocksItsTrashFolder) {
    const auto blocked = t.makeTrash("blocked");
    blocked.put("a.txt", "a");
    blocked.put("b/c.txt", "c");
    // A recovery folder holding a transaction journal blocks every item in its trash folder:
    // a.txt, b and the recovery folder itself.
    blocked.put(".corvane-trash-recovery-0E0B3D5B-6F11-4C5B-9E1A-2B7C9F2F5D11/transaction.json", "{}");
    const auto open = t.makeTrash("open");
    open.put("a.txt", "a");
    const auto engine = makeEngine({blocked, open});
    const auto report = engine->scan();
    int blockedEntries = 0;
    for (const auto& entry : report.entries) {
        if (entry.sourceID != blocked.root.id) continue;
        ++blockedEntries;
        EXPECT_EQ(entry.diagnostic, TrashDiagnostic::recoveryPending) << entry.name;
        EXPECT_FALSE(entry.canEmpty) << entry.name;
        EXPECT_EQ(entry.measurementState, DiskMeasurementState::complete);
    }
    EXPECT_EQ(blockedEntries, 3);  // the recovery folder itself included
    EXPECT_EQ(sourceWithID(report, blocked.root.id)->diagnostic, TrashDiagnostic::recoveryPending);
    EXPECT_FALSE(sourceWithID(report, blocked.root.id)->canEmpty);
    // The second trash folder has no recovery folder and is unaffected, so its single item is the
    // only planned id.
    EXPECT_TRUE(entryNamed(report, "a.txt", open.root.id)->canEmpty);
    EXPECT_EQ(engine->plannedIDs().size(), 1u);
    EXPECT_FALSE(report.isPartial);
}

TEST_F(TrashInventoryTests, MissingEmptyAndForeignTrashFolders) {
    // Giving a folder to another user with chown needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    const auto missing = t.makeTrash("missing", ".Trashes/0", TrashSource::Kind::volume);
    // The volume-kind folder is deleted after creation; a missing trash folder reads as complete
    // and empty with no diagnostic.
    ASSERT_TRUE(shell("rm -rf " + shellQuoted(missing.volume + "/.Trashes")));
    const auto empty = t.makeTrash("empty");
    const auto foreign = t.makeTrash("foreign");
    foreign.put("a.txt", "a");
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::chown(foreign.path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);

    const auto report = makeEngine({missing, empty, foreign})->scan();
    ASSERT_EQ(report.sources.size(), 3u);
    const auto& absent = report.sources[0];
    EXPECT_EQ(absent.entryCount, 0);
    EXPECT_EQ(absent.size, 0);
    EXPECT_EQ(absent.measurementState, DiskMeasurementState::complete);
    EXPECT_EQ(absent.diagnostic, std::nullopt);
    EXPECT_EQ(absent.kind, TrashSource::Kind::volume);
    const auto& none = report.sources[1];
    EXPECT_EQ(none.entryCount, 0);
    EXPECT_EQ(none.measurementState, DiskMeasurementState::complete);
    // An existing but empty folder has nothing to empty, yet it carries no diagnostic either.
    EXPECT_FALSE(none.canEmpty);
    EXPECT_EQ(none.diagnostic, std::nullopt);
    const auto& other = report.sources[2];
    EXPECT_EQ(other.entryCount, 0);
    // A folder owned by another user is not listed at all. It reports permissionRequired with no
    // measurement, is counted once as inaccessible, and makes the report partial.
    EXPECT_EQ(other.diagnostic, TrashDiagnostic::permissionRequired);
    EXPECT_EQ(other.measurementState, DiskMeasurementState::unavailable);
    EXPECT_TRUE(report.entries.empty());
    EXPECT_EQ(report.inaccessibleCount, 1);
    EXPECT_TRUE(report.isPartial);
}

TEST_F(TrashInventoryTests, UnsafeTrashFolderIsMeasuredButNotEmptied) {
    // Each case spoils the trash folder's own permissions or flags in one way.
    struct Case {
        std::string label;
        std::function<void(const TrashFolder&)> spoil;
        bool needsImmutable = false;
    };
    const std::vector<Case> cases = {
        {"group writable", [](const TrashFolder& f) { ::chmod(f.path.c_str(), 0770); }},
        {"other writable", [](const TrashFolder& f) { ::chmod(f.path.c_str(), 0703); }},
        {"access list", [](const TrashFolder& f) { shell("setfacl -m u:nobody:rwx " + shellQuoted(f.path)); }},
        {"append-only flag", [](const TrashFolder& f) { shell("chattr +a " + shellQuoted(f.path)); }, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        if (c.needsImmutable && !t.disk().canSetImmutable()) continue;
        SCOPED_TRACE(c.label);
        const auto trash = t.makeTrash("unsafe" + std::to_string(index++));
        trash.put("a.txt", std::string(8192, 'a'));
        c.spoil(trash);
        const auto engine = makeEngine({trash});
        const auto report = engine->scan();
        ASSERT_EQ(report.entries.size(), 1u);
        EXPECT_EQ(report.entries[0].diagnostic, TrashDiagnostic::permissionRequired);
        EXPECT_FALSE(report.entries[0].canEmpty);
        // The item is still measured in full; only emptying is refused.
        EXPECT_EQ(report.entries[0].size, allocatedBytes(trash / "a.txt"));
        EXPECT_EQ(report.sources[0].diagnostic, TrashDiagnostic::permissionRequired);
        EXPECT_EQ(report.sources[0].measurementState, DiskMeasurementState::complete);
        EXPECT_TRUE(engine->plannedIDs().empty());
        // An append-only folder refuses removal of its entries, so the flag is cleared after each
        // case. Errors are discarded because most cases never set it.
        shell("chattr -a " + shellQuoted(trash.path) + " >/dev/null 2>&1");
    }
}

TEST_F(TrashInventoryTests, SharedObjectsCountOncePerFolder) {
    const auto trash = t.makeTrash("vol");
    trash.put("one/shared", std::string(40000, 's'));
    trash.folder("two");
    // A hard link puts the same 40000-byte file in both items.
    ASSERT_EQ(::link((trash / "one/shared").c_str(), (trash / "two/shared").c_str()), 0);
    const auto report = makeEngine({trash})->scan();
    const auto shared = allocatedBytes(trash / "one/shared");
    const auto* one = entryNamed(report, "one");
    const auto* two = entryNamed(report, "two");
    ASSERT_TRUE(one && two);
    // Each item charges the shared blocks once, but the source total charges them once overall
    // rather than once per item.
    EXPECT_EQ(one->size, allocatedBytes(trash / "one") + shared);
    EXPECT_EQ(two->size, allocatedBytes(trash / "two") + shared);
    EXPECT_EQ(one->diagnostic, TrashDiagnostic::hardLinkedEntry);
    EXPECT_EQ(report.sources[0].size, allocatedBytes(trash / "one") + allocatedBytes(trash / "two") + shared);
}

TEST_F(TrashInventoryTests, BudgetIsSharedByAllRoots) {
    const auto first = t.makeTrash("first");
    for (int i = 0; i < 5; ++i) first.put("item" + std::to_string(i) + "/f", "x");
    const auto second = t.makeTrash("second");
    second.put("late", "x");
    // Root listing (8 reads) + item0 (folder, 4 reads, file) = 14 steps; item1 runs out.
    const auto engine = makeEngine({first, second}, {}, {}, 16);
    const auto report = engine->scan();
    EXPECT_TRUE(report.isPartial);
    EXPECT_EQ(report.entries.size(), 5u);
    EXPECT_TRUE(entryNamed(report, "item0")->canEmpty);
    for (const char* name : {"item1", "item2", "item3", "item4"}) {
        const auto* entry = entryNamed(report, name);
        EXPECT_EQ(entry->diagnostic, TrashDiagnostic::scanLimit) << name;
        EXPECT_FALSE(entry->canEmpty);
    }
    // item4 is never reached, so it has no size and its state is unavailable.
    EXPECT_EQ(entryNamed(report, "item4")->size, 0);
    EXPECT_EQ(entryNamed(report, "item4")->measurementState, DiskMeasurementState::unavailable);
    EXPECT_EQ(sourceWithID(report, first.root.id)->measurementState, DiskMeasurementState::partial);
    EXPECT_EQ(sourceWithID(report, second.root.id)->diagnostic, TrashDiagnostic::scanLimit);
    EXPECT_EQ(sourceWithID(report, second.root.id)->entryCount, 0);
    // Four cut-off items plus the unlisted second root make 5 inaccessible.
    EXPECT_EQ(report.inaccessibleCount, 4 + 1);
    EXPECT_EQ(engine->plannedIDs().size(), 1u);
}

TEST_F(TrashInventoryTests, CancelledScanStillReports) {
    const auto trash = t.makeTrash("vol");
    trash.put("a", "a");
    std::stop_source stop;
    // The stop is requested before the scan starts; the scan still returns a report, with the
    // source marked permissionRequired and the report partial.
    stop.request_stop();
    const auto report = makeEngine({trash})->scan(stop.get_token());
    ASSERT_EQ(report.sources.size(), 1u);
    EXPECT_EQ(report.sources[0].diagnostic, TrashDiagnostic::permissionRequired);
    EXPECT_TRUE(report.isPartial);
}

TEST_F(TrashInventoryTests, ItemsTheUserCannotChangeAreNotEmptied) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root to act as another user";
    const auto trash = t.makeTrash("vol");
    trash.put("locked/inside", "x");
    trash.put("free/inside", "x");
    ASSERT_TRUE(shell("chown -R nobody " + shellQuoted(trash.path)));
    // Mode 0500 makes "locked" unwritable for its owner, so its entry cannot be removed even
    // though nobody owns it.
    ASSERT_EQ(::chmod((trash / "locked").c_str(), 0500), 0);  // not writable: its file cannot go
    const auto result = runForked(
        [&](int out) {
            // The child runs as nobody, so geteuid() here yields that user's id and the scan sees
            // the folder as its owner would.
            TrashInventoryEngine engine(std::vector<TrashRootSpecification>{trash.root}, ::geteuid());
            const auto report = engine.scan();
            for (const auto& entry : report.entries) {
                // One "name=diagnostic:canEmpty" line per entry goes back to the parent through
                // the pipe.
                writeString(out, entry.name + "=" + entry.diagnostic.value_or("none") + ":" +
                                     (entry.canEmpty ? "yes" : "no") + "\n");
            }
        },
        ForkedIdentity{nobody->pw_uid, nobody->pw_gid});
    ASSERT_TRUE(result.exited) << result.output;
    // Entries come out in name order; "trashPermissionRequired" is the diagnostic string of the
    // locked item.
    EXPECT_EQ(result.output, "free=none:yes\nlocked=trashPermissionRequired:no\n");
}

TEST(TrashRootDiscoveryTests, HomeFirstThenSuitableVolumes) {
    // A scratch directory acts as the system root, with "tester" as the user whose home holds the
    // home trash.
    testing::TempDir mac("corvane-mac");
    const MacRoot root(mac.path(), "tester");
    mac.makeDirectory("Users/tester");
    for (const char* name : {"Good", "ReadOnly", "Unknown", "Network", "Hidden", "Fat", "Missing"}) {
        mac.makeDirectory(std::string("Volumes/") + name);
    }
    mac.makeDirectory("Elsewhere/Disk");
    ::rmdir((mac / "Volumes/Missing").c_str());
    const auto volume = [&](const std::string& path, const std::string& type, bool local, bool browsable,
                            std::optional<bool> readOnly, std::optional<std::string> name,
                            std::optional<std::string> uuid) {
        TrashMountedVolume v;
        v.path = path;
        v.fileSystemType = type;
        v.isLocal = local;
        v.isBrowsable = browsable;
        v.isReadOnly = readOnly;
        v.name = std::move(name);
        v.uuid = std::move(uuid);
        return v;
    };
    // Only the home root, Good and Fat survive. Good's duplicate mount adds no second root, and
    // each other entry carries a trait the kept ones lack: read-only or unknown read-only state,
    // not local, not browsable, a removed folder, a path outside Volumes, or a tmpfs mount.
    const std::vector<TrashMountedVolume> volumes = {
        volume("/", "ext4", true, true, false, std::nullopt, "ROOT-UUID"),
        volume(mac / "Volumes/Good", "ext4", true, true, false, "Good Disk", "GOOD-UUID"),
        volume(mac / "Volumes/Good", "ext4", true, true, false, "Good Disk", "GOOD-UUID"),  // mounted twice
        volume(mac / "Volumes/ReadOnly", "ext4", true, true, true, std::nullopt, std::nullopt),
        volume(mac / "Volumes/Unknown", "ext4", true, true, std::nullopt, std::nullopt, std::nullopt),
        volume(mac / "Volumes/Network", "nfs4", false, true, false, std::nullopt, std::nullopt),
        volume(mac / "Volumes/Hidden", "ext4", true, false, false, std::nullopt, std::nullopt),
        volume(mac / "Volumes/Fat", "vfat", true, true, false, std::nullopt, std::nullopt),
        volume(mac / "Volumes/Missing", "ext4", true, true, false, std::nullopt, std::nullopt),
        volume(mac / "Elsewhere/Disk", "ext4", true, true, false, std::nullopt, std::nullopt),
        volume(mac / "Volumes/Good/tmpfs", "tmpfs", false, true, false, std::nullopt, std::nullopt),
    };
    const auto roots = TrashInventoryEngine::productionRoots(501, root, volumes);
    ASSERT_EQ(roots.size(), 3u);
    const auto& home = roots[0];
    // The home root's id embeds the uid passed in, 501, and its volume data comes from the "/"
    // mount.
    EXPECT_EQ(home.id, "trash-home:501");
    EXPECT_EQ(home.kind, TrashSource::Kind::home);
    EXPECT_EQ(home.trashURL, mac / "Users/tester/.Trash");
    EXPECT_EQ(home.volumeURL, "/");
    EXPECT_EQ(home.volumeID, "ROOT-UUID");
    EXPECT_EQ(home.name, "Macintosh HD");

    const auto& good = roots[1];
    EXPECT_EQ(good.kind, TrashSource::Kind::volume);
    // A volume's trash lives in .Trashes under the volume, in a folder named by the uid.
    EXPECT_EQ(good.trashURL, mac / "Volumes/Good/.Trashes/501");
    EXPECT_EQ(good.volumeURL, mac / "Volumes/Good");
    EXPECT_EQ(good.volumeID, "GOOD-UUID");
    // The id hashes the volume UUID joined to the uid with a colon, "GOOD-UUID:501".
    EXPECT_EQ(good.id, "trash-volume:" + TrashInventoryEngine::hash("GOOD-UUID:501"));
    EXPECT_EQ(good.name, "Good Disk");

    const auto& fat = roots[2];
    // Fat has neither name nor UUID, so its folder name becomes the name and its path becomes the
    // volume id.
    EXPECT_EQ(fat.name, "Fat");
    EXPECT_EQ(fat.volumeID, mac / "Volumes/Fat");  // no UUID: the real path
}

TEST(TrashRootDiscoveryTests, MountInfoParsing) {
    // Six lines in /proc/self/mountinfo form. Optional fields before the lone "-" vary in number,
    // a space in a mount point is escaped as \040, and one line is garbage.
    const std::string text =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
        "40 28 7:0 / /Volumes/My\\040Disk ro,nosuid master:2 shared:3 - vfat /dev/loop0 rw\n"
        "41 28 7:1 / /media/x rw - ext4 /dev/loop1 ro,errors=continue\n"
        "garbage line\n"
        "42 28 0:50 / /mnt/net rw - nfs4 server:/export rw\n";
    const auto volumes = parseMountInfo(text);
    // The garbage line is dropped, leaving five volumes in input order.
    ASSERT_EQ(volumes.size(), 5u);
    EXPECT_EQ(volumes[1].path, "/");
    EXPECT_EQ(volumes[1].fileSystemType, "ext4");
    EXPECT_TRUE(volumes[1].isLocal);
    EXPECT_EQ(volumes[1].isReadOnly, false);
    EXPECT_EQ(volumes[2].path, "/Volumes/My Disk");
    EXPECT_EQ(volumes[2].fileSystemType, "vfat");
    EXPECT_EQ(volumes[2].source, "/dev/loop0");
    // Read-only can come from the per-mount options (field 6) or from the superblock options after
    // the filesystem type and source.
    EXPECT_EQ(volumes[2].isReadOnly, true);  // read-only mount
    EXPECT_EQ(volumes[3].isReadOnly, true);  // read-only file system
    EXPECT_FALSE(volumes[4].isLocal);
    // The proc and nfs4 mounts are not local.
    EXPECT_FALSE(volumes[0].isLocal);
    EXPECT_FALSE(mountedVolumes().empty());  // this process has a mountinfo
}

}  // namespace trashInventoryTests
}  // namespace
}  // namespace corvane::trashtest
