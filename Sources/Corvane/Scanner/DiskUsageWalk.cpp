// Data flow: lstat of each given path → (a folder) depth-first walk, each folder read whole with
// readdir and each entry's status read relative to the folder's descriptor → blocks summed per
// given path → KiB rounded up → problems attributed to the given paths they lie under → one
// measurement per path in the parser's terms. Invariants: every entry is counted at most once per
// run (links by identity; every entry when several paths are given), nothing outside a path's
// device is counted or entered, no link is followed, and at most kDiskUsageWalkKeptDepth + 1
// descriptors are open per walk.
#include "Corvane/Scanner/DiskUsageWalk.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace corvane::DiskUsageWalk {

namespace {

// Folders nearer the top keep their descriptor while their subfolders are walked; deeper ones
// are reopened by their path from the deepest kept one, so a walk holds a bounded number of
// descriptors however deep the tree (several walks run at once beside the rest of the program).
constexpr int kDiskUsageWalkKeptDepth = 32;
// The parser refuses a KiB count from 2^53 on.
constexpr std::uint64_t kDiskUsageWalkLimitKiB = std::uint64_t{1} << 53;
// The stop and the time limit are checked at each folder and every this many entries.
constexpr unsigned kDiskUsageWalkCheckEvery = 256;
constexpr int kDiskUsageWalkOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

struct DiskUsageWalkIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const DiskUsageWalkIdentity&) const = default;
};

struct DiskUsageWalkIdentityHash {
    std::size_t operator()(const DiskUsageWalkIdentity& identity) const noexcept {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(identity.inode) * 1000003u ^
                                          static_cast<std::uint64_t>(identity.device));
    }
};

// du names a problem's path after the given path it walks ("P/x"), without doubling a slash
// the given path ends with.
std::string diskUsageWalkChild(const std::string& folder, std::string_view name) {
    std::string child = folder;
    if (child.empty() || child.back() != '/') child += '/';
    child += name;
    return child;
}

class DiskUsageTreeWalk {
public:
    // `countEveryEntryOnce`: du's rule for more than one given path, where folders and files with
    // a single link are remembered too, so that overlapping paths count nothing twice.
    DiskUsageTreeWalk(bool countEveryEntryOnce, double timeLimitSeconds, std::stop_token stop)
        : countEveryEntryOnce_(countEveryEntryOnce),
          deadline_(std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeLimitSeconds))),
          stop_(std::move(stop)) {}

    // The blocks counted under `path`; none when its status cannot be read or it was counted
    // under an earlier path (du prints no size for either).
    std::optional<std::uint64_t> walkPath(const std::string& path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            problems_.push_back(path);
            return std::nullopt;
        }
        blocks_ = 0;
        device_ = status.st_dev;
        if (!count(status)) return std::nullopt;
        if (S_ISDIR(status.st_mode)) {
            const int fd = ::open(path.c_str(), kDiskUsageWalkOpenFlags);
            if (opened(fd, status, path)) {
                ancestors_.assign(1, {status.st_dev, status.st_ino});
                walkFolder(fd, -1, std::string(), path, 0);
            }
        }
        return blocks_;
    }

    bool keepGoing() {
        if (ended_) return false;
        if (stop_.stop_requested() || std::chrono::steady_clock::now() >= deadline_) ended_ = true;
        return !ended_;
    }

    // The paths du's error lines would name, in walk order.
    const std::vector<std::string>& problems() const { return problems_; }

