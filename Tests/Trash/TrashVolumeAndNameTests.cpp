// The freedesktop trash of another file system ("<top>/.Trash-<uid>"), which the moves to the
// Trash fill on a Linux host, is read and emptied under the same checks as every trash folder;
// and a name that is not UTF-8 has a reason of its own instead of failing its whole folder.

#include "TrashTestSupport.h"

#include <unistd.h>
#include <filesystem>

namespace corvane::trashtest {
namespace {

namespace fs = std::filesystem;

// Builds engines the way a host finds its trashes, from a listed set of mounted volumes and a home
// folder, rather than from explicit roots.
class TrashVolumeTest : public TrashScratchTest {
protected:
    // A mounted volume at <scratch>/<name> as mountinfo would list it.
    TrashMountedVolume volume(const std::string& name) const {
        TrashMountedVolume mounted;
        mounted.path = t.scratch / name;
        mounted.fileSystemType = "ext4";
        mounted.source = "/dev/test-" + name;
        mounted.isLocal = true;
        mounted.isBrowsable = true;
        mounted.isReadOnly = false;
        mounted.uuid = "uuid-" + name;
        // Only the mount point is created; the volume's trash folder is left to each test, and a
        // volume without one gets no source.
        fs::create_directories(mounted.path);
        return mounted;
    }
    std::string volumeTrash(const std::string& name) const {
        // Example: with euid 1000 and name "data" this is <scratch>/data/.Trash-1000.
        return t.scratch / (name + "/.Trash-" + std::to_string(::geteuid()));
    }
    std::unique_ptr<TrashInventoryEngine> hostEngine(const std::vector<TrashMountedVolume>& volumes) const {
        TrashInventoryEngine::Environment environment;
        environment.macRoot = MacRoot();  // the host itself
        environment.home = t.scratch / "home";
        // The vector is captured by value, so the lambda still holds it after the argument goes
        // away.
        environment.volumes = [volumes] { return volumes; };
        fs::create_directories(t.scratch / "home");
        // No explicit roots: the sources come from the environment, and the tests expect the home
        // trash first and each volume's after it.
        return std::make_unique<TrashInventoryEngine>(std::nullopt, ::geteuid(), TrashInventoryEngine::defaultMaximumEntries,
                                                      TrashInventoryEngine::defaultScanSeconds,
                                                      TrashInventoryEngine::BeforeStage{},
                                                      TrashInventoryEngine::BeforeDelete{}, std::move(environment));
    }
};

TEST_F(TrashVolumeTest, AFreedesktopVolumeTrashIsListedAndEmptied) {
    const auto data = volume("data");
    const auto other = volume("other");  // no trash there: no source for it
    const std::string trash = volumeTrash("data");
    // -m 700 applies only to the last folder of each path, so the chmod that follows sets the
    // trash folder itself to 0700.
    shell("mkdir -p -m 700 " + shellQuoted(trash + "/files") + " " + shellQuoted(trash + "/info"));
    ::chmod(trash.c_str(), 0700);
    shell("mkdir -p " + shellQuoted(trash + "/files/Report") + " && echo r > " + shellQuoted(trash + "/files/Report/r"));
    shell("echo '[Trash Info]' > " + shellQuoted(trash + "/info/Report.trashinfo"));

    const auto engine = hostEngine({data, other});
    const auto report = engine->scan();
    // The "other" volume has no .Trash-<uid>, so it adds no source.
    ASSERT_EQ(report.sources.size(), 2u) << "the home trash and the data volume's";
    const TrashSource& source = report.sources[1];
    EXPECT_EQ(source.kind, TrashSource::Kind::volume);
    // The source is the files subfolder, where trashed items lie; info holds their .trashinfo
    // records.
    EXPECT_EQ(source.path, trash + "/files");
    EXPECT_EQ(source.diagnostic, std::nullopt);
    EXPECT_TRUE(source.canEmpty);
    const auto* entry = entryNamed(report, "Report", source.id);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->canEmpty);

