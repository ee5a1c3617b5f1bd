#include "Corvane/Privacy/BrowserDatabaseSnapshot.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Corvane/Platform/AbandonedFolders.h"
#include "Corvane/Platform/DescriptorTree.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane {

namespace {

constexpr std::int64_t kWriteAheadHeaderBytes = 32;
constexpr std::int64_t kWriteAheadFrameHeaderBytes = 24;
constexpr std::uint32_t kWriteAheadMagic = 0x377f0682;  // | 1: checksums in big-endian words
constexpr std::uint32_t kWriteAheadVersion = 3007000;
constexpr std::array<unsigned char, 8> kJournalMagic = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr int kCopyAttempts = 3;
constexpr std::int64_t kCopyChunk = std::int64_t{8} << 20;

// What tells one state of a log from another: which file, how long, when last written.
struct SnapshotLogState {
    bool exists = false;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const SnapshotLogState&) const = default;
};

// The regular file at `path` in the root, looked at before it is opened.
std::optional<fsx::FD> openRegularInRoot(const MacRoot& root, const std::string& path, int* error = nullptr) {
    try {
        return inroot::openRegular(root, path, O_RDONLY);
    } catch (const fsx::SystemError& failure) {
        if (error != nullptr) *error = failure.errnoValue();
        return std::nullopt;
    }
}

SnapshotLogState logState(const std::optional<fsx::FD>& fd) {
    if (!fd) return {};
    const fsx::Stat st = fsx::statDescriptor(fd->get());
    return {true, st.inode, st.size, st.modificationSeconds, st.modificationNanoseconds};
}

SnapshotLogState logState(const MacRoot& root, const std::string& path) {
    return logState(openRegularInRoot(root, path));
}

std::uint32_t bigEndianWord(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

std::uint32_t littleEndianWord(const unsigned char* bytes) {
    return std::uint32_t{bytes[3]} << 24 | std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[1]} << 8 | bytes[0];
}

// SQLite's log checksum (wal.c), continued from `sums` over `size` bytes (a multiple of 8), its
// words read in the byte order the log's magic names.
void continueChecksum(bool bigEndian, const unsigned char* bytes, std::size_t size, std::array<std::uint32_t, 2>& sums) {
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        const std::uint32_t first = bigEndian ? bigEndianWord(bytes + at) : littleEndianWord(bytes + at);
        const std::uint32_t second = bigEndian ? bigEndianWord(bytes + at + 4) : littleEndianWord(bytes + at + 4);
        sums[0] += first + sums[1];
        sums[1] += second + sums[0];
    }
}

