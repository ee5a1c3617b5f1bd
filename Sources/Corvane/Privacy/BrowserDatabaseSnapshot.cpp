#include "Corvane/Privacy/BrowserDatabaseSnapshot.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Corvane/Platform/DescriptorTree.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"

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
std::optional<fsx::FD> openRegularInRoot(const MacRoot& root, const std::string& path) {
    try {
        return inroot::openRegular(root, path, O_RDONLY);
    } catch (const fsx::SystemError&) {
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
                    const std::stop_token& stop, std::int64_t& taken) {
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
                if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
                plain = true;
            }
            buffer.resize(static_cast<std::size_t>(std::min<std::int64_t>(end - in, std::int64_t{1} << 20)));
            if (!readAt(from, buffer.data(), buffer.size(), in) || !writeAt(to, buffer.data(), buffer.size(), in)) {
                return false;
            }
            in += static_cast<loff_t>(buffer.size());
        }
        at = end;
    }
    return ::ftruncate(to, static_cast<off_t>(length)) == 0;
}

// The same, the budget taken back when the copy failed.
bool copyData(int from, int to, std::int64_t length, int folder, BrowserCopyBudget& budget, const std::stop_token& stop) {
    std::int64_t taken = 0;
    const bool copied = copyDataTaking(from, to, length, folder, budget, stop, taken);
    if (!copied) budget.giveBack(taken);
    return copied;
}

// A new file `name` in `folder` (mode 0600), nothing left there by an earlier attempt.
std::optional<fsx::FD> createCopy(int folder, const std::string& name) {
    ::unlinkat(folder, name.c_str(), 0);
    try {
        return fsx::createExclusive(folder, name, 0600);
    } catch (const fsx::SystemError&) {
        return std::nullopt;
    }
}

// What became of a log or journal beside the database.
enum class SideCopy { none, copied, leftOut };

// What SQLite replays of the log open on `log` copied as `name`: none when it holds no commit,
// leftOut (nothing left there) when its copy failed or passed the budget.
SideCopy copyLog(int log, int folder, const std::string& name, BrowserCopyBudget& budget, const std::stop_token& stop) {
    const std::int64_t size = fsx::statDescriptor(log).size;
    auto copy = createCopy(folder, name);
    if (!copy) return SideCopy::leftOut;
    std::int64_t taken = 0;
    const std::int64_t end = walkReplayedLog(log, size, [&](std::int64_t offset, const unsigned char* bytes, std::size_t length) {
        if (stop.stop_requested() || !budget.take(folder, static_cast<std::int64_t>(length))) return false;
        taken += static_cast<std::int64_t>(length);
        return writeAt(copy->get(), bytes, length, offset);
    });
    if (end > 0 && ::ftruncate(copy->get(), static_cast<off_t>(end)) == 0) return SideCopy::copied;
    ::unlinkat(folder, name.c_str(), 0);
    budget.giveBack(taken);
    return end == 0 ? SideCopy::none : SideCopy::leftOut;
}

// A rollback journal open on `journal` copied as `name` when its header says it is one: none
// when it does not, leftOut (nothing left there) when its copy failed or passed the budget.
SideCopy copyJournal(int journal, int folder, const std::string& name, BrowserCopyBudget& budget, const std::stop_token& stop) {
    std::array<unsigned char, kJournalMagic.size()> magic{};
    if (!readAt(journal, magic.data(), magic.size(), 0) || magic != kJournalMagic) return SideCopy::none;
    auto copy = createCopy(folder, name);
    if (!copy || !copyData(journal, copy->get(), fsx::statDescriptor(journal).size, folder, budget, stop)) {
        ::unlinkat(folder, name.c_str(), 0);
        return SideCopy::leftOut;
    }
    return SideCopy::copied;
}

