/*
 * Maps Mac paths to host paths below a root folder, and keeps one descriptor per root folder,
 * opened once with its resolved path and identity. The Opening lives in a Slot shared by every
 * copy of a MacRoot. The slot's mutex guards the lazy open in opening(), and once set the opening
 * is never replaced. A process-wide current root sits behind rootMutex, and a new root naming its
 * folder reuses its slot. An empty folder_ means the host itself is the root.
 */
#include "Corvane/Platform/MacRoot.h"

#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

// The kernel's path for fd at open time, plus the folder's device, inode and owner taken from the
// same descriptor.
struct MacRoot::Opening {
    fsx::FD fd;
    std::string resolvedPath;
    Identity identity;
};

// Shared through shared_ptr by copies of a root. The opening stays null only while every open
// attempt has failed.
struct MacRoot::Slot {
    std::mutex mutex;
    std::shared_ptr<const Opening> opening;  // set once, never replaced
};

namespace {

// Function-local statics, so both exist before any use. The stored root starts as the host root.
std::mutex& rootMutex() {
    static std::mutex mutex;
    return mutex;
}

MacRoot& storedRoot() {
    static MacRoot root;
    return root;
}

// Keeps a lone "/": "/home/u//" becomes "/home/u" and "/" stays "/".
std::string trimTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

// With no passwd entry, uid 1000 gives "user1000".
std::string currentUserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_name != nullptr) {
        return result->pw_name;
    }
    return "user" + std::to_string(getuid());
}

std::string currentUserHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // Only an absolute home directory is taken; otherwise the host home is "/".
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return trimTrailingSlashes(result->pw_dir);
    }
    return "/";
}

MacRoot::MacRoot() : userName_(currentUserName()), hostHome_(currentUserHome()) {}

namespace {

// The folder opened once, links followed; null when it cannot be opened or its path not read.
std::shared_ptr<const MacRoot::Opening> openFolder(const std::string& folder);

}  // namespace

MacRoot::MacRoot(std::string folder, std::string userName)
    : folder_(trimTrailingSlashes(std::move(folder))),
      userName_(userName.empty() ? currentUserName() : std::move(userName)),
      hostHome_(currentUserHome()) {
    // "/" normalizes to empty, the host root, which keeps no slot, so descriptor() returns -1.
    if (folder_ == "/") folder_.clear();
    if (folder_.empty()) return;
    {
        // The current root's folder named again (by either spelling) is the folder it opened, not
        // whatever the path leads to now.
        std::shared_ptr<Slot> currentSlot;
        std::string currentFolder;
        {
            // The slot and folder are copied out and rootMutex released before the slot's mutex is
            // taken, so both locks are never held together here.
            std::lock_guard lock(rootMutex());
            currentSlot = storedRoot().slot_;
            currentFolder = storedRoot().folder_;
        }
        if (currentSlot) {
            std::lock_guard lock(currentSlot->mutex);
            // If the current root was given "/mnt/mac", which resolved to "/srv/mac", then naming
            // either "/mnt/mac" or "/srv/mac" shares its descriptor.
            if (currentSlot->opening &&
                (folder_ == currentFolder || folder_ == currentSlot->opening->resolvedPath)) {
                slot_ = std::move(currentSlot);
                return;
            }
        }
    }
    // A failed open leaves the opening null, and opening() tries again later.
    slot_ = std::make_shared<Slot>();
    slot_->opening = openFolder(folder_);
}

MacRoot MacRoot::resolved(std::string folder, std::string userName) {
    MacRoot root(std::move(folder), std::move(userName));
    if (const auto opened = root.opening()) {
        // folder_ becomes the kernel's spelling, so later path() results carry no link.
        root.folder_ = opened->resolvedPath == "/" ? std::string() : opened->resolvedPath;
        // A link to "/" makes the host the root: nothing is kept for it.
        if (root.folder_.empty()) root.slot_.reset();
    }
    return root;
}

std::shared_ptr<const MacRoot::Opening> MacRoot::opening() const {
    if (!slot_) return nullptr;
    std::lock_guard lock(slot_->mutex);
    // The retry runs under the slot mutex, so at most one thread opens, and every copy then sees
    // that opening.
    if (!slot_->opening) slot_->opening = openFolder(folder_);
    return slot_->opening;
}