bool readAt(int fd, unsigned char* into, std::size_t size, std::int64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAt(int fd, const unsigned char* bytes, std::size_t size, std::int64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Walks what SQLite replays of the log open on `log` within its first `size` bytes, as its
// recovery does: a valid header, then frames while each carries the header's salts and continues
// the checksum chain. `each(offset, bytes, length)` gets the header and every such frame in
// order; it returns false to stop the walk. The end of the last commit frame walked (0 when there
// is none), or -1 when `each` stopped it.
template <typename Each>
std::int64_t walkReplayedLog(int log, std::int64_t size, Each&& each) {
    std::array<unsigned char, kWriteAheadHeaderBytes> header{};
    if (size < kWriteAheadHeaderBytes || !readAt(log, header.data(), header.size(), 0)) return 0;
    const std::uint32_t magic = bigEndianWord(header.data());
    const std::uint32_t pageSize = bigEndianWord(header.data() + 8);
    if ((magic & ~1U) != kWriteAheadMagic || bigEndianWord(header.data() + 4) != kWriteAheadVersion ||
        pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) {
        return 0;
    }
    const bool bigEndian = (magic & 1U) != 0;
    std::array<std::uint32_t, 2> sums{0, 0};
    continueChecksum(bigEndian, header.data(), 24, sums);
    if (sums[0] != bigEndianWord(header.data() + 24) || sums[1] != bigEndianWord(header.data() + 28)) return 0;
    if (!each(0, header.data(), header.size())) return -1;

    const std::int64_t frameBytes = kWriteAheadFrameHeaderBytes + pageSize;
    std::vector<unsigned char> frame(static_cast<std::size_t>(frameBytes));
    std::int64_t lastCommitEnd = 0;
    for (std::int64_t at = kWriteAheadHeaderBytes; at + frameBytes <= size; at += frameBytes) {
        if (!readAt(log, frame.data(), frame.size(), at)) break;
        if (std::memcmp(frame.data() + 8, header.data() + 16, 8) != 0 || bigEndianWord(frame.data()) == 0) break;
        continueChecksum(bigEndian, frame.data(), 8, sums);
        continueChecksum(bigEndian, frame.data() + kWriteAheadFrameHeaderBytes, pageSize, sums);
        if (sums[0] != bigEndianWord(frame.data() + 16) || sums[1] != bigEndianWord(frame.data() + 20)) break;
        if (!each(at, frame.data(), frame.size())) return -1;
        if (bigEndianWord(frame.data() + 4) != 0) lastCommitEnd = at + frameBytes;
    }
    return lastCommitEnd;
}

// The first `length` bytes of `from` written into the empty file `to` chunk by chunk, data only:
// a hole of `from` stays a hole. False when a read or write fails, `budget` refuses a chunk or a
// stop was asked; `taken` counts what the budget gave.
bool copyDataTaking(int from, int to, std::int64_t length, int folder, BrowserCopyBudget& budget,
                    const std::stop_token& stop, std::int64_t& taken, int& error) {
    std::int64_t at = 0;
    std::vector<unsigned char> buffer;
    while (at < length) {
        if (stop.stop_requested()) return false;
        off_t data = ::lseek(from, static_cast<off_t>(at), SEEK_DATA);
        off_t hole = length;
        if (data < 0) {
            if (errno == ENXIO) break;  // nothing but a hole up to the end
            data = static_cast<off_t>(at);
        } else {
            hole = ::lseek(from, data, SEEK_HOLE);
            if (hole < 0) hole = static_cast<off_t>(length);
        }
        if (data >= length) break;
        const std::int64_t end = std::min<std::int64_t>({static_cast<std::int64_t>(hole), length, data + kCopyChunk});
        if (end <= data) {
            at = data + 1;
            continue;
        }
        if (!budget.take(folder, end - data)) return false;
        taken += end - data;
        loff_t in = data;
        loff_t out = data;
        bool plain = false;
        while (in < end) {
            if (!plain) {
                const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<std::size_t>(end - in), 0);
                if (n > 0) continue;
                if (n < 0 && errno == EINTR) continue;
                if (n == 0) return false;  // shorter than it was: changing under the copy
                if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
                    error = errno;
                    return false;
                }
                plain = true;
            }
            buffer.resize(static_cast<std::size_t>(std::min<std::int64_t>(end - in, std::int64_t{1} << 20)));
            if (!readAt(from, buffer.data(), buffer.size(), in) || !writeAt(to, buffer.data(), buffer.size(), in)) {
                error = errno;
                return false;
            }
            in += static_cast<loff_t>(buffer.size());
        }
        at = end;
    }
    if (::ftruncate(to, static_cast<off_t>(length)) == 0) return true;
    error = errno;
    return false;
}

// The same, the budget taken back when the copy failed.
bool copyData(int from, int to, std::int64_t length, int folder, BrowserCopyBudget& budget, const std::stop_token& stop,
              int& error) {
    std::int64_t taken = 0;
    const bool copied = copyDataTaking(from, to, length, folder, budget, stop, taken, error);
    if (!copied) budget.giveBack(taken);
    return copied;
}

