/*
 * Finds the processes that use a volume by walking a proc folder. processesUsing first builds one
 * VolumeMatch, which compares by device number or by path, and shares it across all checks. For
 * each pid, it tries cwd, then root, then every descriptor link, then every mapped file, and stops
 * at the first hit. Each process folder is opened once as a descriptor, and every check reads
 * relative to it.
 */
#include "Corvane/Device/VolumeUsers.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "Corvane/Device/ProcessStatus.h"
#include "Corvane/Platform/PathUtilities.h"

namespace corvane {

namespace {

// How a process's files are compared with the volume.
struct VolumeMatch {
    // True when the mount path is a mount point of its own; set by processesUsing.
    bool byDevice = true;
    dev_t device = 0;
    std::string path;  // standardized mount path (path matching)

    // Matches on a "/" boundary: "/mnt/usb" holds "/mnt/usb" and "/mnt/usb/a", but not
    // "/mnt/usb2". Link texts that are not absolute paths never match.
    bool holdsPath(std::string_view candidate) const {
        if (path == "/") return candidate.starts_with("/");
        return candidate == path || (candidate.starts_with(path) && candidate.size() > path.size() &&
                                     candidate[path.size()] == '/');
    }

    // The entry `name` of folder `folder` (a /proc magic link), compared by device or path.
    bool holdsEntry(int folder, const char* name) const {
        if (byDevice) {
            struct stat status {};
            // Flags 0 follow the magic link, so st_dev is the device of the opened file itself. A
            // vanished or forbidden process counts as no match.
            return ::fstatat(folder, name, &status, 0) == 0 && status.st_dev == device;
        }
        char target[4096] = {};
        // readlinkat writes no terminating NUL, so only `length` bytes are used; longer targets
        // are cut at 4095 bytes.
        const ssize_t length = ::readlinkat(folder, name, target, sizeof target - 1);
        return length > 0 && holdsPath(std::string_view(target, static_cast<std::size_t>(length)));
    }
};

// Checks every open descriptor of one process through its "fd" folder and stops at the first one
// on the volume.
bool usesThroughDescriptors(int process, const VolumeMatch& match) {
    const int descriptors = ::openat(process, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptors < 0) return false;
    DIR* listing = ::fdopendir(descriptors);
    if (listing == nullptr) {
        ::close(descriptors);
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        if (match.holdsEntry(::dirfd(listing), entry->d_name)) {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

bool usesThroughMappings(int process, const VolumeMatch& match) {
    const int fd = ::openat(process, "maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // From here on, fclose closes `fd`.
    std::FILE* maps = ::fdopen(fd, "r");
    if (maps == nullptr) {
        ::close(fd);
        return false;
    }
    bool found = false;
    char* line = nullptr;
    std::size_t capacity = 0;
    // getline grows `line` as needed; it is freed once after the loop.
    while (!found && ::getline(&line, &capacity, maps) > 0) {
        // address perms offset major:minor inode [path]
        unsigned int major = 0, minor = 0;
        unsigned long inode = 0;
        int pathStart = 0;
        // %n is not counted in sscanf's result, so "< 3" checks only the device and inode fields.
        // Lines with inode 0 (no backing file) are skipped.
        if (std::sscanf(line, "%*s %*s %*s %x:%x %lu %n", &major, &minor, &inode, &pathStart) < 3 || inode == 0) continue;
        if (match.byDevice) {
            // The fields are hex: "08:11" gives major 8, minor 17.
            found = ::makedev(major, minor) == match.device;
        } else {
            std::string_view path(line + pathStart);
            while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.remove_suffix(1);
            found = match.holdsPath(path);
        }
    }
    std::free(line);
    std::fclose(maps);
    return found;
}

}  // namespace

// Only absolute paths that stat can reach are accepted, so a relative path gives nullopt.
std::optional<std::vector<std::int32_t>> VolumeUsers::processesUsing(const std::string& mountPath,
                                                                      const std::string& procFolder) {
    struct stat volume {};
    if (mountPath.empty() || mountPath.front() != '/' || ::stat(mountPath.c_str(), &volume) != 0) return std::nullopt;
    VolumeMatch match;
    // Symbolic links are resolved first so that path matching compares against the real mount
    // path; if resolving fails, the path is used as given.
    match.path = PathUtilities::standardizedPath(PathUtilities::realPath(mountPath).value_or(mountPath));
    struct stat parent {};
    const std::string parentPath = PathUtilities::deletingLastPathComponent(match.path);
    // A folder on the same device as its parent is no mount point of its own: match by path.
    match.byDevice = match.path == "/" || ::stat(parentPath.c_str(), &parent) != 0 || parent.st_dev != volume.st_dev;
    match.device = volume.st_dev;

    const int proc = ::open(procFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return std::nullopt;
    const std::vector<std::int32_t> pids = ProcessStatus::processIdentifiers(proc);
    // An empty listing is treated as unreadable, so the caller never mistakes it for "no users".
    if (pids.empty()) {
        ::close(proc);
        return std::nullopt;
    }
    std::vector<std::int32_t> users;
    for (const std::int32_t pid : pids) {
        // A process that exited since the listing fails to open and is skipped.
        const int process = ::openat(proc, std::to_string(pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (process < 0) continue;
        // The checks run cheapest first and short-circuit at the first hit.
        if (match.holdsEntry(process, "cwd") || match.holdsEntry(process, "root") ||
            usesThroughDescriptors(process, match) || usesThroughMappings(process, match)) {
            users.push_back(pid);
        }
        ::close(process);
    }
    ::close(proc);
    // Ascending, because processIdentifiers returns the pids sorted.
    return users;
}

}  // namespace corvane
