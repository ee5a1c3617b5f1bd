#include "CorvaneServiceManager/MacFolderReach.h"

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/PathUtilities.h"

namespace corvane {

namespace {

// An overlay on a loop device backed by a file on an overlay …: a few levels are real.
constexpr int kMaximumDepth = 4;

struct Mount {
    std::uint64_t id = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;   // the folder of its file system the mount shows
    std::string point;  // where it is mounted
    std::string type;
    std::string superOptions;
};

// "\040" and the like, as the kernel writes names in mountinfo.
std::string unescaped(std::string_view text) {
    std::string out;
    const auto digit = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && digit(text[i + 1]) && digit(text[i + 2]) && digit(text[i + 3])) {
            out += static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::vector<Mount> mountTable() {
    std::vector<Mount> mounts;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Mount mount;
        std::string parent, device, root, point, options, word;
        if (!(fields >> mount.id >> parent >> device >> root >> point >> options)) continue;
        while (fields >> word && word != "-") {
        }
        std::string source;
        if (word != "-" || !(fields >> mount.type >> source >> mount.superOptions)) continue;
        if (std::sscanf(device.c_str(), "%u:%u", &mount.major, &mount.minor) != 2) continue;
        mount.root = unescaped(root);
        mount.point = unescaped(point);
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

std::optional<std::uint64_t> mountID(int fd) {
    struct statx st {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &st) != 0 || (st.stx_mask & STATX_MNT_ID) == 0) {
        return std::nullopt;
    }
    return st.stx_mnt_id;
}

bool atOrBelow(const std::string& candidate, const std::string& top) {
    if (top == "/") return !candidate.empty() && candidate.front() == '/';
    return candidate == top || candidate.starts_with(top + "/");
}

// Where an opened file lies: its mount, the path below the mount point, and its place in the
// file system (the mount's root joined with that path).
struct Place {
    const Mount* mount = nullptr;
    std::string below;
    std::string inFileSystem;
};

std::optional<Place> placeOf(int fd, const std::vector<Mount>& mounts) {
    const std::optional<std::uint64_t> id = mountID(fd);
    if (!id) return std::nullopt;
    const Mount* mount = nullptr;
    for (const Mount& entry : mounts) {
        if (entry.id == *id) mount = &entry;
    }
    if (mount == nullptr) return std::nullopt;
    std::array<char, 4096> buffer{};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    if (n <= 0) return std::nullopt;
    const std::string path(buffer.data(), static_cast<std::size_t>(n));
    if (path.front() != '/' || path.ends_with(" (deleted)") || !atOrBelow(path, mount->point)) return std::nullopt;
    Place place;
    place.mount = mount;
    place.below = mount->point == "/" ? path : path.substr(mount->point.size());
    if (place.below.empty()) place.below = "/";
    place.inFileSystem = PathUtilities::standardizedPath(mount->root + "/" + place.below);
    return place;
}

// The folders an overlay's files come from, as its options name them.
std::vector<std::string> overlayLayers(const std::string& options) {
    std::vector<std::string> layers;
    // Options are split at commas and layers at colons, each unless escaped with a backslash.
    const auto split = [](const std::string& text, char separator) {
        std::vector<std::string> parts(1);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                parts.back() += text[++i];
            } else if (text[i] == separator) {
                parts.emplace_back();
            } else {
                parts.back() += text[i];
            }
        }
        return parts;
    };
    std::vector<std::string> raw;
    {
        // Split at commas first, keeping the escapes for the layer split.
        std::string current;
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (options[i] == '\\' && i + 1 < options.size()) {
                current += options[i];
                current += options[++i];
            } else if (options[i] == ',') {
                raw.push_back(current);
                current.clear();
            } else {
                current += options[i];
            }
        }
        raw.push_back(current);
    }
    for (const std::string& option : raw) {
        const std::size_t equals = option.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = option.substr(0, equals);
        if (key != "lowerdir" && key != "lowerdir+" && key != "datadir+" && key != "upperdir") continue;
        for (const std::string& layer : split(option.substr(equals + 1), ':')) {
            if (!layer.empty() && layer.front() == '/') layers.push_back(layer);
        }
    }
    return layers;
}

// The file a loop device major:minor (or the loop device it is a partition of) is backed by.
std::optional<std::string> loopBackingFile(unsigned major, unsigned minor) {
    const std::string node = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    for (const std::string& device : {node, node + "/.."}) {
        std::ifstream in(device + "/loop/backing_file");
        std::string name;
        if (in && std::getline(in, name)) {
            if (name.empty() || name.front() != '/' || name.ends_with(" (deleted)")) return std::nullopt;
            return name;
        }
    }
    return std::nullopt;
}

class Reach {
public:
    explicit Reach(const std::string& macFolder) : mounts_(mountTable()) {
        folder_ = PathUtilities::standardizedPath(macFolder);
        realFolder_ = PathUtilities::realPath(folder_);
        const fsx::FD top(::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (top && ::fstat(top.get(), &st) == 0) {
            identity_ = std::pair{st.st_dev, st.st_ino};
            place_ = placeOf(top.get(), mounts_);
        }
    }

    bool leadsInto(const std::string& path, int depth) const {
        std::vector<std::string> spellings{PathUtilities::standardizedPath(path)};
        if (const std::optional<std::string> real = PathUtilities::realPath(path)) spellings.push_back(*real);
        for (const std::string& spelling : spellings) {
            if (atOrBelow(spelling, folder_) || (realFolder_ && atOrBelow(spelling, *realFolder_))) return true;
            // Every step of the way, from the path itself up to "/".
            for (std::string step = spelling;;) {
                if (stepLeadsInto(step, depth)) return true;
                if (step == "/" || step.empty()) break;
                const std::size_t slash = step.find_last_of('/');
                step = slash == 0 || slash == std::string::npos ? std::string("/") : step.substr(0, slash);
            }
        }
        return false;
    }

private:
    bool stepLeadsInto(const std::string& step, int depth) const {
        const fsx::FD fd(::open(step.c_str(), O_PATH | O_CLOEXEC));
        if (!fd) return false;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return false;
        if (identity_ && st.st_dev == identity_->first && st.st_ino == identity_->second) return true;
        const std::optional<Place> place = placeOf(fd.get(), mounts_);
        if (!place) return false;
        if (place_ && place->mount->major == place_->mount->major && place->mount->minor == place_->mount->minor &&
            atOrBelow(place->inFileSystem, place_->inFileSystem)) {
            return true;
        }
        if (depth >= kMaximumDepth) return false;
        if (place->mount->type == "overlay") {
            for (const std::string& layer : overlayLayers(place->mount->superOptions)) {
                const std::string there = PathUtilities::standardizedPath(layer + "/" + place->below);
                struct stat layered {};
                if (::stat(there.c_str(), &layered) == 0 && leadsInto(there, depth + 1)) return true;
            }
        }
        if (place->mount->major != 0) {
            if (const std::optional<std::string> backing = loopBackingFile(place->mount->major, place->mount->minor)) {
                if (leadsInto(*backing, depth + 1)) return true;
            }
        }
        return false;
    }

    std::vector<Mount> mounts_;
    std::string folder_;
    std::optional<std::string> realFolder_;
    std::optional<std::pair<dev_t, ino_t>> identity_;
    std::optional<Place> place_;
};

}  // namespace

bool MacFolderReach::leadsInto(const std::string& macFolder, const std::string& path) {
    return Reach(macFolder).leadsInto(path, 0);
}

}  // namespace corvane
