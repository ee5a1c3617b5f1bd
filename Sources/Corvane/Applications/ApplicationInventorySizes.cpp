// Data flow: lstat of the path → (a folder) depth-first walk, each folder read whole with
// readdir and each entry's status read relative to the folder's descriptor → blocks summed →
// KiB rounded up → a measurement in the parser's terms. Invariants: every entry is counted at
// most once (links by identity), nothing outside the path's device is counted or entered, no
// link is followed, and at most kInventorySizesKeptDepth + 1 descriptors are open per walk.
#include "Corvane/Applications/ApplicationInventorySizes.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvane::ApplicationInventorySizes {

namespace {

// Folders nearer the top keep their descriptor while their subfolders are walked; deeper ones
// are reopened by their path from the deepest kept one, so a walk holds a bounded number of
// descriptors however deep the tree (four walks run at once beside the rest of the program).
constexpr int kInventorySizesKeptDepth = 32;
// The parser refuses a KiB count from 2^53 on.
constexpr std::uint64_t kInventorySizesLimitKiB = std::uint64_t{1} << 53;
// The stop and the time limit are checked at each folder and every this many entries.
constexpr unsigned kInventorySizesCheckEvery = 256;
constexpr int kInventorySizesOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

struct InventorySizesIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const InventorySizesIdentity&) const = default;
};

struct InventorySizesIdentityHash {
    std::size_t operator()(const InventorySizesIdentity& identity) const noexcept {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(identity.inode) * 1000003u ^
                                          static_cast<std::uint64_t>(identity.device));
    }
};

class InventorySizeWalk {
public:
    InventorySizeWalk(dev_t device, double timeLimitSeconds, std::stop_token stop)
        : device_(device),
          deadline_(std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeLimitSeconds))),
          stop_(std::move(stop)) {}

    // Counts an entry's blocks unless it is a further link of a file already counted.
    void count(const struct stat& status) {
        if (!S_ISDIR(status.st_mode) && status.st_nlink > 1 && !linked_.insert({status.st_dev, status.st_ino}).second) {
            return;
        }
        blocks_ += static_cast<std::uint64_t>(status.st_blocks);
    }

    // Walks the folder `status` describes, at `path` (an absolute or working-folder path).
    void walkRoot(const std::string& path, const struct stat& status) {
        const int fd = ::open(path.c_str(), kInventorySizesOpenFlags);
        if (!opened(fd, status)) return;
        ancestors_.push_back({status.st_dev, status.st_ino});
        walkFolder(fd, -1, std::string(), 0);
    }

    bool ended() const { return ended_; }
    bool errors() const { return errors_; }
    std::uint64_t blocks() const { return blocks_; }

private:
    struct Subfolder {
        std::string name;
        InventorySizesIdentity identity;
    };

    bool keepGoing() {
        if (ended_) return false;
        if (stop_.stop_requested() || std::chrono::steady_clock::now() >= deadline_) ended_ = true;
        return !ended_;
    }

    // A folder that cannot be opened, or that is no longer the one whose status was read, counts
    // itself only (its status was counted), as du counts a folder it cannot read.
    bool opened(int fd, const struct stat& expected) {
        if (fd < 0) {
            errors_ = true;
            return false;
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0 || status.st_dev != expected.st_dev || status.st_ino != expected.st_ino) {
            ::close(fd);
            errors_ = true;
            return false;
        }
        return true;
    }

    bool onAncestorChain(const InventorySizesIdentity& identity) const {
        for (const auto& ancestor : ancestors_) {
            if (ancestor == identity) return true;
        }
        return false;
    }

    // Counts the entries of the folder open at `fd` (which this closes) and walks its subfolders.
    // `anchor` is the deepest kept descriptor above it and `fromAnchor` its path from there.
    void walkFolder(int fd, int anchor, const std::string& fromAnchor, int depth) {
        if (!keepGoing()) {
            ::close(fd);
            return;
        }
        DIR* stream = ::fdopendir(fd);
        if (stream == nullptr) {
            ::close(fd);
            errors_ = true;
            return;
        }
        std::vector<Subfolder> subfolders;
        unsigned entries = 0;
        for (;;) {
            if (++entries % kInventorySizesCheckEvery == 0 && !keepGoing()) break;
            errno = 0;
            const dirent* entry = ::readdir(stream);
            if (entry == nullptr) {
                if (errno != 0) errors_ = true;
                break;
            }
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            struct stat status {};
            if (::fstatat(::dirfd(stream), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                errors_ = true;  // left out, as du leaves out what it cannot access
                continue;
            }
            if (status.st_dev != device_) continue;  // another device: neither counted nor entered
            if (S_ISDIR(status.st_mode)) {
                const InventorySizesIdentity identity{status.st_dev, status.st_ino};
                if (onAncestorChain(identity)) continue;  // a folder mounted inside itself
                subfolders.push_back({name, identity});
            }
            count(status);
        }
        const bool kept = depth < kInventorySizesKeptDepth;
        const int childAnchor = kept ? ::dirfd(stream) : anchor;
        if (!kept) {
            ::closedir(stream);
            stream = nullptr;
        }
        for (const auto& subfolder : subfolders) {
            if (ended_) break;
            const std::string relative = kept ? subfolder.name : fromAnchor + "/" + subfolder.name;
            struct stat expected {};
            expected.st_dev = subfolder.identity.device;
            expected.st_ino = subfolder.identity.inode;
            const int child = ::openat(childAnchor, relative.c_str(), kInventorySizesOpenFlags);
            if (!opened(child, expected)) continue;
            ancestors_.push_back(subfolder.identity);
            walkFolder(child, childAnchor, relative, depth + 1);
            ancestors_.pop_back();
        }
        if (stream != nullptr) ::closedir(stream);
    }

    dev_t device_;
    std::chrono::steady_clock::time_point deadline_;
    std::stop_token stop_;
    std::uint64_t blocks_ = 0;
    bool errors_ = false;
    bool ended_ = false;
    std::unordered_set<InventorySizesIdentity, InventorySizesIdentityHash> linked_;
    std::vector<InventorySizesIdentity> ancestors_;
};

}  // namespace

DiskUsageMeasurement measure(const std::string& path, double timeLimitSeconds, std::stop_token stop) {
    const DiskUsageMeasurement unavailable{path, 0, DiskMeasurementState::unavailable};
    if (stop.stop_requested() || path.empty()) return unavailable;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return unavailable;  // du prints no size for it
    InventorySizeWalk walk(status.st_dev, timeLimitSeconds, std::move(stop));
    walk.count(status);
    if (S_ISDIR(status.st_mode)) walk.walkRoot(path, status);
    if (walk.ended()) return unavailable;
    const std::uint64_t kibibytes = (walk.blocks() + 1) / 2;
    if (kibibytes >= kInventorySizesLimitKiB) return unavailable;
    const auto bytes = static_cast<std::int64_t>(kibibytes) * 1024;
    if (!walk.errors()) return {path, bytes, DiskMeasurementState::complete};
    return bytes > 0 ? DiskUsageMeasurement{path, bytes, DiskMeasurementState::partial} : unavailable;
}

}  // namespace corvane::ApplicationInventorySizes
