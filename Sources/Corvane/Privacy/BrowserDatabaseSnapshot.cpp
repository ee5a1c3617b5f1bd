#include "Corvane/Privacy/BrowserDatabaseSnapshot.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"

namespace corvane {

namespace {

constexpr std::size_t kWriteAheadHeaderBytes = 32;
constexpr std::size_t kWriteAheadFrameHeaderBytes = 24;
constexpr std::array<unsigned char, 8> kJournalMagic = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr int kCopyAttempts = 3;

// What tells one state of a log from another: which file, how long, when last written.
struct SnapshotLogState {
    bool exists = false;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const SnapshotLogState&) const = default;
};

std::optional<fsx::FD> openRegularInRoot(const MacRoot& root, const std::string& path) {
    try {
        // Non-blocking, so a FIFO put in a profile cannot hold the open.
        fsx::FD fd = inroot::open(root, path, O_RDONLY | O_NONBLOCK);
        if (!fsx::statDescriptor(fd.get()).isRegular()) return std::nullopt;
        return fd;
    } catch (const fsx::SystemError&) {
        return std::nullopt;
    }
}

SnapshotLogState snapshotLogState(const MacRoot& root, const std::string& path) {
    const auto fd = openRegularInRoot(root, path);
    if (!fd) return {};
    const fsx::Stat st = fsx::statDescriptor(fd->get());
    return {true, st.inode, st.size, st.modificationSeconds, st.modificationNanoseconds};
}

// The rest of `from` (from its current offset) appended to `to`.
bool copyDescriptor(int from, int to) {
    bool plain = false;
    while (true) {
        ssize_t n = 0;
        if (!plain) {
            n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                plain = true;
                continue;
            }
        } else {
            char buffer[1 << 16];
            n = ::read(from, buffer, sizeof buffer);
            if (n > 0 && !fsx::writeAll(to, std::string_view(buffer, static_cast<std::size_t>(n)))) return false;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
    }
}

bool copyFileInto(const MacRoot& root, const std::string& path, int folder, const std::string& name) {
    const auto source = openRegularInRoot(root, path);
    if (!source) return false;
    ::unlinkat(folder, name.c_str(), 0);
    try {
        const fsx::FD copy = fsx::createExclusive(folder, name, 0600);
        return copyDescriptor(source->get(), copy.get());
    } catch (const fsx::SystemError&) {
        return false;
    }
}

}  // namespace

std::optional<BrowserReadingFolder> BrowserReadingFolder::make() {
    const std::string parent = commandOutputDirectory();
    if (parent.empty()) return std::nullopt;
    std::string folder = parent + "/browser-reading-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) return std::nullopt;
    fsx::FD descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor) {
        ::rmdir(folder.c_str());
        return std::nullopt;
    }
    return BrowserReadingFolder(std::move(folder), std::move(descriptor));
}

BrowserReadingFolder::BrowserReadingFolder(BrowserReadingFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), descriptor_(std::move(other.descriptor_)) {}

BrowserReadingFolder& BrowserReadingFolder::operator=(BrowserReadingFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        descriptor_ = std::move(other.descriptor_);
    }
    return *this;
}

BrowserReadingFolder::~BrowserReadingFolder() { remove(); }

void BrowserReadingFolder::remove() noexcept {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
    descriptor_.reset();
}

bool BrowserDatabaseSnapshot::logMayHoldRows(const MacRoot& root, const std::string& resolvedPath, bool journals) {
    if (const auto wal = openRegularInRoot(root, resolvedPath + "-wal")) {
        const fsx::Stat st = fsx::statDescriptor(wal->get());
        if (st.size >= static_cast<std::int64_t>(kWriteAheadHeaderBytes + kWriteAheadFrameHeaderBytes)) return true;
    }
    if (!journals) return false;
    if (const auto journal = openRegularInRoot(root, resolvedPath + "-journal")) {
        std::array<unsigned char, 8> header{};
        if (::pread(journal->get(), header.data(), header.size(), 0) == static_cast<ssize_t>(header.size()) &&
            header == kJournalMagic) {
            return true;
        }
    }
    return false;
}

std::optional<BrowserDatabaseSnapshot> BrowserDatabaseSnapshot::take(const MacRoot& root, const std::string& path,
                                                                     const BrowserReadingFolder* folder,
                                                                     const std::string& name, bool journals) {
    const auto resolved = inroot::resolvedPath(root, path);
    if (!resolved || !openRegularInRoot(root, *resolved)) return std::nullopt;
    const BrowserDatabaseSnapshot inPlace{*resolved, false};
    if (folder == nullptr || !logMayHoldRows(root, *resolved, journals)) return inPlace;

    const int into = folder->descriptor();
    const std::string wal = *resolved + "-wal";
    const std::string journal = *resolved + "-journal";
    const std::string walCopy = name + "-wal";
    const std::string journalCopy = name + "-journal";
    for (int attempt = 0; attempt < kCopyAttempts; ++attempt) {
        const SnapshotLogState walBefore = snapshotLogState(root, wal);
        const SnapshotLogState journalBefore = journals ? snapshotLogState(root, journal) : SnapshotLogState{};
        bool copied = true;
        // The logs first: pages a checkpoint writes into the database meanwhile are in them.
        if (walBefore.exists) copied = copied && copyFileInto(root, wal, into, walCopy);
        if (journalBefore.exists) copied = copied && copyFileInto(root, journal, into, journalCopy);
        copied = copied && copyFileInto(root, *resolved, into, name);
        if (!copied) {
            for (const std::string& each : {walCopy, journalCopy, name}) ::unlinkat(into, each.c_str(), 0);
            return inPlace;
        }
        const bool steady = snapshotLogState(root, wal) == walBefore &&
                            (!journals || snapshotLogState(root, journal) == journalBefore);
        // A log that never holds still for a copy: the last one is read as it is.
        if (steady || attempt + 1 == kCopyAttempts) break;
        ::unlinkat(into, walCopy.c_str(), 0);
        ::unlinkat(into, journalCopy.c_str(), 0);
    }
    return BrowserDatabaseSnapshot{folder->path() + "/" + name, true};
}

}  // namespace corvane
