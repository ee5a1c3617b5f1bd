#pragma once
// Corvane's own files: the user defaults, the caches (brand images drawn at their size), the
// store of disabled launch agents. They are kept where only the user running Corvane (and root)
// can change anything, and reached so that nobody else can redirect them:
//
//   - FolderTrust (FolderTrust.h) is the one rule for a folder Corvane relies on: it belongs to
//     the process's user or to root, and no other user can change it.
//   - OwnFolder is one such folder, open: reached from an anchor one component at a time with no
//     link on the way, the anchor and every folder on the way judged by FolderTrust. Files in it
//     are read without following a link, made O_EXCL and replaced by renameat in the folder;
//     nothing is ever copied or written by path.
//   - OwnPlace says where a folder lies: below the Mac root's kept opening (inside a Mac root),
//     or below a folder that the environment names on the host ($HOME, $XDG_CONFIG_HOME,
//     $XDG_CACHE_HOME: that folder is opened as named, links followed as the user's own
//     setting says, then judged; below it no link is followed).
//
// A folder that fails the rule, a link on the way or a failing call gives no folder: the caller
// keeps nothing (the defaults stay in memory, images are drawn again). Thread-safe and stateless.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "Corvane/Platform/FolderTrust.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"

namespace corvane {

class OwnFolder {
public:
    // `relative` (components separated by "/", no "." or "..") below the open folder `anchor`:
    // every component opened with no link, the anchor and every folder judged trusted for `uid`.
    // With `create`, missing folders are made (mode 0700). nullopt otherwise, with the reason in
    // `failure` when given: ENOENT (missing, not made), ELOOP (a link), ENOTDIR, EPERM (a folder
    // that fails the rule), or the failing call's errno.
    static std::optional<OwnFolder> open(int anchor, std::string_view relative, std::uint32_t uid, bool create,
                                         int* failure = nullptr);

    // The folder, opened for reading (listing, syncing and *at calls).
    int descriptor() const noexcept { return fd_.get(); }
    // The descriptor, handed to the caller (this folder is left without one).
    fsx::FD releaseDescriptor() noexcept { return std::move(fd_); }

    enum class Presence { absent, present };
    // Whether anything (a link included) has that name.
    Presence presence(const std::string& name) const;
    // The whole regular file `name`: one link, the user's own, at most `maximumBytes`; no link
    // followed, a FIFO or device never waited on. nullopt for anything else.
    std::optional<std::string> read(const std::string& name, std::size_t maximumBytes) const;
    // The regular file `name` (the user's own, one link) opened for reading; an invalid FD
    // otherwise. For readers that stream.
    fsx::FD openFile(const std::string& name) const;
    // Writes `name` whole: a new file made O_EXCL beside it and filled by `write` (false: it
    // failed), synced, then renamed over `name` in this folder, so whatever had that name (a link
    // too) is replaced, never followed. False when a step fails; the new file is then removed.
    // What earlier saves of `name` left when their process was killed midway is removed first.
    bool replace(const std::string& name, const std::function<bool(int fd)>& write, mode_t mode = 0600) const;
    bool replace(const std::string& name, std::string_view bytes, mode_t mode = 0600) const;
    // renameat in this folder, replacing what `to` named.
    bool rename(const std::string& from, const std::string& to) const;
    // unlinkat of a file (not a folder).
    bool remove(const std::string& name) const;
    // The names in the folder ("." and ".." left out); empty when it cannot be listed.
    std::vector<std::string> names() const;

private:
    explicit OwnFolder(fsx::FD fd, std::uint32_t uid) : fd_(std::move(fd)), uid_(uid) {}

    fsx::FD fd_;
    std::uint32_t uid_ = 0;
};

class OwnPlace {
public:
    // Nowhere: open() gives nothing.
    OwnPlace() = default;

    // `relative` below the Mac root's kept opening ("Users/<name>/Library/…"), the Mac root
    // itself judged too. A host root gives a place below "/".
    static OwnPlace inMacRoot(const MacRoot& root, std::string relative);
    // `relative` below the host folder `base` (absolute): the longest part of `base` that exists
    // is opened as named, the rest of it and `relative` are walked with no link (and made).
    static OwnPlace named(std::string base, std::string relative = {});
    // The place of `relative` below this one.
    OwnPlace below(std::string_view relative) const;

    // Opened for the process's effective user (or `uid`), as OwnFolder::open.
    std::optional<OwnFolder> open(bool create, int* failure = nullptr) const;
    std::optional<OwnFolder> open(bool create, std::uint32_t uid, int* failure = nullptr) const;

    // The host path, for messages and tests ("" for nowhere).
    std::string path() const;
    bool isNowhere() const noexcept { return !root_ && base_.empty(); }

    bool operator==(const OwnPlace& other) const {
        return path() == other.path() && (root_ == nullptr) == (other.root_ == nullptr);
    }

private:
    std::shared_ptr<const MacRoot> root_;  // kept: its opening is the anchor
    std::string base_;                     // host folder named by the environment
    std::string relative_;
};

// One window per store of Corvane's own files. Two windows of one user on one Mac would each
// write their whole settings and activity log over the other's, so the second is refused, as a
// Mac application already running is brought forward rather than started again: the claim is an
// exclusive flock on the store folder's own descriptor, held for the life of the process (no
// child inherits it) and let go by the kernel whatever way the process ends.
class OwnFolderClaim {
public:
    enum class Outcome {
        claimed,        // this process holds the store
        heldElsewhere,  // another process holds it
        unavailable,    // no folder of ours there (nothing is kept, nothing to lose) or no lock
    };
    // `place` opened (made where missing) and claimed.
    static OwnFolderClaim claim(const OwnPlace& place);
    Outcome outcome() const noexcept { return outcome_; }

private:
    OwnFolderClaim(fsx::FD fd, Outcome outcome) : fd_(std::move(fd)), outcome_(outcome) {}
    fsx::FD fd_;
    Outcome outcome_;
};

// Where Corvane keeps its own files for `root`: inside a Mac root, the Mac's places in the home
// of the root's user; on the host, the XDG base folders of the environment given (`home`: $HOME
// when it is an absolute path, else the password database's home; the XDG values when they are
// absolute paths). OwnPlaces::current() takes them from this process.
struct OwnPlaces {
    struct Environment {
        std::string home;
        std::optional<std::string> configHome;  // XDG_CONFIG_HOME
        std::optional<std::string> cacheHome;   // XDG_CACHE_HOME
    };
    static Environment environment();

    // The folder of the defaults file: ~/Library/Preferences, or $XDG_CONFIG_HOME/Corvane.
    static OwnPlace defaults(const MacRoot& root, const Environment& environment);
    // Corvane's cache folder: ~/Library/Caches/io.corvane.app, or $XDG_CACHE_HOME/io.corvane.app.
    static OwnPlace caches(const MacRoot& root, const Environment& environment);
    // `relative` below the user's home (`home`: its host path; inside a Mac root the root's home).
    static OwnPlace inHome(const MacRoot& root, const std::string& home, std::string relative);
};

}  // namespace corvane
