#include "CorvaneServiceManager/MacFolderReach.h"

#include <algorithm>
#include <array>
#include <cerrno>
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
    std::string path;   // in this mount namespace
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
    place.path = path;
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

// What a block device major:minor stands on when it is a loop device (or a partition of one):
// nullopt for any other device; an empty name when its backing file has no name left.
std::optional<std::string> loopBackingFile(unsigned major, unsigned minor) {
    const std::string node = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
    for (const std::string& device : {node, node + "/.."}) {
        std::ifstream in(device + "/loop/backing_file");
        if (!in) continue;
        std::string name;
        std::getline(in, name);
        if (name.empty() || name.front() != '/' || name.ends_with(" (deleted)")) return std::string();
        return name;
    }
    return std::nullopt;
}

bool hasOption(const std::string& options, std::string_view option) {
    for (std::size_t start = 0; start <= options.size();) {
        const std::size_t comma = std::min(options.find(',', start), options.size());
        if (std::string_view(options).substr(start, comma - start) == option) return true;
        start = comma + 1;
    }
    return false;
}

bool sameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// How many folders a walk up to "/" passes at most; a deeper one is not judged, so refused.
constexpr int kMaximumLevels = 4096;

class Reach {
public:
    explicit Reach(const std::string& macFolder) : mounts_(mountTable()) {
        folder_ = PathUtilities::standardizedPath(macFolder);
        realFolder_ = PathUtilities::realPath(folder_);
        const fsx::FD top(::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!top) {
            // A Mac folder that is not there holds nothing; one that is but cannot be looked at
            // cannot be told from anything.
            unknown_ = errno != ENOENT;
        } else if (::fstat(top.get(), &st) != 0 || !(place_ = placeOf(top.get(), mounts_))) {
            unknown_ = true;
        } else {
            identity_ = std::pair{st.st_dev, st.st_ino};
        }
    }

    bool leadsInto(int fd) const {
        if (unknown_) return true;
        struct stat st {};
        if (::fstat(fd, &st) != 0) return true;
        return S_ISDIR(st.st_mode) ? folderLeadsInto(fd, 0) : openedLeadsInto(fd, 0);
    }

private:
    // The folder and every folder above it up to "/", each reached by "..".
    bool folderLeadsInto(int fd, int depth) const {
        fsx::FD current(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (!current) return true;
        for (int level = 0; level < kMaximumLevels; ++level) {
            if (openedLeadsInto(current.get(), depth)) return true;
            fsx::FD parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            struct stat here {}, above {};
            if (!parent || ::fstat(current.get(), &here) != 0 || ::fstat(parent.get(), &above) != 0) return true;
            if (sameObject(here, above) && mountID(current.get()) == mountID(parent.get())) return false;
            current = std::move(parent);
        }
        return true;
    }

    // One opened file or folder: the Mac folder itself, below it by its name or by its place in
    // its file system, or standing on a medium made of something that is. A file that cannot be
    // placed in this mount namespace (a mount of another one's, reached through /proc; a
    // detached one) could be anything, and so is taken as leading in.
    bool openedLeadsInto(int fd, int depth) const {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return true;
        if (identity_ && st.st_dev == identity_->first && st.st_ino == identity_->second) return true;
        const std::optional<Place> place = placeOf(fd, mounts_);
        if (!place) return true;
        if (atOrBelow(place->path, folder_) || (realFolder_ && atOrBelow(place->path, *realFolder_))) return true;
        if (onMacFoldersFileSystem(*place->mount) && atOrBelow(place->inFileSystem, place_->inFileSystem)) return true;
        if (place->mount->type == "overlay" && overlayLeadsInto(*place, depth)) return true;
        if (place->mount->major != 0) {
            if (const std::optional<std::string> backing = loopBackingFile(place->mount->major, place->mount->minor)) {
                if (onMacFoldersFileSystem(*place->mount)) return false;
                if (depth >= kMaximumDepth || backing->empty()) return true;
                const fsx::FD file(::open(backing->c_str(), O_PATH | O_CLOEXEC));
                if (!file || openedLeadsInto(file.get(), depth + 1)) return true;
                if (const std::size_t slash = backing->find_last_of('/'); slash != std::string::npos) {
                    const fsx::FD folder(::open(backing->substr(0, std::max<std::size_t>(slash, 1)).c_str(),
                                                O_PATH | O_DIRECTORY | O_CLOEXEC));
                    if (!folder || folderLeadsInto(folder.get(), depth + 1)) return true;
                }
            }
        }
        return false;
    }

    // Every layer of the overlay a file lies on: a layer that is the Mac folder, lies below it, or
    // has the file's place in it coming from it leads in, and so does a layer that cannot be
    // reached here, or one holding the Mac folder where the overlay may take a file's content
    // from another place of a layer (redirects, metadata-only copies). An overlay the Mac folder
    // itself is seen through is judged by its own places.
    bool overlayLeadsInto(const Place& place, int depth) const {
        if (onMacFoldersFileSystem(*place.mount)) return false;
        const std::vector<std::string> layers = overlayLayers(place.mount->superOptions);
        if (depth >= kMaximumDepth || layers.empty()) return true;
        const std::string& options = place.mount->superOptions;
        const bool redirects = hasOption(options, "redirect_dir=on") || hasOption(options, "redirect_dir=follow") ||
                               hasOption(options, "metacopy=on");
        const std::string below = place.below == "/" ? std::string(".") : place.below.substr(1);
        for (const std::string& layer : layers) {
            const fsx::FD top(::open(layer.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!top || folderLeadsInto(top.get(), depth + 1)) return true;
            const fsx::FD there(::openat(top.get(), below.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (there && openedLeadsInto(there.get(), depth + 1)) return true;
            if (redirects) {
                const std::optional<Place> layerPlace = placeOf(top.get(), mounts_);
                if (!layerPlace) return true;
                if (onMacFoldersFileSystem(*layerPlace->mount) &&
                    atOrBelow(place_->inFileSystem, layerPlace->inFileSystem)) {
                    return true;
                }
            }
        }
        return false;
    }

    bool onMacFoldersFileSystem(const Mount& mount) const {
        return place_ && mount.major == place_->mount->major && mount.minor == place_->mount->minor;
    }

    std::vector<Mount> mounts_;
    std::string folder_;
    std::optional<std::string> realFolder_;
    std::optional<std::pair<dev_t, ino_t>> identity_;
    std::optional<Place> place_;
    bool unknown_ = false;
};

}  // namespace

bool MacFolderReach::leadsInto(const std::string& macFolder, int fd) { return Reach(macFolder).leadsInto(fd); }

}  // namespace corvane