// What a failed open or copy says: nothing there, not a file of its own, denied, no room, or
// another failure.
BrowserDatabaseSnapshot::Failure failureOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return {true, BrowserReadProblem::failed, 0, 0};
        case ENXIO:
        case EISDIR:
        case ELOOP:
        case ESTALE: return {false, BrowserReadProblem::refused, 0, 0};
        case EACCES:
        case EPERM: return {false, BrowserReadProblem::denied, 0, 0};
        case ENOSPC:
        case EDQUOT: return {false, BrowserReadProblem::noRoom, 0, 0};
        default: return {false, BrowserReadProblem::failed, 0, 0};
    }
}

// What a failed walk to the database says: nothing there (ENOENT, ENOTDIR), or whether it is
// there could not be told (a folder on the way not searchable, a link loop, EIO …), with the errno.
BrowserDatabaseSnapshot::Failure lookupFailureOf(int error) {
    if (error == ENOENT || error == ENOTDIR) return {true, BrowserReadProblem::failed, 0, 0};
    return {false, BrowserReadProblem::notKnown, 0, 0, error != 0 ? error : EIO};
}

// What a failed open of a log or journal beside the database (whose folder was walked) says:
// nothing there; denied; no file of its own; otherwise not known, with the errno.
BrowserDatabaseSnapshot::Failure sideFailureOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM: return {false, BrowserReadProblem::denied, 0, 0};
        case ENXIO:
        case EISDIR:
        case ESTALE: return {false, BrowserReadProblem::refused, 0, 0};
        default: return lookupFailureOf(error);
    }
}

// A new file `name` in `folder` (mode 0600), nothing left there by an earlier attempt; errno
// tells why there is none.
std::optional<fsx::FD> createCopy(int folder, const std::string& name) {
    ::unlinkat(folder, name.c_str(), 0);
    try {
        return fsx::createExclusive(folder, name, 0600);
    } catch (const fsx::SystemError& failure) {
        errno = failure.errnoValue();
        return std::nullopt;
    }
}

// What became of a log or journal beside the database.
enum class SideCopy { none, copied, leftOut };

// Whether the log (`writeAheadLog`) or rollback journal open on `side`, of `size` bytes, holds
// something SQLite would take in: a commit frame it replays, or a journal header. Only its header
// and frame checks are read, never handed on.
bool holdsChanges(int side, std::int64_t size, bool writeAheadLog) {
    if (writeAheadLog) return BrowserDatabaseSnapshot::replayedLogBytes(side, size) > 0;
    std::array<unsigned char, kJournalMagic.size()> magic{};
    return readAt(side, magic.data(), magic.size(), 0) && magic == kJournalMagic;
}

// What SQLite replays of the log open on `log` copied as `name`: none when it holds no commit,
// leftOut (nothing left there) when its copy failed or passed the budget, with the failed call's
// errno in `error`.
SideCopy copyLog(int log, int folder, const std::string& name, BrowserCopyBudget& budget, const std::stop_token& stop,
                 int& error) {
    const std::int64_t size = fsx::statDescriptor(log).size;
    auto copy = createCopy(folder, name);
    if (!copy) {
        error = errno;
        return SideCopy::leftOut;
    }
    std::int64_t taken = 0;
    const std::int64_t end = walkReplayedLog(log, size, [&](std::int64_t offset, const unsigned char* bytes, std::size_t length) {
        if (stop.stop_requested() || !budget.take(folder, static_cast<std::int64_t>(length))) return false;
        taken += static_cast<std::int64_t>(length);
        if (writeAt(copy->get(), bytes, length, offset)) return true;
        error = errno;
        return false;
    });
    if (end > 0 && ::ftruncate(copy->get(), static_cast<off_t>(end)) == 0) return SideCopy::copied;
    if (end > 0) error = errno;
    ::unlinkat(folder, name.c_str(), 0);
    budget.giveBack(taken);
    return end == 0 ? SideCopy::none : SideCopy::leftOut;
}