    // The Report folder and the file inside it are removed as one entry, leaving files empty.
    EXPECT_EQ(engine->empty({entry->id}).removedCount(), 1);
    EXPECT_TRUE(namesIn(trash + "/files").empty());
}

TEST_F(TrashVolumeTest, AVolumeTrashFailingTheChecksIsNotEmptied) {
    // Only the chown case needs root, but every case runs in the same loop, so all of them are
    // skipped without it.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    struct Case {
        std::string name;
        std::function<void(const std::string& trash)> make;
        std::string diagnostic;
    };
    const Case cases[] = {
        {"files writable by others",
         [](const std::string& trash) { ::chmod((trash + "/files").c_str(), 0777); },
         TrashDiagnostic::permissionRequired},
        {"files owned by another user",
         [](const std::string& trash) { ASSERT_EQ(::chown((trash + "/files").c_str(), 65534, 65534), 0); },
         TrashDiagnostic::permissionRequired},
        {"files a link to another folder",
         [&](const std::string& trash) {
             // The real folder keeps its 0700 mode and its owner, so this case differs from a good
             // trash only in that files is a link.
             fs::rename(trash + "/files", trash + "/real");
             fs::create_directory_symlink(trash + "/real", trash + "/files");
         },
         TrashDiagnostic::permissionRequired},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh volume for each case, so one case's change does not carry into the next.
        const std::string name = "volume" + std::to_string(run++);
        const auto mounted = volume(name);
        const std::string trash = volumeTrash(name);
        // Old gives the failing source an entry that would otherwise be emptiable.
        shell("mkdir -p -m 700 " + shellQuoted(trash + "/files/Old"));
        c.make(trash);
        const auto report = hostEngine({mounted})->scan();
        ASSERT_EQ(report.sources.size(), 2u);
        EXPECT_EQ(report.sources[1].diagnostic, std::optional<std::string>(c.diagnostic));
        // Entries of the failing source may still be listed, but none may be emptied; entries of
        // the home trash are not checked here.
        for (const auto& entry : report.entries) EXPECT_FALSE(entry.sourceID == report.sources[1].id && entry.canEmpty);
    }
}

class TrashNameTest : public TrashScratchTest {};

TEST_F(TrashNameTest, ANameThatIsNotUTF8HasItsOwnReasonAndSparesTheOthers) {
    const TrashFolder trash = t.makeTrash("names");
    trash.put("good/file", "g");
    // The bad byte is in a top-level name here, and in a name one level down for holder.
    trash.put(std::string("bad\xff") + "/file", "b");
    trash.put(std::string("holder/inner\xfe"), "i");
    const auto report = makeEngine({trash})->scan();
    ASSERT_EQ(report.sources.size(), 1u);
    EXPECT_EQ(report.sources[0].diagnostic, std::nullopt);
    // Three top-level entries: the bad names are counted rather than dropped, and the folder as a
    // whole keeps no diagnostic.
    EXPECT_EQ(report.sources[0].entryCount, 3);

    const auto* good = entryNamed(report, "good");
    ASSERT_NE(good, nullptr);
    EXPECT_TRUE(good->canEmpty);
    const auto* holder = entryNamed(report, "holder");
    ASSERT_NE(holder, nullptr);
    // holder's own name is valid, yet one child with a bad name makes the whole holder
    // unsupported.
    EXPECT_FALSE(holder->canEmpty);
    EXPECT_EQ(holder->diagnostic, std::optional<std::string>(TrashDiagnostic::unsupportedName));
    // The report gives the bad name in a readable form, so the lookup uses that form and not the
    // raw byte.
    const auto* bad = entryNamed(report, "bad\xEF\xBF\xBD");
    ASSERT_NE(bad, nullptr);
    EXPECT_FALSE(bad->canEmpty);
    EXPECT_EQ(bad->diagnostic, std::optional<std::string>(TrashDiagnostic::unsupportedName));
    // Size and kind are still measured for the bad entry; only emptying is refused.
    EXPECT_GT(bad->size, 0);
    EXPECT_TRUE(bad->isDirectory);
}

}  // namespace
}  // namespace corvane::trashtest
