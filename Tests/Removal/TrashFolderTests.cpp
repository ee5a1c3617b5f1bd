/*
 * Tests TrashFolder, which moves items into a Trash and deletes them from it. The layout follows
 * the Mac root. A Mac root gives a .Trash in the home that holds the items directly, while no root
 * gives the freedesktop Trash, with a files folder and an info folder of .trashinfo records that
 * restore uses and then removes. A name that is already taken is replaced by the stem, an en dash
 * and eight uppercase hex digits, followed by the extension. The tests also pin which paths are
 * refused, that links move as links, that deletion neither follows links nor crosses file systems,
 * and which Trash takes items from another volume.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "RemovalTestSupport.h"

#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/Shared/Error.h"
#include "Support/FakeTool.h"
#include "Support/ScratchFileSystem.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace trashFolderTests {

namespace fs = std::filesystem;
using testing::TempDir;
using removaltest::thrownBy;

// A small tmpfs mounted on a folder for the life of a test (root only).
class ScopedTmpfs {
public:
    // Mounts only when running as root; otherwise mounted_ stays false and the tests that need the
    // mount skip.
    explicit ScopedTmpfs(const std::string& folder) : folder_(folder) {
        fs::create_directories(folder);
        mounted_ = ::geteuid() == 0 &&
                   testing::shell("mount -t tmpfs -o size=4m tmpfs " + testing::shellQuoted(folder) + " >/dev/null 2>&1");
    }
    // Unmounts only what this object mounted, and runs before the TempDir declared ahead of it
    // removes the folder.
    ~ScopedTmpfs() {
        if (mounted_) testing::shell("umount " + testing::shellQuoted(folder_) + " >/dev/null 2>&1");
    }
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

// Searches for "\nkey=", so it matches a whole key at the start of a line and never the header
// line. For "[Trash Info]\nPath=/a\n" and key Path, start is 12 and from is 12 + 4 + 2 = 18, which
// gives "/a". With no line feed after the value, the rest of the record is returned; a missing key
// gives empty.
std::string trimmedRecordLine(const std::string& record, const std::string& key) {
    const auto start = record.find("\n" + key + "=");
    if (start == std::string::npos) return {};
    const auto from = start + key.size() + 2;
    return record.substr(from, record.find('\n', from) - from);
}

// Checks the generated-name form: stem, space, en dash, space, exactly eight hex digits, then a
// dot and the extension if there is one. For example, "notes – 0A1B2C3D" matches stem notes with
// no extension. prefix.size() counts bytes, so the multi-byte dash is measured against the name's
// bytes.
bool isGeneratedName(const std::string& name, const std::string& stem, const std::string& extension) {
    const std::string prefix = stem + " – ";
    const std::string suffix = extension.empty() ? "" : "." + extension;
    if (name.size() != prefix.size() + 8 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) {
        return false;
    }
    for (const char c : name.substr(prefix.size(), 8)) {
        // The letters a to f in lower case are refused; only 0 to 9 and A to F pass.
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::islower(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// A Mac root gives the macOS layout, with items directly in the home's .Trash; the default MacRoot
// gives the freedesktop layout, with items under files.
TEST(TrashFolderTests, LayoutFollowsTheMacRoot) {
    TempDir dir("corvane-trashfolder");
    const TrashFolder mac = TrashFolder::forHome(dir / "Users/me", MacRoot(dir.path(), "me"));
    EXPECT_EQ(mac.layout(), TrashFolder::Layout::macOS);
    EXPECT_EQ(mac.itemsFolder(), dir / "Users/me/.Trash");
    const TrashFolder host = TrashFolder::forHome(dir / "home/me", MacRoot());
    EXPECT_EQ(host.layout(), TrashFolder::Layout::freedesktop);
    EXPECT_EQ(host.folder(), dir / "home/me/.local/share/Trash");
    EXPECT_EQ(host.itemsFolder(), dir / "home/me/.local/share/Trash/files");
}

// A freedesktop move keeps the item's name and makes the Trash folder with mode 0700. It also
// writes a record whose Path is percent-encoded: the space becomes %20 and the percent sign %25.
TEST(TrashFolderTests, FreedesktopMovesKeepARecordAndPutBack) {
    TempDir dir("corvane-trashfolder");
    const TrashFolder trash(TrashFolder::Layout::freedesktop, dir.makeDirectory("home") + "/.local/share/Trash");
    const std::string first = dir.writeFile("docs/report 100%.pdf", "one");
    const std::string trashed = trash.moveToTrash(first);
    EXPECT_EQ(trashed, trash.itemsFolder() + "/report 100%.pdf");
    EXPECT_EQ(testing::readFile(trashed), "one");
    EXPECT_FALSE(fs::exists(first));
    struct stat st {};
    ASSERT_EQ(::stat(trash.folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string record = testing::readFile(trash.folder() + "/info/report 100%.pdf.trashinfo");
    EXPECT_TRUE(record.starts_with("[Trash Info]\n"));
    EXPECT_EQ(trimmedRecordLine(record, "Path"), dir.path() + "/docs/report%20100%25.pdf");
    const std::string date = trimmedRecordLine(record, "DeletionDate");
    // DeletionDate is 19 characters, with T at index 10 between the date and the time.
    ASSERT_EQ(date.size(), 19u) << date;
    EXPECT_EQ(date[10], 'T');

    // A second item of the same name gets a free name and its own record.
    const std::string second = dir.writeFile("docs/report 100%.pdf", "two");
    const std::string trashedAgain = trash.moveToTrash(second);
    // The stem drops only the last extension: "report 100%" and pdf.
    EXPECT_TRUE(isGeneratedName(fs::path(trashedAgain).filename().string(), "report 100%", "pdf")) << trashedAgain;
    EXPECT_EQ(testing::readFile(trashedAgain), "two");
    EXPECT_TRUE(fs::exists(trash.folder() + "/info/" + fs::path(trashedAgain).filename().string() + ".trashinfo"));

    // restore puts the item back and deletes its record.
    trash.restore(trashedAgain, second);
    EXPECT_EQ(testing::readFile(second), "two");
    EXPECT_FALSE(fs::exists(trash.folder() + "/info/" + fs::path(trashedAgain).filename().string() + ".trashinfo"));
    // Putting back never replaces what is there now.
    dir.writeFile("docs/report 100%.pdf", "three");
    // The first item's old place is filled again, so restore throws and leaves both files as they
    // are.
    EXPECT_THROW(trash.restore(trashed, first), Error);
    EXPECT_EQ(testing::readFile(first), "three");
    EXPECT_EQ(testing::readFile(trashed), "one");
}

TEST(TrashFolderTests, MacTrashTakesFreeNames) {
    TempDir dir("corvane-trashfolder");
    const TrashFolder trash(TrashFolder::Layout::macOS, dir / "Users/me/.Trash");
    dir.writeFile("Users/me/.Trash/notes", "old");
    const std::string item = dir.writeFile("Users/me/Desktop/notes", "new");
    // An existing "notes" forces a generated name, and with no extension nothing follows the
    // digits.
    const std::string trashed = trash.moveToTrash(item);
    EXPECT_TRUE(isGeneratedName(fs::path(trashed).filename().string(), "notes", "")) << trashed;
    EXPECT_EQ(testing::readFile(dir / "Users/me/.Trash/notes"), "old");
    EXPECT_EQ(testing::readFile(trashed), "new");
    // The macOS layout keeps no info records.
    EXPECT_FALSE(fs::exists(dir / "Users/me/.Trash/info"));

    // The Trash may be made; the home folder it belongs to never is.
    fs::remove_all(dir / "Users/me/.Trash");
    // A removed Trash is made again on the next move.
    EXPECT_EQ(fs::path(trash.moveToTrash(dir.writeFile("Users/me/Desktop/again", "a"))).parent_path(), dir / "Users/me/.Trash");
    const TrashFolder homeless(TrashFolder::Layout::macOS, dir / "Users/nobody-here/.Trash");
    const std::string stays = dir.writeFile("Users/me/Desktop/stays", "s");
    // This Trash's home does not exist, so the move throws, makes no home and leaves the item
    // where it was.
    EXPECT_THROW(homeless.moveToTrash(stays), Error);
    EXPECT_FALSE(fs::exists(dir / "Users/nobody-here"));
    EXPECT_TRUE(fs::exists(stays));
}

// Whether a name is free depends only on the destination folder, not on the item's own folder. A
// dangling link counts as taken, so the check does not follow links, and a folder takes a name
// just as a file does.
TEST(TrashFolderTests, FreeNameRule) {
    TempDir dir("corvane-trashfolder");
    const std::string folder = dir.makeDirectory("Trash");
    dir.writeFile("Trash/report.pdf", "x");
    dir.writeFile("Trash/com.lumenapps.editor/cache.db", "x");
    dir.writeFile("Trash/com.lumenapps.editor.plist", "x");
    fs::create_symlink(dir / "nowhere", dir / "Trash/dangling");
    struct Case {
        std::string item;
        std::string stem;       // empty: the plain name is free
        std::string extension;
    };
    const Case cases[] = {
        {"/a/free.txt", "", ""},
        {"/a/report.pdf", "report", "pdf"},
        {"/a/dangling", "dangling", ""},
        {"/a/.hidden", "", ""},
        // A leftover named like its application keeps its whole name readable: ".editor" names
        // no type, so it is no extension to keep after the suffix.
        {"/a/Caches/com.lumenapps.editor", "com.lumenapps.editor", ""},
        {"/a/Preferences/com.lumenapps.editor.plist", "com.lumenapps.editor", "plist"},
    };
    for (const auto& c : cases) {
        // The static form picks a name in the given folder without moving anything.
        const std::string destination = TrashFolder::freeDestination(c.item, folder);
        const std::string name = fs::path(destination).filename().string();
        EXPECT_EQ(fs::path(destination).parent_path().string(), folder);
        // An empty stem means the item's own name must come back.
        if (c.stem.empty()) {
            EXPECT_EQ(name, fs::path(c.item).filename().string());
        } else {
            EXPECT_TRUE(isGeneratedName(name, c.stem, c.extension)) << name;
        }
    }
    // In a freedesktop Trash a leftover record also takes the name.
    const TrashFolder desktop(TrashFolder::Layout::freedesktop, dir / "Desktop/Trash");
    // A record left in info with no item in files still makes kept.txt taken.
    dir.writeFile("Desktop/Trash/info/kept.txt.trashinfo", "[Trash Info]\n");
    EXPECT_TRUE(isGeneratedName(fs::path(desktop.freeDestination("/a/kept.txt")).filename().string(), "kept", "txt"));
    // The member form chooses inside the files folder, which need not exist yet.
    EXPECT_EQ(desktop.freeDestination("/a/new.txt"), dir / "Desktop/Trash/files/new.txt");
}

// Each of these gets fileWriteNoPermission: the filesystem root, a relative path, the home, the
// folders above and holding the Trash, the items folder, and a path that reaches .local/share
// through .. after a file.
TEST(TrashFolderTests, RefusesPathsThatMustNeverMove) {
    TempDir dir("corvane-trashfolder");
    const std::string home = dir.makeDirectory("home");
    const TrashFolder trash(TrashFolder::Layout::freedesktop, home + "/.local/share/Trash");
    dir.writeFile("home/keep", "k");
    // The first move makes the Trash, so its folders exist to be refused.
    trash.moveToTrash(dir.writeFile("home/first", "f"));  // makes the Trash
    const std::string refused[] = {"/", "home/keep", home, home + "/.local", trash.folder(), trash.itemsFolder(),
                                   home + "/keep/../.local/share"};
    for (const auto& path : refused) {
        const Error error = *thrownBy([&] { trash.moveToTrash(path); });
        EXPECT_TRUE(error.is(kCocoaErrorDomain, CocoaCode::fileWriteNoPermission)) << path << ": " << error.description();
    }
    // Nothing refused was moved, and the items folder is still in place.
    EXPECT_TRUE(fs::exists(dir / "home/keep"));
    EXPECT_TRUE(fs::is_directory(trash.itemsFolder()));
    // A missing item is told apart from a refusal: it gives ENOENT in the POSIX domain.
    const Error missing = *thrownBy([&] { trash.moveToTrash(home + "/gone"); });
    EXPECT_TRUE(missing.is(kPOSIXErrorDomain, ENOENT));
}

// A link is moved as itself, and its target stays.
TEST(TrashFolderTests, LinksAreMovedAsLinksAndFoldersAreResolvedOnce) {
    TempDir dir("corvane-trashfolder");
    const TrashFolder trash(TrashFolder::Layout::macOS, dir.makeDirectory("Users/me") + "/.Trash");
    const std::string target = dir.writeFile("elsewhere/target", "t");
    fs::create_symlink(target, dir / "link");
    const std::string trashedLink = trash.moveToTrash(dir / "link");
    EXPECT_TRUE(fs::is_symlink(trashedLink));
    EXPECT_EQ(testing::readFile(target), "t");

    // A folder reached through a link is the folder it resolves to.
    fs::create_directory_symlink(dir / "elsewhere", dir / "shortcut");
    // The path runs through a linked folder; the real file behind it moves, and the trashed item
    // holds its data.
    const std::string trashed = trash.moveToTrash(dir / "shortcut/target");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(testing::readFile(trashed), "t");
}

TEST(TrashFolderTests, RemovalDeletesTheTreeAndNeverFollowsLinks) {
    // Needs root so it can reach inside a folder with mode 0500.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: removes inside a folder nobody may write";
    TempDir dir("corvane-trashfolder");
    const std::string outside = dir.writeFile("outside/precious", "p");
    dir.writeFile("Trash/item/a/b/c/deep.txt", "d");
    dir.writeFile("Trash/item/top.txt", "t");
    // There are links to a folder and a file outside, plus a hard link to the outside file, so
    // deleting the item must remove only these names.
    fs::create_symlink(dir / "outside", dir / "Trash/item/a/to-outside");
    fs::create_symlink(outside, dir / "Trash/item/a/b/to-file");
    fs::create_hard_link(outside, dir / "Trash/item/hard");
    ::chmod((dir / "Trash/item/a/b").c_str(), 0500);  // root passes; the walk must not depend on it
    TrashFolder::removeItem(dir / "Trash/item");
    EXPECT_FALSE(fs::exists(dir / "Trash/item"));
    // Only the item goes; the Trash holding it stays.
    EXPECT_TRUE(fs::exists(dir / "Trash"));
    EXPECT_EQ(testing::readFile(outside), "p");
    EXPECT_TRUE(fs::exists(dir / "outside"));
}

// A tmpfs inside the item makes removeItem stop with EXDEV and leave the mounted data; removing
// the mount point itself is refused the same way.
TEST(TrashFolderTests, RemovalStopsAtAnotherFileSystem) {
    TempDir dir("corvane-trashfolder");
    dir.writeFile("Trash/item/before.txt", "b");
    const ScopedTmpfs mount(dir / "Trash/item/mounted");
    if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    dir.writeFile("Trash/item/mounted/data", "keep");
    const Error error = *thrownBy([&] { TrashFolder::removeItem(dir / "Trash/item"); });
    EXPECT_TRUE(error.is(kPOSIXErrorDomain, EXDEV)) << error.description();
    EXPECT_EQ(testing::readFile(dir / "Trash/item/mounted/data"), "keep");
    const Error direct = *thrownBy([&] { TrashFolder::removeItem(dir / "Trash/item/mounted"); });
    EXPECT_TRUE(direct.is(kPOSIXErrorDomain, EXDEV));
}

// On another file system, the freedesktop Trash uses the volume's .Trash-<uid>. There, Path is
// written relative to the volume and percent-encoded, and the home Trash gets nothing.
TEST(TrashFolderTests, ItemsOfAnotherFileSystemGoToItsOwnTrash) {
    TempDir dir("corvane-trashfolder");
    const ScopedTmpfs mount(dir / "volume");
    if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string item = dir.writeFile("volume/photos/a b.jpg", "jpg");
    const TrashFolder desktop(TrashFolder::Layout::freedesktop, dir.makeDirectory("home") + "/.local/share/Trash");
    const std::string trashed = desktop.moveToTrash(item);
    const std::string volumeTrash = dir / ("volume/.Trash-" + std::to_string(::geteuid()));
    EXPECT_EQ(trashed, volumeTrash + "/files/a b.jpg");
    EXPECT_EQ(testing::readFile(trashed), "jpg");
    EXPECT_EQ(trimmedRecordLine(testing::readFile(volumeTrash + "/info/a b.jpg.trashinfo"), "Path"), "photos/a%20b.jpg");
    EXPECT_FALSE(fs::exists(dir / "home/.local/share/Trash/files/a b.jpg"));

    // A Mac root's Trash never copies across file systems.
    const TrashFolder mac(TrashFolder::Layout::macOS, dir.makeDirectory("Users/me") + "/.Trash");
    // The macOS layout instead refuses with EXDEV, and the item stays.
    const std::string other = dir.writeFile("volume/other", "o");
    const Error error = *thrownBy([&] { mac.moveToTrash(other); });
    EXPECT_TRUE(error.is(kPOSIXErrorDomain, EXDEV));
    EXPECT_EQ(testing::readFile(other), "o");
}

}  // namespace trashFolderTests
}  // namespace
}  // namespace corvane
