/*
 * Opens and writes the program's own folders only through descriptors, trusting a folder only
 * after FolderTrust judged it trusted for one user. OwnPlace says where a folder should be: either
 * a relative way under a MacRoot's kept descriptor, or a way under an absolute base path. For a
 * base path, OwnPlace::open finds the longest existing part and hands the rest to OwnFolder::open,
 * which walks each folder from that anchor and makes missing ones on request. The OwnFolder it
 * returns works on single names only: it reads owned files, replaces a file through a fresh
 * temporary renamed into place, renames, removes and lists. OwnFolderClaim locks such a folder for
 * one process, and OwnPlaces derives the default and cache places from HOME and the XDG variables.
 */
#include "Corvane/Platform/OwnFiles.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/PathUtilities.h"

namespace corvane {

namespace {

// Every replace attempt in any thread takes the next value, so two threads of one process never
// build the same temporary name.
std::atomic<std::uint64_t> ownTemporaryCount{0};

// Components of a relative way; nullopt for "." or ".." (never walked here) or a NUL.
std::optional<std::vector<std::string>> ownWayComponents(std::string_view relative) {
    std::vector<std::string> parts;
    if (relative.find('\0') != std::string_view::npos) return std::nullopt;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        // Empty segments are skipped, so "a//b/" gives {"a", "b"}; an empty way gives no
        // components, which means the anchor itself.
        if (end > start) {
            std::string part(relative.substr(start, end - start));
            if (part == "." || part == "..") return std::nullopt;
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    return parts;
}

// The temporary of a save of `name`: "." + name + ".tmp-<pid>-<count>-<stamp>"; its writer's
// process id, or nullopt for any other name.
std::optional<pid_t> temporaryWriter(std::string_view entry, const std::string& name) {
    // For name "prefs", the entry ".prefs.tmp-4242-7-99" yields writer 4242.
    const std::string prefix = "." + name + ".tmp-";
    if (!entry.starts_with(prefix)) return std::nullopt;
    std::string_view rest = entry.substr(prefix.size());
    pid_t pid = 0;
    int numbers = 0;
    while (!rest.empty()) {
        std::size_t digits = 0;
        std::uint64_t value = 0;
        // Each number is capped at 19 digits so its value fits in 64 bits; a longer run then stops
        // at a digit and fails the '-' check below.
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 19) {
            value = value * 10 + static_cast<std::uint64_t>(rest[digits] - '0');
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        if (numbers++ == 0) {
            // The first number is the writer's pid and must lie in 1..INT32_MAX, because kill with
            // pid 0 would address this whole process group.
            if (value == 0 || value > static_cast<std::uint64_t>(INT32_MAX)) return std::nullopt;
            pid = static_cast<pid_t>(value);
        }
        rest.remove_prefix(digits);
        if (rest.empty()) break;
        if (rest.front() != '-') return std::nullopt;
        rest.remove_prefix(1);
        if (rest.empty()) return std::nullopt;
    }
    // Exactly three numbers are required (pid, count, stamp), so ".prefs.tmp-1-2" is refused.
    if (numbers != 3) return std::nullopt;
    return pid;
}

// Removes what saves of `name` left behind when their process died midway: our temporaries
// only (our naming, a regular file of `uid` with one name, no link followed) whose writer runs no
// more. A writer still running, another thread of this process among them, keeps its file. A
// process that shares this folder from another process-id namespace is not seen; a file of its
// is taken for a dead one's, and that save then fails and says so.
void removeDeadTemporaries(int folder, const std::string& name, std::uint32_t uid) {
    // Names are only collected during the listing and removed afterwards, so the folder does not
    // change while it is being read.
    std::vector<std::string> dead;
    try {
        fsx::listDirectory(folder, [] {}, [&](std::string_view entry) {
            const std::optional<pid_t> writer = temporaryWriter(entry, name);
            if (!writer || *writer == ::getpid()) return;
            // Signal 0 only tests whether the process exists. Success, or EPERM for a live process
            // of another user, keeps the file; only ESRCH counts as dead.
            if (::kill(*writer, 0) == 0 || errno != ESRCH) return;
            dead.emplace_back(entry);
        });
    } catch (const Error&) {
        // If the listing fails, nothing is removed.
        return;
    }
    for (const std::string& entry : dead) {
        struct stat st {};
        // Each name is examined again just before unlinking, without following a link, because it
        // may have been replaced since the listing.
        if (::fstatat(folder, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != uid || st.st_nlink != 1) continue;
        (void)::unlinkat(folder, entry.c_str(), 0);
    }
}

std::string joinedOwnPath(const std::string& base, std::string_view relative) {
    if (relative.empty()) return base;
    // A base of "/" gives "/x" rather than "//x".
    if (base.empty() || base == "/") return "/" + std::string(relative);
    return base + "/" + std::string(relative);
}

std::string withoutOuterSlashes(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && text[begin] == '/') ++begin;
    std::size_t end = text.size();
    while (end > begin && text[end - 1] == '/') --end;
    return std::string(text.substr(begin, end - begin));
}

// An absolute path from the environment: its value when it is one (trailing "/" dropped).
std::optional<std::string> absoluteEnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    std::string text(value);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

// ---- OwnFolder ----

std::optional<OwnFolder> OwnFolder::open(int anchor, std::string_view relative, std::uint32_t uid, bool create,
                                         int* failure) {
    int ignored = 0;
    // The failure pointer is optional; when given, it is set on every call, with 0 on success.
    int& reason = failure != nullptr ? *failure : ignored;
    reason = 0;
    const auto fail = [&](int error) -> std::optional<OwnFolder> {
        reason = error;
        return std::nullopt;
    };
    const auto parts = ownWayComponents(relative);
    // A way holding ".", ".." or NUL, or a negative anchor, is refused before anything is opened.
    if (!parts || anchor < 0) return fail(EINVAL);
    try {
        // The anchor again, for reading when it is the folder itself.
        fsx::FD current(::openat(anchor, ".", (parts->empty() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC));
        if (!current) return fail(errno);
        // The anchor itself must be trusted before anything below it is used.
        if (FolderTrust::judge(current.get(), uid) != FolderTrust::Verdict::trusted) return fail(EPERM);
        for (std::size_t i = 0; i < parts->size(); ++i) {
            const std::string& name = (*parts)[i];
            // Intermediate folders are opened only for search; the last one is opened for reading,
            // since it is the folder that gets listed and read.
            const fsx::Access access = i + 1 == parts->size() ? fsx::Access::read : fsx::Access::search;
            fsx::FD next;
            try {
                next = fsx::openDirectoryAt(current.get(), name, access);
            } catch (const fsx::SystemError& error) {
                // Only a missing folder, and only with create set, leads to making one; every
                // other error is returned with its own number.
                if (error.errnoValue() != ENOENT || !create) return fail(error.errnoValue());
                // Only the user and root can add names here: what is made is ours.
                if (::mkdirat(current.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno);
                next = fsx::openDirectoryAt(current.get(), name, access);
            }
            if (FolderTrust::judge(next.get(), uid) != FolderTrust::Verdict::trusted) return fail(EPERM);
            current = std::move(next);
        }
        return OwnFolder(std::move(current), uid);
    } catch (const fsx::SystemError& error) {
        return fail(error.errnoValue());
    } catch (const Error&) {
        // Errors other than system errors are reported as EIO.
        return fail(EIO);
    }
}

OwnFolder::Presence OwnFolder::presence(const std::string& name) const {
    struct stat st {};
    // Any error other than ENOENT, such as EACCES, counts as present, so a name that cannot be
    // examined is never taken as free. A symlink counts as present too.
    if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return Presence::present;
    return Presence::absent;
}

std::optional<std::string> OwnFolder::read(const std::string& name, std::size_t maximumBytes) const {
    return fsx::readOwnedFile(fd_.get(), name, uid_, maximumBytes);
}

fsx::FD OwnFolder::openFile(const std::string& name) const {
    // O_NOFOLLOW refuses a symlink at the name, and O_NONBLOCK stops a FIFO there from blocking
    // the open.
    fsx::FD file(::openat(fd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) return {};
    try {
        const fsx::Stat st = fsx::statDescriptor(file.get());
        // An opened file that is not regular, is owned by another uid, or has more than one link
        // gives an empty descriptor.
        if (!st.isRegular() || st.uid != uid_ || st.linkCount != 1) return {};
    } catch (const Error&) {
        return {};
    }
    return file;
}

bool OwnFolder::replace(const std::string& name, const std::function<bool(int fd)>& write, mode_t mode) const {
    // Only a single name within this folder is accepted.
    if (name.empty() || name.find('/') != std::string::npos) return false;
    removeDeadTemporaries(fd_.get(), name, uid_);
    // A fresh name each try: one left behind by a crash, or put there, is never opened.
    std::string temporary;
    fsx::FD file;
    // Up to 16 fresh names are tried. O_EXCL never opens an existing file; EEXIST moves on to the
    // next name, and any other error gives up at once.
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        temporary = "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++ownTemporaryCount) + "-" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
        file.reset(::openat(fd_.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!file && errno != EEXIST) return false;
    }
    if (!file) return false;
    bool written = false;
    try {
        // fchmod sets the exact mode, because the mode passed to openat is narrowed by the umask.
        // fsync runs before the rename, so the name never points at content that has not reached
        // the disk.
        written = write(file.get()) && ::fchmod(file.get(), mode) == 0 && ::fsync(file.get()) == 0;
    } catch (...) {
        // A write callback that throws counts as a failed write.
        written = false;
    }
    file.reset();
    // renameat replaces the target atomically, and on any failure the temporary is removed and the
    // old file stays as it was.
    if (!written || ::renameat(fd_.get(), temporary.c_str(), fd_.get(), name.c_str()) != 0) {
        ::unlinkat(fd_.get(), temporary.c_str(), 0);
        return false;
    }
    (void)::fsync(fd_.get());
    return true;
}

bool OwnFolder::replace(const std::string& name, std::string_view bytes, mode_t mode) const {
    // The view is used only during this synchronous call, so bytes must stay alive only until it
    // returns.
    return replace(name, [bytes](int fd) { return fsx::writeAll(fd, bytes); }, mode);
}

bool OwnFolder::rename(const std::string& from, const std::string& to) const {
    if (from.find('/') != std::string::npos || to.find('/') != std::string::npos) return false;
    // Both names are in this folder, and an existing `to` is replaced.
    return ::renameat(fd_.get(), from.c_str(), fd_.get(), to.c_str()) == 0;
}

bool OwnFolder::remove(const std::string& name) const {
    if (name.find('/') != std::string::npos) return false;
    // Without AT_REMOVEDIR, unlinkat fails on a folder, so only non-folder entries are removed.
    return ::unlinkat(fd_.get(), name.c_str(), 0) == 0;
}

std::vector<std::string> OwnFolder::names() const {
    std::vector<std::string> result;
    try {
        // A listing that fails partway returns nothing instead of a partial list.
        fsx::listDirectory(fd_.get(), [] {}, [&](std::string_view name) { result.emplace_back(name); });
    } catch (const Error&) {
        result.clear();
    }
    return result;
}

// ---- OwnPlace ----

OwnPlace OwnPlace::inMacRoot(const MacRoot& root, std::string relative) {
    // A host root becomes an ordinary path walk from "/".
    if (root.isHost()) return named("/", std::move(relative));
    OwnPlace place;
    place.root_ = std::make_shared<const MacRoot>(root);
    place.relative_ = withoutOuterSlashes(relative);
    return place;
}

OwnPlace OwnPlace::named(std::string base, std::string relative) {
    OwnPlace place;
    // A base that is not absolute leaves a nowhere place: it has no root and no base, it opens to
    // nothing, and its path is "".
    if (base.empty() || base.front() != '/') return place;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    place.base_ = std::move(base);
    place.relative_ = withoutOuterSlashes(relative);
    return place;
}

OwnPlace OwnPlace::below(std::string_view relative) const {
    OwnPlace place = *this;
    if (isNowhere()) return place;
    const std::string more = withoutOuterSlashes(relative);
    // Adding "a" below a place whose way is "b/c" gives the way "b/c/a".
    if (!more.empty()) place.relative_ = place.relative_.empty() ? more : place.relative_ + "/" + more;
    return place;
}

std::optional<OwnFolder> OwnPlace::open(bool create, int* failure) const {
    // The folder is judged for the effective uid.
    return open(create, static_cast<std::uint32_t>(::geteuid()), failure);
}

std::optional<OwnFolder> OwnPlace::open(bool create, std::uint32_t uid, int* failure) const {
    // ENOENT is preset so that a nowhere place reports it.
    if (failure != nullptr) *failure = ENOENT;
    if (root_) {
        // The opening kept since start: whatever its path leads to now does not matter.
        return OwnFolder::open(root_->descriptor(), relative_, uid, create, failure);
    }
    if (base_.empty()) return std::nullopt;
    // The longest part of the base that exists, opened as the environment names it; the rest is
    // ours to walk and make.
    std::string anchorPath = base_;
    std::string rest;
    // For example, with base "/home/a/.config" missing and create set, the anchor becomes
    // "/home/a" and the rest becomes ".config", which OwnFolder::open then makes under the anchor.
    for (;;) {
        const fsx::FD anchor(::open(anchorPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (anchor) {
            std::string way = rest;
            if (!relative_.empty()) way = way.empty() ? relative_ : way + "/" + relative_;
            return OwnFolder::open(anchor.get(), way, uid, create, failure);
        }
        if (failure != nullptr) *failure = errno;
        // The search stops on any error other than ENOENT, on reaching "/", or when create is not
        // set.
        if (errno != ENOENT || anchorPath == "/" || !create) return std::nullopt;
        const std::string last = PathUtilities::lastPathComponent(anchorPath);
        rest = rest.empty() ? last : last + "/" + rest;
        anchorPath = PathUtilities::deletingLastPathComponent(anchorPath);
        if (anchorPath.empty()) anchorPath = "/";
    }
}

std::string OwnPlace::path() const {
    // The path is text for showing only; folders are always opened through descriptors.
    if (root_) return joinedOwnPath(root_->folder(), relative_);
    if (base_.empty()) return {};
    return joinedOwnPath(base_, relative_);
}

// ---- OwnFolderClaim ----

OwnFolderClaim OwnFolderClaim::claim(const OwnPlace& place) {
    // Missing folders are made, just as OwnPlace::open does when create is set.
    const std::optional<OwnFolder> folder = place.open(true);
    if (!folder) return OwnFolderClaim(fsx::FD{}, Outcome::unavailable);
    // A descriptor of its own: the lock belongs to this open, which nothing else shares.
    fsx::FD fd(::openat(folder->descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return OwnFolderClaim(fsx::FD{}, Outcome::unavailable);
    int result = 0;
    // A lock attempt interrupted by a signal is retried.
    while ((result = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    // The lock lasts as long as the claim keeps this descriptor open.
    if (result == 0) return OwnFolderClaim(std::move(fd), Outcome::claimed);
    // EWOULDBLOCK means another open of the folder holds the lock.
    return OwnFolderClaim(fsx::FD{}, errno == EWOULDBLOCK ? Outcome::heldElsewhere : Outcome::unavailable);
}

// ---- OwnPlaces ----

OwnPlaces::Environment OwnPlaces::environment() {
    Environment environment;
    // If HOME is unset or not absolute, currentUserHome() is used instead.
    environment.home = absoluteEnvironmentPath("HOME").value_or(currentUserHome());
    // A relative or unset XDG variable gives nullopt, and the callers then fall back to a folder
    // under home.
    environment.configHome = absoluteEnvironmentPath("XDG_CONFIG_HOME");
    environment.cacheHome = absoluteEnvironmentPath("XDG_CACHE_HOME");
    return environment;
}

OwnPlace OwnPlaces::defaults(const MacRoot& root, const Environment& environment) {
    // A root other than the host uses the Preferences folder of root.userName() under its Users
    // folder.
    if (!root.isHost()) return OwnPlace::inMacRoot(root, "Users/" + root.userName() + "/Library/Preferences");
    if (environment.configHome) return OwnPlace::named(*environment.configHome, "Corvane");
    // For example, HOME=/home/a gives /home/a/.config/Corvane.
    return OwnPlace::named(environment.home, ".config/Corvane");
}

OwnPlace OwnPlaces::caches(const MacRoot& root, const Environment& environment) {
    if (!root.isHost()) return OwnPlace::inMacRoot(root, "Users/" + root.userName() + "/Library/Caches/io.corvane.app");
    if (environment.cacheHome) return OwnPlace::named(*environment.cacheHome, "io.corvane.app");
    return OwnPlace::named(environment.home, ".cache/io.corvane.app");
}

OwnPlace OwnPlaces::inHome(const MacRoot& root, const std::string& home, std::string relative) {
    if (!root.isHost()) {
        // macPath gives the home's place inside the root; an empty relative leaves a trailing "/",
        // which inMacRoot strips.
        if (const std::optional<std::string> mac = root.macPath(home)) {
            return OwnPlace::inMacRoot(root, withoutOuterSlashes(*mac) + "/" + withoutOuterSlashes(relative));
        }
        return {};  // a home outside the Mac root keeps nothing of ours
    }
    return OwnPlace::named(home, std::move(relative));
}

}  // namespace corvane