// A rollback journal open on `journal` copied as `name` when its header says it is one: none
// when it does not, leftOut (nothing left there) when its copy failed or passed the budget, with
// the failed call's errno in `error`.
SideCopy copyJournal(int journal, int folder, const std::string& name, BrowserCopyBudget& budget, const std::stop_token& stop,
                     int& error) {
    std::array<unsigned char, kJournalMagic.size()> magic{};
    if (!readAt(journal, magic.data(), magic.size(), 0) || magic != kJournalMagic) return SideCopy::none;
    auto copy = createCopy(folder, name);
    if (!copy) error = errno;
    if (!copy || !copyData(journal, copy->get(), fsx::statDescriptor(journal).size, folder, budget, stop, error)) {
        ::unlinkat(folder, name.c_str(), 0);
        return SideCopy::leftOut;
    }
    return SideCopy::copied;
}

constexpr std::string_view kParentPrefix = "corvane-readings-";
constexpr std::size_t kParentSuffixSize = 6;  // mkdtemp's

std::mutex& parentMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& parentPath() {
    static std::string path;
    return path;
}

// The lock that tells the process's folder of readings in use: held on a descriptor of it while
// the process lives (the kernel lets it go when the process ends, however it ends; no child
// inherits it).
fsx::FD& parentLock() {
    static fsx::FD lock;
    return lock;
}

void removeParentAtExit() {
    const std::string& path = parentPath();
    if (!path.empty()) ::rmdir(path.c_str());  // only when empty
}