std::mutex& parentMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& parentPath() {
    static std::string path;
    return path;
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

// The folder of the readings' folders: the process's own, mode 0711, made once (and again when it
// is gone or no longer so). Its descriptor, opened without following a link.
std::optional<std::pair<std::string, fsx::FD>> readingsParent() {
    std::lock_guard lock(parentMutex());
    std::string& path = parentPath();
    const auto opened = [](const std::string& folder) -> std::optional<fsx::FD> {
        fsx::FD fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) return std::nullopt;
        const fsx::Stat st = fsx::statDescriptor(fd.get());
        if (st.uid != ::geteuid() || (st.mode & 07777) != 0711) return std::nullopt;
        return fd;
    };
    if (!path.empty()) {
        if (auto fd = opened(path)) return std::pair{path, std::move(*fd)};
    }
    std::string pattern = temporaryFolder() + "/corvane-readings-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    if (::chmod(pattern.c_str(), 0711) != 0) {
        ::rmdir(pattern.c_str());
        return std::nullopt;
    }
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(removeParentAtExit); });
    path = pattern;
    if (auto fd = opened(path)) return std::pair{path, std::move(*fd)};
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
    if (bytes < 0 || bytes > left_) return false;
    struct statvfs space {};
    if (::fstatvfs(folder, &space) != 0) return false;
    const auto free = static_cast<long double>(space.f_bavail) * static_cast<long double>(space.f_frsize);
    if (free < static_cast<long double>(bytes) + static_cast<long double>(reserve_)) return false;
    left_ -= bytes;
    return true;
}

std::int64_t BrowserDatabaseSnapshot::replayedLogBytes(int log, std::int64_t size) {
    return std::max<std::int64_t>(0, walkReplayedLog(log, size, [](std::int64_t, const unsigned char*, std::size_t) {
        return true;
    }));
}

std::optional<BrowserDatabaseSnapshot> BrowserDatabaseSnapshot::take(const MacRoot& root, const std::string& path,
                                                                     const FolderFor& folderFor, const std::string& name,
                                                                     bool journals, BrowserCopyBudget& budget,
                                                                     std::stop_token stop) {
    const auto resolved = inroot::resolvedPath(root, path);
    if (!resolved) return std::nullopt;
    auto database = openRegularInRoot(root, *resolved);
    if (!database) return std::nullopt;
    const fsx::Stat opened = fsx::statDescriptor(database->get());
    const BrowserReadingFolder* folder = folderFor(opened.uid);
    if (folder == nullptr) return std::nullopt;
    BrowserDatabaseSnapshot snapshot{name, opened.uid, opened.gid, false};

    const int into = folder->descriptor();
    const std::string wal = *resolved + "-wal";
    const std::string journal = *resolved + "-journal";
    const std::string walCopy = name + "-wal";
    const std::string journalCopy = name + "-journal";
    // A log or journal of another owner is no part of the database: a link planted there must not
    // hand another user's file to the shell that reads as the database's owner.
    const auto sideFile = [&](const std::string& side) -> std::optional<fsx::FD> {
        auto file = openRegularInRoot(root, side);
        if (file && fsx::statDescriptor(file->get()).uid != opened.uid) return std::nullopt;
        return file;
    };
    for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
        // What this attempt's copies take is given back when they are removed.
        const BrowserCopyBudget before = budget;
        const auto walFile = sideFile(wal);
        const auto journalFile = journals ? sideFile(journal) : std::nullopt;
        const SnapshotLogState walBefore = logState(walFile);
        const SnapshotLogState journalBefore = logState(journalFile);
        // The logs first: pages a checkpoint writes into the database meanwhile are in them.
        const SideCopy log = walFile ? copyLog(walFile->get(), into, walCopy, budget, stop) : SideCopy::none;
        const SideCopy rollback = journalFile ? copyJournal(journalFile->get(), into, journalCopy, budget, stop) : SideCopy::none;
        // The database as far as it went as its copy starts.
        const auto copy = stop.stop_requested() ? std::nullopt : createCopy(into, name);
        if (!copy || !copyData(database->get(), copy->get(), fsx::statDescriptor(database->get()).size, into, budget, stop)) {
            for (const std::string& each : {walCopy, journalCopy, name}) ::unlinkat(into, each.c_str(), 0);
            budget = before;
            return std::nullopt;
        }
        snapshot.withoutLog = log == SideCopy::leftOut || rollback == SideCopy::leftOut;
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
