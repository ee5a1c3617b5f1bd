/*
 * Records a folder tree with lstat, never following links. walkSnapshotTree visits the root as "."
 * and then every entry below it, and describeSnapshotEntry turns each visit into one comparable
 * text. of() keeps those texts and the whole-second access times, then puts back every access time
 * its own walk moved. changesTo and readIn compare an earlier snapshot with a later one of the
 * same folder, key by relative key.
 */
#include "Support/TreeSnapshot.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Shared/SHA256.h"

namespace corvane::testing {

namespace fs = std::filesystem;

namespace {

// The text is "<mode> <uid>:<gid>" in decimal, with the type bits inside the mode. A link adds "
// -> <target>", and a regular file adds " <size>" and the hex digest. For example, a 12-byte 0644
// file of root's reads "33188 0:0 12 <hex>". Folders and other types carry mode and owner alone.
std::string describeSnapshotEntry(const std::string& path, const struct stat& st, bool withContents) {
    std::string text = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
    if (S_ISLNK(st.st_mode)) {
        std::error_code error;
        // When the link cannot be read, the target is empty, so the text still ends in " -> ".
        text += " -> " + fs::read_symlink(path, error).string();
    } else if (S_ISREG(st.st_mode)) {
        text += " " + std::to_string(st.st_size);
        if (withContents) {
            SHA256 hasher;
            // O_NOFOLLOW keeps the open from following a link swapped in after the lstat.
            // O_NONBLOCK keeps it from waiting on a special file. When the open fails, the loop
            // never runs and the digest is that of no bytes.
            const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            char buffer[65536];
            // The loop ends at end of file or at the first read error; in both cases the bytes
            // read so far are hashed.
            for (ssize_t n = 0; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                hasher.update(buffer, static_cast<std::size_t>(n));
            }
            if (fd >= 0) ::close(fd);
            text += " " + SHA256::hex(hasher.finish());
        }
    }
    return text;
}

template <class Visit>
void walkSnapshotTree(const std::string& folder, Visit visit) {
    struct stat st {};
    // The root is visited only when its own lstat succeeds; its entries are walked either way.
    if (::lstat(folder.c_str(), &st) == 0) visit(std::string("."), folder, st);
    std::error_code error;
    // With directory_options::none, folder links are listed but not entered. The first error ends
    // the walk and keeps the entries already visited. An entry that vanishes before its lstat is
    // skipped.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end; !error && it != end;
         it.increment(error)) {
        const std::string path = it->path().string();
        if (::lstat(path.c_str(), &st) == 0) visit(fs::relative(it->path(), folder).string(), path, st);
    }
}

}  // namespace

TreeSnapshot TreeSnapshot::of(const std::string& folder, bool withContents) {
    TreeSnapshot snapshot;
    std::vector<std::pair<std::string, timespec>> seen;
    walkSnapshotTree(folder, [&](const std::string& relative, const std::string& path, const struct stat& st) {
        snapshot.entries[relative] = describeSnapshotEntry(path, st, withContents);
        snapshot.accessSeconds[relative] = st.st_atim.tv_sec;
        // seen keeps the full path and the full timespec, nanoseconds included, so the restore
        // below is exact, while accessSeconds keeps whole seconds only.
        seen.emplace_back(path, st.st_atim);
    });
    // This walk listed every folder and read every file: their access times go back to what they
    // were, so that only other readers show.
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
        // UTIME_OMIT leaves the modification time as it is; AT_SYMLINK_NOFOLLOW sets a link's own
        // times, not its target's. The status change time moves, but the entry texts do not
        // include it.
        const timespec times[2] = {it->second, {0, UTIME_OMIT}};
        ::utimensat(AT_FDCWD, it->first.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return snapshot;
}

void TreeSnapshot::markUnread(const std::string& folder) {
    std::vector<std::string> paths;
    walkSnapshotTree(folder, [&](const std::string&, const std::string& path, const struct stat&) { paths.push_back(path); });
    // Access one second after the epoch, far below any modification time.
    const timespec times[2] = {{1, 0}, {0, UTIME_OMIT}};
    // Deepest first: setting a folder's times lists nothing, but keep the order obvious.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) ::utimensat(AT_FDCWD, it->c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::vector<std::string> TreeSnapshot::changesTo(const TreeSnapshot& later) const {
    std::vector<std::string> changes;
    // Output follows the map's path order. Removed and changed entries come first, then the
    // entries only the later snapshot has.
    for (const auto& [path, before] : entries) {
        const auto found = later.entries.find(path);
        if (found == later.entries.end()) {
            changes.push_back(path + ": " + before + " -> (gone)");
        } else if (found->second != before) {
            changes.push_back(path + ": " + before + " -> " + found->second);
        }
    }
    for (const auto& [path, after] : later.entries) {
        if (!entries.contains(path)) changes.push_back(path + ": (none) -> " + after);
    }
    return changes;
}

std::vector<std::string> TreeSnapshot::readIn(const TreeSnapshot& later) const {
    std::vector<std::string> read;
    for (const auto& [path, seconds] : accessSeconds) {
        const auto found = later.accessSeconds.find(path);
        // Seconds are compared whole. After markUnread the recorded time is 1, so any read that
        // moves it shows. An entry missing from later is not listed here; changesTo reports it as
        // gone.
        if (found != later.accessSeconds.end() && found->second != seconds) read.push_back(path);
    }
    return read;
}

}  // namespace corvane::testing