namespace {

// Links on the path are followed. On an early return, the half-built Opening closes fd as it is
// released.
std::shared_ptr<const MacRoot::Opening> openFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto opening = std::make_shared<MacRoot::Opening>();
    opening->fd = fsx::FD(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    const std::optional<std::string> path = fsx::descriptorPath(fd);
    // Only an absolute kernel path is kept as resolvedPath.
    if (!path || path->empty() || path->front() != '/') return nullptr;
    opening->resolvedPath = *path;
    opening->identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                         static_cast<std::uint32_t>(st.st_uid)};
    return opening;
}

}  // namespace

std::optional<MacRoot::Identity> MacRoot::identity() const {
    const auto opened = opening();
    if (!opened) return std::nullopt;
    return opened->identity;
}

std::string MacRoot::resolvedFolder() const {
    const auto opened = opening();
    return opened ? opened->resolvedPath : std::string();
}

// The opening lives as long as the slot, which this root holds.
int MacRoot::descriptor() const {
    const auto opened = opening();
    return opened ? opened->fd.get() : -1;
}

// Opens resolvedPath again and compares device and inode. A swapped or removed folder, or any
// thrown Error, gives false.
bool MacRoot::stillReached() const {
    const auto opened = opening();
    if (!opened) return false;
    try {
        const fsx::FD again = fsx::openPath(opened->resolvedPath, fsx::Access::search);
        const fsx::Stat st = fsx::statDescriptor(again.get());
        return st.device == opened->identity.device && st.inode == opened->identity.inode;
    } catch (const Error&) {
        return false;
    }
}

// Compares identity and resolved folder too, so two roots with equal strings differ if each opened
// a different folder. Either side may open lazily here.
bool MacRoot::operator==(const MacRoot& other) const {
    return folder_ == other.folder_ && userName_ == other.userName_ && hostHome_ == other.hostHome_ &&
           identity() == other.identity() && resolvedFolder() == other.resolvedFolder();
}

// Returns a copy, which shares the stored root's slot and so its descriptor.
MacRoot MacRoot::current() {
    std::lock_guard lock(rootMutex());
    return storedRoot();
}

void MacRoot::setCurrent(const MacRoot& root) {
    std::lock_guard lock(rootMutex());
    storedRoot() = root;
    // What the texts call the system follows where Corvane runs: macOS inside a Mac root.
    L10n::setHostWording(root.isHost());
}

// Relative paths pass unchanged. With folder_ "/srv/mac", "/Users/a" maps to "/srv/mac/Users/a"
// and "/" maps to "/srv/mac".
std::string MacRoot::path(std::string_view macPath) const {
    if (macPath.empty() || macPath.front() != '/') return std::string(macPath);
    if (folder_.empty()) return std::string(macPath);
    if (macPath == "/") return folder_;
    return folder_ + std::string(macPath);
}

std::string MacRoot::home() const {
    if (folder_.empty()) return hostHome_;
    return folder_ + "/Users/" + userName_;
}

// A '/' is inserted unless relative starts with one: "Library" gives home() + "/Library".
std::string MacRoot::homePath(std::string_view relative) const {
    std::string result = home();
    if (relative.empty()) return result;
    if (relative.front() != '/') result += '/';
    result += relative;
    return result;
}

// Inverts path() only on a component boundary. With folder_ "/srv/mac", "/srv/mac/etc" gives
// "/etc", "/srv/mac" gives "/", and "/srv/macx" gives nullopt.
std::optional<std::string> MacRoot::macPath(std::string_view hostPath) const {
    if (hostPath.empty() || hostPath.front() != '/') return std::nullopt;
    if (folder_.empty()) return std::string(hostPath);
    if (hostPath == folder_) return std::string("/");
    if (hostPath.size() > folder_.size() && hostPath.substr(0, folder_.size()) == folder_ &&
        hostPath[folder_.size()] == '/') {
        return std::string(hostPath.substr(folder_.size()));
    }
    return std::nullopt;
}

}  // namespace corvane