std::string temporaryFolder() {
    std::error_code error;
    std::string base = std::filesystem::temp_directory_path(error).string();
    if (error || base.empty() || base.front() != '/') base = "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

// The folder `name` of `temporary`, of this process's user, mode 0711 (or 0700: made, and its
// process killed before it was opened up), opened without following a link.
fsx::FD ownParentAt(int temporary, const std::string& name) {
    fsx::FD fd(::openat(temporary, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return fd;
    const fsx::Stat st = fsx::statDescriptor(fd.get());
    const auto mode = st.mode & 07777;
    if (st.uid != ::geteuid() || (mode != 0711 && mode != 0700)) return fsx::FD();
    return fd;
}


std::size_t removeAbandonedIn(const std::string& folder) {
    // 0700: made, and its process killed before it was opened up.
    static const AbandonedFolderShape shape{kParentPrefix, kParentSuffixSize, [](std::uint32_t permissions) {
                                                return permissions == 0711 || permissions == 0700;
                                            }};
    return removeAbandonedFolders(folder, shape, parentPath());
}

// The folder of the readings' folders: the process's own, mode 0711, made once (and again when it
// is gone or no longer so), locked while the process lives. Its descriptor, opened without
// following a link. The first time, the folders of readings whose process ended are removed.
std::optional<std::pair<std::string, fsx::FD>> readingsParent() {
    std::lock_guard lock(parentMutex());
    std::string& path = parentPath();
    static std::once_flag swept;
    std::call_once(swept, [] { (void)removeAbandonedIn(temporaryFolder()); });
    const auto opened = [](const std::string& folder) -> std::optional<fsx::FD> {
        fsx::FD fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) return std::nullopt;
        const fsx::Stat st = fsx::statDescriptor(fd.get());
        if (st.uid != ::geteuid() || (st.mode & 07777) != 0711) return std::nullopt;
        return fd;
    };
    // A child forked from a process that read makes a folder of its own: the one it inherited is
    // its parent's, and stays locked as long as its parent lives.
    static pid_t maker = 0;
    if (!path.empty() && parentLock() && maker == ::getpid()) {
        if (auto fd = opened(path)) return std::pair{path, std::move(*fd)};
    }
    const std::string temporaryPath = temporaryFolder();
    const fsx::FD temporary(::open(temporaryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!temporary) return std::nullopt;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string pattern = temporaryPath + "/" + std::string(kParentPrefix) + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
        const std::string name = pattern.substr(temporaryPath.size() + 1);
        if (::fchmodat(temporary.get(), name.c_str(), 0711, 0) != 0) {
            ::unlinkat(temporary.get(), name.c_str(), AT_REMOVEDIR);
            return std::nullopt;
        }
        fsx::FD held = ownParentAt(temporary.get(), name);
        // Another process's sweep may hold it, or have removed it, between its making and the
        // lock: then it is left to that sweep and another one is made.
        if (!held || ::flock(held.get(), LOCK_EX | LOCK_NB) != 0 || !fsx::stillNamed(temporary.get(), name, held.get())) {
            continue;
        }
        static std::once_flag registered;
        std::call_once(registered, [] { std::atexit(removeParentAtExit); });
        path = pattern;
        parentLock() = std::move(held);
        maker = ::getpid();
        if (auto fd = opened(path)) return std::pair{path, std::move(*fd)};
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<BrowserReadingFolder> BrowserReadingFolder::make() {
    auto parent = readingsParent();
    if (!parent) return std::nullopt;
    std::string folder = parent->first + "/browser-reading-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) return std::nullopt;
    std::string name = folder.substr(parent->first.size() + 1);
    fsx::FD descriptor(::openat(parent->second.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor) {
        ::unlinkat(parent->second.get(), name.c_str(), AT_REMOVEDIR);
        return std::nullopt;
    }
    return BrowserReadingFolder(std::move(folder), std::move(name), std::move(parent->second), std::move(descriptor));
}

std::size_t BrowserReadingFolder::removeAbandoned() {
    std::lock_guard lock(parentMutex());
    return removeAbandonedIn(temporaryFolder());
}

std::string BrowserReadingFolder::parent() {
    std::lock_guard lock(parentMutex());
    return parentPath();
}

BrowserReadingFolder::BrowserReadingFolder(BrowserReadingFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      name_(std::exchange(other.name_, {})),
      parent_(std::move(other.parent_)),
      descriptor_(std::move(other.descriptor_)) {}

BrowserReadingFolder& BrowserReadingFolder::operator=(BrowserReadingFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        name_ = std::exchange(other.name_, {});
        parent_ = std::move(other.parent_);
        descriptor_ = std::move(other.descriptor_);
    }
    return *this;
}

BrowserReadingFolder::~BrowserReadingFolder() { remove(); }

bool BrowserReadingFolder::handOver(std::uint32_t uid, std::uint32_t gid) const {
    bool given = true;
    try {
        // Only the copies this process made are there yet.
        fsx::listDirectory(descriptor_.get(), {}, [&](std::string_view name) {
            given = ::fchownat(descriptor_.get(), std::string(name).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) == 0 && given;
        });
    } catch (const fsx::SystemError&) {
        return false;
    }
    return ::fchown(descriptor_.get(), uid, gid) == 0 && given;
}

void BrowserReadingFolder::remove() noexcept {
    if (name_.empty()) return;
    descriptor_.reset();
    try {
        // By descriptor, links never followed: the folder may have been its reader's.
        fsx::removeTree(parent_.get(), name_);
    } catch (const Error&) {
    }
    name_.clear();
    path_.clear();
    parent_.reset();
}

bool BrowserCopyBudget::take(int folder, std::int64_t bytes) {
    if (bytes < 0 || bytes > left_) {
        refusal_ = Refusal{BrowserReadProblem::limit, 0, 0};
        return false;
    }
    const std::optional<std::int64_t> free = freeSpace(folder);
    if (!free) {
        refusal_ = Refusal{BrowserReadProblem::failed, 0, 0};
        return false;
    }
    if (*free < saturatingAdd(bytes, reserve_)) {
        refusal_ = Refusal{BrowserReadProblem::noRoom, saturatingAdd(bytes, reserve_), *free};
        return false;
    }
    left_ -= bytes;
    return true;
}

std::optional<std::int64_t> BrowserCopyBudget::freeSpace(int folder) const {
    if (freeSpace_) return freeSpace_(folder);
    struct statvfs space {};
    if (::fstatvfs(folder, &space) != 0) return std::nullopt;
    const auto bytesFree = static_cast<long double>(space.f_bavail) * static_cast<long double>(space.f_frsize);
    return bytesFree >= static_cast<long double>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(bytesFree);
}

std::int64_t BrowserDatabaseSnapshot::replayedLogBytes(int log, std::int64_t size) {
    return std::max<std::int64_t>(0, walkReplayedLog(log, size, [](std::int64_t, const unsigned char*, std::size_t) {
        return true;
    }));
}

std::optional<BrowserDatabaseSnapshot> BrowserDatabaseSnapshot::take(const MacRoot& root, const std::string& path,
                                                                     const FolderFor& folderFor, const std::string& name,
                                                                     bool journals, BrowserCopyBudget& budget,
                                                                     std::stop_token stop, Failure* failure) {
    Failure ignored;
    Failure& why = failure != nullptr ? *failure : ignored;
    why = Failure{};
    const auto resolved = inroot::resolvedPath(root, path);
    if (!resolved) {
        // Nothing there; something that is no way to a file (a link leading nowhere); or a way
        // that could not be walked (a folder not searchable, a link loop): not known, and why.
        try {
            (void)inroot::statPath(root, path);
            try {
                (void)inroot::open(root, path, O_PATH);
                why = Failure{false, BrowserReadProblem::refused, 0, 0};
            } catch (const fsx::SystemError& error) {
                const int code = error.errnoValue();
                // A link there that leads nowhere, or to itself, is no way to a file; a way past it
                // that could not be walked leaves it not known.
                why = code == ENOENT || code == ENOTDIR || code == ELOOP ? Failure{false, BrowserReadProblem::refused, 0, 0}
                                                                         : lookupFailureOf(code);
            }
        } catch (const fsx::SystemError& error) {
            why = lookupFailureOf(error.errnoValue());
        }
        return std::nullopt;
    }
    int openError = 0;
    auto database = openRegularInRoot(root, *resolved, &openError);
    if (!database) {
        why = failureOf(openError);
        return std::nullopt;
    }
    const fsx::Stat opened = fsx::statDescriptor(database->get());
    errno = 0;
    const BrowserReadingFolder* folder = folderFor(opened.uid);
    if (folder == nullptr) {
        // The temporary folder refused the copy's folder: the database was opened, so the cause is
        // the temporary folder's, never the database's. Only a full disk has a problem of its own.
        const int error = errno;
        why = error == ENOSPC || error == EDQUOT ? Failure{false, BrowserReadProblem::noRoom, 0, 0}
                                                 : Failure{false, BrowserReadProblem::noCopyFolder, 0, 0};
        return std::nullopt;
    }
    BrowserDatabaseSnapshot snapshot{name, opened.uid, opened.gid, false, std::nullopt};

    const int into = folder->descriptor();
    const std::string wal = *resolved + "-wal";
    const std::string journal = *resolved + "-journal";
    const std::string walCopy = name + "-wal";
    const std::string journalCopy = name + "-journal";
    // A log or journal of another owner is no part of the database: a link planted there must not
    // hand another user's file to the shell that reads as the database's owner. When it holds
    // changes SQLite would take in (a crashed browser's log left by another account), the
    // database is read without them, and that is said.
    // A log or journal that could not be looked at is no log that is not there: the database is
    // then read without it, and that is said.
    std::optional<Failure> sideUnknown;
    const auto sideFile = [&](const std::string& side) -> std::optional<fsx::FD> {
        int error = 0;
        auto file = openRegularInRoot(root, side, &error);
        if (!file) {
            if (const Failure lookup = sideFailureOf(error); !lookup.absent) sideUnknown = lookup;
            return std::nullopt;
        }
        const fsx::Stat st = fsx::statDescriptor(file->get());
        if (st.uid != opened.uid) {
            if (holdsChanges(file->get(), st.size, side == wal)) {
                sideUnknown = Failure{false, BrowserReadProblem::otherOwner, 0, 0};
            }
            return std::nullopt;
        }
        return file;
    };
    // Why a side copy or the database's copy failed: the budget's refusal, a stop, or the error.
    const auto copyFailure = [&](int error) -> Failure {
        if (stop.stop_requested()) return {false, BrowserReadProblem::stopped, 0, 0};
        if (const auto& refusal = budget.lastRefusal()) {
            Failure refused{false, refusal->problem, 0, 0};
            if (refusal->problem == BrowserReadProblem::noRoom) {
                // The whole copy must fit: what was copied of it is removed again.
                const std::int64_t whole = saturatingAdd(opened.size, logState(sideFile(wal)).size);
                refused.roomNeeded = saturatingAdd(whole, budget.reserve());
                refused.roomFree = refusal->roomFree;
            }
            return refused;
        }
        Failure other = failureOf(error);
        if (other.absent) other = Failure{false, BrowserReadProblem::failed, 0, 0};
        if (other.problem == BrowserReadProblem::noRoom) {
            // The file system ran out of room after the budget let the copy start (another
            // writer, a quota): the copy needs what the budget asks of any.
            const std::int64_t whole = saturatingAdd(opened.size, logState(sideFile(wal)).size);
            other.roomNeeded = saturatingAdd(whole, budget.reserve());
            other.roomFree = budget.freeSpace(into).value_or(0);
        }
        return other;
    };
    for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
        // What this attempt's copies take is given back when they are removed.
        const BrowserCopyBudget before = budget;
        budget.clearRefusal();
        sideUnknown.reset();
        const auto walFile = sideFile(wal);
        const auto journalFile = journals ? sideFile(journal) : std::nullopt;
        const SnapshotLogState walBefore = logState(walFile);
        const SnapshotLogState journalBefore = logState(journalFile);
        // The logs first: pages a checkpoint writes into the database meanwhile are in them.
        int sideError = 0;
        const SideCopy log = walFile ? copyLog(walFile->get(), into, walCopy, budget, stop, sideError) : SideCopy::none;
        const SideCopy rollback =
            journalFile ? copyJournal(journalFile->get(), into, journalCopy, budget, stop, sideError) : SideCopy::none;
        const std::optional<Failure> sideLeftOut =
            log == SideCopy::leftOut || rollback == SideCopy::leftOut ? std::optional(copyFailure(sideError)) : sideUnknown;
        budget.clearRefusal();
        // The database as far as it went as its copy starts.
        const auto copy = stop.stop_requested() ? std::nullopt : createCopy(into, name);
        int error = copy ? 0 : errno;
        if (!copy || !copyData(database->get(), copy->get(), fsx::statDescriptor(database->get()).size, into, budget, stop,
                               error)) {
            why = copyFailure(error);
            for (const std::string& each : {walCopy, journalCopy, name}) ::unlinkat(into, each.c_str(), 0);
            budget = before;
            return std::nullopt;
        }
        snapshot.logLeftOut = sideLeftOut;
        if (!sideLeftOut && !journals) {
            // Without our layer no rollback journal is played back: one that holds a change the
            // browser did not finish is left out, and the database read as its file holds it.
            if (const auto unplayed = sideFile(journal)) {
                std::array<unsigned char, kJournalMagic.size()> magic{};
                if (readAt(unplayed->get(), magic.data(), magic.size(), 0) && magic == kJournalMagic) {
                    snapshot.logLeftOut = Failure{false, BrowserReadProblem::layerMissing, 0, 0};
                }
            }
        }
        if (!snapshot.logLeftOut && sideUnknown) snapshot.logLeftOut = sideUnknown;
        snapshot.withoutLog = snapshot.logLeftOut.has_value();
        const bool steady = logState(root, wal) == walBefore && (!journals || logState(root, journal) == journalBefore);
        // A log that never holds still for a copy: the last one is read as it is.
        if (steady || attempt + 1 == kCopyAttempts) break;
        ::unlinkat(into, walCopy.c_str(), 0);
        ::unlinkat(into, journalCopy.c_str(), 0);
        budget = before;
    }
    return snapshot;
}

}  // namespace corvane
