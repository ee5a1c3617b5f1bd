/*
 * Implements the walk helpers with POSIX calls. Status reads pair lstat or fstat with flags from
 * the FileFlags overlay. walkDirectory keeps an explicit stack of frames instead of recursing, and
 * each frame holds a folder's names read whole by walkNames. Because of that, at most one
 * directory descriptor is open at a time.
 */
#include "CorvaneUniversalCore/UniversalWalkSupport.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/FileFlags.h"

namespace corvane::universalwalk {

namespace {

std::uint32_t walkOverlayFlags(const struct stat& st, const std::string& path) {
    // Without an overlay there is no source for the flags, so every status reads as neither
    // dataless nor hidden.
    if (!FileFlags::hasOverlay()) return 0;
    return FileFlags::overlayFor(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), path);
}

// The names of a folder (without "." and ".."); nullopt when it cannot be opened or read.
std::optional<std::vector<std::string>> walkNames(const std::string& path) {
    // O_NOFOLLOW refuses a symbolic link instead of listing its target, and O_DIRECTORY refuses a
    // path that is no longer a folder; either way the caller sees nullopt.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* stream = ::fdopendir(fd);
    // fdopendir takes over fd only when it succeeds, so on failure the descriptor must be closed
    // here.
    if (stream == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on error; clearing errno before each call is
        // the only way to tell them apart.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) break;
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const bool failed = errno != 0;
    ::closedir(stream);
    if (failed) return std::nullopt;
    return names;
}

std::string walkChild(const std::string& folder, const std::string& name) {
    // Avoids a double slash under the root: "/" and "bin" give "/bin", while "/a" and "b" give
    // "/a/b".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

bool PathStatus::isDataless() const noexcept { return (flags & MacFileFlag::SF_DATALESS) != 0; }
bool PathStatus::isHidden() const noexcept { return (flags & MacFileFlag::UF_HIDDEN) != 0; }

std::optional<PathStatus> linkStatus(const std::string& path) {
    PathStatus status;
    if (::lstat(path.c_str(), &status.st) != 0) return std::nullopt;
    status.flags = walkOverlayFlags(status.st, path);
    return status;
}

std::optional<PathStatus> descriptorStatus(int fd, const std::string& path) {
    PathStatus status;
    if (::fstat(fd, &status.st) != 0) return std::nullopt;
    status.flags = walkOverlayFlags(status.st, path);
    return status;
}

std::optional<std::string> readPrefixBytes(int fd, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, bytes.data() + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    // A short file ends the loop on a zero read, so asking for 8 bytes of a 3-byte file returns
    // those 3.
    bytes.resize(done);
    return bytes;
}

bool walkDirectory(const std::string& root, const std::function<WalkStep(const std::string& path)>& visit,
                   const std::function<void(const std::string& path)>& unreadable) {
    struct Frame {
        std::string folder;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    auto first = walkNames(root);
    if (!first) return false;
    std::vector<Frame> stack;
    stack.push_back({root, std::move(*first), 0});
    while (!stack.empty()) {
        // frame refers into stack and is not touched after push_back, which may reallocate the
        // vector.
        Frame& frame = stack.back();
        if (frame.next == frame.names.size()) {
            stack.pop_back();
            continue;
        }
        // next advances before visit runs, so when a pushed child frame is finished, this frame
        // resumes with the following sibling.
        std::string path = walkChild(frame.folder, frame.names[frame.next++]);
        const WalkStep step = visit(path);
        // stop ends the walk at once and still reports success, because the root was listed.
        if (step == WalkStep::stop) return true;
        if (step != WalkStep::descend) continue;
        auto names = walkNames(path);
        if (!names) {
            unreadable(path);
            continue;
        }
        stack.push_back({std::move(path), std::move(*names), 0});
    }
    return true;
}

}  // namespace corvane::universalwalk
