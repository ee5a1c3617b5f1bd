#pragma once
// File-system reading shared by the bundle readers of the universal-binary library: link status
// with the Mac file flags, prefix reads, descriptor paths and a depth-first directory walk.
// Internal to the library; every function is thread-safe and keeps no state.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace corvane::universalwalk {

struct PathStatus {
    struct stat st {};
    std::uint32_t flags = 0;  // Mac st_flags vocabulary; only the overlay's on Linux

    bool isDirectory() const noexcept { return S_ISDIR(st.st_mode); }
    bool isRegular() const noexcept { return S_ISREG(st.st_mode); }
    bool isSymbolicLink() const noexcept { return S_ISLNK(st.st_mode); }
    bool isDataless() const noexcept;
    bool isHidden() const noexcept;
};

// lstat of `path` with the flags Linux has no source for (dataless, hidden) from the FileFlags
// overlay; nullopt when lstat fails.
std::optional<PathStatus> linkStatus(const std::string& path);
// fstat of a descriptor, the same way.
std::optional<PathStatus> descriptorStatus(int fd, const std::string& path);

// Up to `count` bytes from offset 0 (fewer at the end of the file), repeating after EINTR and
// short reads; nullopt on a read error.
std::optional<std::string> readPrefixBytes(int fd, std::size_t count);

enum class WalkStep { descend, skipDescendants, stop };

// Visits every entry below `root` depth first, in directory order: a folder's entries are read
// whole (one descriptor open at a time) and a folder the visitor descends into is visited before
// the folder's next sibling. `visit` gets the entry's path and decides; it answers `descend`
// for folders only (it has their status). A folder that cannot be listed (also one that is no
// longer a folder) is reported to `unreadable` and the walk goes on. Returns false when the root itself cannot be listed.
bool walkDirectory(const std::string& root, const std::function<WalkStep(const std::string& path)>& visit,
                   const std::function<void(const std::string& path)>& unreadable);

}  // namespace corvane::universalwalk