private:
    struct Subfolder {
        std::string name;
        DiskUsageWalkIdentity identity;
    };

    // Counts an entry's blocks unless it was counted already in this run; false then, and a
    // folder counted already is not entered again.
    bool count(const struct stat& status) {
        const bool remembered = countEveryEntryOnce_ || (!S_ISDIR(status.st_mode) && status.st_nlink > 1);
        if (remembered && !counted_.insert({status.st_dev, status.st_ino}).second) return false;
        blocks_ += static_cast<std::uint64_t>(status.st_blocks);
        return true;
    }

    // A folder that cannot be opened, or that is no longer the one whose status was read, counts
    // itself only (its status was counted), as du counts a folder it cannot read.
    bool opened(int fd, const struct stat& expected, const std::string& shown) {
        if (fd < 0) {
            problems_.push_back(shown);
            return false;
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0 || status.st_dev != expected.st_dev || status.st_ino != expected.st_ino) {
            ::close(fd);
            problems_.push_back(shown);
            return false;
        }
        return true;
    }

    bool onAncestorChain(const DiskUsageWalkIdentity& identity) const {
        for (const auto& ancestor : ancestors_) {
            if (ancestor == identity) return true;
        }
        return false;
    }

    // Counts the entries of the folder open at `fd` (which this closes) and walks its subfolders.
    // `anchor` is the deepest kept descriptor above it, `fromAnchor` its path from there and
    // `shown` its path as du names it.
    void walkFolder(int fd, int anchor, const std::string& fromAnchor, const std::string& shown, int depth) {
        if (!keepGoing()) {
            ::close(fd);
            return;
        }
        DIR* stream = ::fdopendir(fd);
        if (stream == nullptr) {
            ::close(fd);
            problems_.push_back(shown);
            return;
        }
        std::vector<Subfolder> subfolders;
        unsigned entries = 0;
        for (;;) {
            if (++entries % kDiskUsageWalkCheckEvery == 0 && !keepGoing()) break;
            errno = 0;
            const dirent* entry = ::readdir(stream);
            if (entry == nullptr) {
                if (errno != 0) problems_.push_back(shown);
                break;
            }
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            struct stat status {};
            if (::fstatat(::dirfd(stream), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                problems_.push_back(diskUsageWalkChild(shown, name));  // left out, as du leaves it out
                continue;
            }
            if (status.st_dev != device_) continue;  // another device: neither counted nor entered
            const bool folder = S_ISDIR(status.st_mode);
            const DiskUsageWalkIdentity identity{status.st_dev, status.st_ino};
            if (folder && onAncestorChain(identity)) continue;  // a folder mounted inside itself
            if (!count(status)) continue;
            if (folder) subfolders.push_back({name, identity});
        }
        const bool kept = depth < kDiskUsageWalkKeptDepth;
        const int childAnchor = kept ? ::dirfd(stream) : anchor;
        if (!kept) {
            ::closedir(stream);
            stream = nullptr;
        }
        for (const auto& subfolder : subfolders) {
            if (ended_) break;
            const std::string relative = kept ? subfolder.name : fromAnchor + "/" + subfolder.name;
            const std::string childShown = diskUsageWalkChild(shown, subfolder.name);
            struct stat expected {};
            expected.st_dev = subfolder.identity.device;
            expected.st_ino = subfolder.identity.inode;
            const int child = ::openat(childAnchor, relative.c_str(), kDiskUsageWalkOpenFlags);
            if (!opened(child, expected, childShown)) continue;
            ancestors_.push_back(subfolder.identity);
            walkFolder(child, childAnchor, relative, childShown, depth + 1);
            ancestors_.pop_back();
        }
        if (stream != nullptr) ::closedir(stream);
    }

    bool countEveryEntryOnce_;
    std::chrono::steady_clock::time_point deadline_;
    std::stop_token stop_;
    dev_t device_ = 0;
    std::uint64_t blocks_ = 0;
    bool ended_ = false;
    std::vector<std::string> problems_;
    std::unordered_set<DiskUsageWalkIdentity, DiskUsageWalkIdentityHash> counted_;
    std::vector<DiskUsageWalkIdentity> ancestors_;
};

// Whether du's error line about `problem` names `path` for the parser: the problem is the path or
// lies below it. The parser reads only absolute paths from GNU's lines.
bool diskUsageWalkNames(const std::string& problem, const std::string& path) {
    if (problem.empty() || problem.front() != '/' || problem.compare(0, path.size(), path) != 0) return false;
    return problem.size() == path.size() || problem[path.size()] == '/' || problem[path.size()] == ':';
}

}  // namespace

std::optional<std::map<std::string, DiskUsageMeasurement>> measureTogether(const std::vector<std::string>& paths,
                                                                           double timeLimitSeconds,
                                                                           std::stop_token stop) {
    DiskUsageTreeWalk walk(paths.size() > 1, timeLimitSeconds, std::move(stop));
    std::map<std::string, std::optional<std::uint64_t>> blocks;
    for (const auto& path : paths) {
        if (!walk.keepGoing()) return std::nullopt;
        // A path given again was counted already: du prints nothing more for it.
        if (blocks.count(path) == 0) blocks.emplace(path, walk.walkPath(path));
    }
    if (!walk.keepGoing()) return std::nullopt;

    std::unordered_set<std::string_view> named;
    bool unattributed = false;  // a problem naming no given path marks every path, as the parser does
    for (const auto& problem : walk.problems()) {
        bool matched = false;
        for (const auto& given : blocks) {
            if (!diskUsageWalkNames(problem, given.first)) continue;
            named.insert(given.first);
            matched = true;
        }
        unattributed = unattributed || !matched;
    }
    std::map<std::string, DiskUsageMeasurement> measurements;
    for (const auto& [path, counted] : blocks) {
        DiskUsageMeasurement measurement{path, 0, DiskMeasurementState::unavailable};
        const std::uint64_t kibibytes = counted ? (*counted + 1) / 2 : 0;
        if (counted && kibibytes < kDiskUsageWalkLimitKiB) {
            const auto bytes = static_cast<std::int64_t>(kibibytes) * 1024;
            if (!unattributed && named.count(path) == 0) {
                measurement = {path, bytes, DiskMeasurementState::complete};
            } else if (bytes > 0) {
                measurement = {path, bytes, DiskMeasurementState::partial};
            }
        }
        measurements.emplace(path, std::move(measurement));
    }
    return measurements;
}

DiskUsageMeasurement measure(const std::string& path, double timeLimitSeconds, std::stop_token stop) {
    const DiskUsageMeasurement unavailable{path, 0, DiskMeasurementState::unavailable};
    if (path.empty()) return unavailable;
    const auto measured = measureTogether({path}, timeLimitSeconds, std::move(stop));
    return measured ? measured->begin()->second : unavailable;
}

}  // namespace corvane::DiskUsageWalk
