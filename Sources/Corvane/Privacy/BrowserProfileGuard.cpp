#include "Corvane/Privacy/BrowserProfileGuard.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/PathUtilities.h"

namespace corvane {

namespace P = PathUtilities;

namespace {

// The folder a walk starts from, trusted as given (it may lie behind links of the host's own):
// a Firefox profile registered outside the data folders for what lies in it, the configuration
// folder set apart from the home folder ($XDG_CONFIG_HOME) for what lies in it, else the home
// folder.
std::string guardBase(const BrowserPrivacyEnvironment& environment, const std::string& standardized) {
    for (const auto& registered : environment.registeredProfiles) {
        const std::string profile = P::standardizedPath(registered);
        if (profile.size() > 1 && profile.front() == '/' &&
            (standardized == profile || standardized.starts_with(profile + "/"))) {
            return profile;
        }
    }
    if (!environment.configHome.empty()) {
        const std::string config = P::standardizedPath(environment.configHome);
        if (config.size() > 1 && config.front() == '/' && standardized.starts_with(config + "/")) return config;
    }
    return P::standardizedPath(environment.home);
}

// The components of `path` below its base (none for the base itself); EXDEV when it does not
// lie below one.
std::vector<std::string> guardComponentsBelowHome(const BrowserPrivacyEnvironment& environment, const std::string& path) {
    const std::string standardized = P::standardizedPath(path);
    const std::string home = guardBase(environment, standardized);
    if (!home.empty() && standardized == home && home != P::standardizedPath(environment.home)) return {};
    if (home.empty() || home.front() != '/' || standardized.size() <= home.size() + 1 ||
        !standardized.starts_with(home == "/" ? home : home + "/")) {
        throw fsx::SystemError(EXDEV, "open");
    }
    std::vector<std::string> components;
    for (auto& component : P::pathComponents(standardized.substr(home == "/" ? 1 : home.size() + 1))) {
        components.push_back(std::move(component));
    }
    return components;
}

fsx::FD guardOpenHome(const BrowserPrivacyEnvironment& environment, const std::string& path) {
    fsx::FD home(::open(guardBase(environment, P::standardizedPath(path)).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!home) fsx::throwErrno("open");
    return home;
}

// The folder `folder` (below home), every component opened without following a link.
fsx::FD guardOpenFolder(const BrowserPrivacyEnvironment& environment, const std::string& folder) {
    fsx::FD current = guardOpenHome(environment, folder);
    for (const auto& component : guardComponentsBelowHome(environment, folder)) {
        current = fsx::openDirectoryAt(current.get(), component, fsx::Access::search);
    }
    return current;
}

using ProfileUse = BrowserProfileGuard::ProfileUse;

// A lock link that names a live process: in use; none there, or no link: free; one that could
// not be read: not known.
ProfileUse lockLinkUse(int dirfd, const char* name) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlinkat(dirfd, name, buffer, sizeof buffer);
    if (length < 0) {
        if (errno == EINVAL) return ProfileUse::free;  // there, but no link: no process named
        return Presence::ofFailure(errno).isNotThere() ? ProfileUse::free : ProfileUse::notKnown;
    }
    if (length == 0) return ProfileUse::free;
    const auto owner = BrowserProfileGuard::lockOwner(std::string_view(buffer, static_cast<std::size_t>(length)));
    return owner && BrowserProfileGuard::processIsAlive(*owner) ? ProfileUse::inUse : ProfileUse::free;
}

// Another process holds a lock on the file: an fcntl lock (asked without taking one) or a flock.
// None there: free; one that could not be opened or asked: not known.
ProfileUse lockFileUse(int dirfd, const char* name) {
    fsx::FD fd;
    try {
        fd = fsx::openRegularAt(dirfd, name, O_RDONLY);  // a FIFO or device there is never opened
    } catch (const fsx::SystemError& error) {
        return Presence::ofFailure(error.errnoValue()).isNotThere() ? ProfileUse::free : ProfileUse::notKnown;
    }
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return ProfileUse::inUse;
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK ? ProfileUse::inUse : ProfileUse::notKnown;
    ::flock(fd.get(), LOCK_UN);
    return ProfileUse::free;
}

}  // namespace

fsx::FD BrowserProfileGuard::openParentFolder(const BrowserPrivacyEnvironment& environment, const std::string& path) {
    auto components = guardComponentsBelowHome(environment, path);
    if (components.empty()) throw fsx::SystemError(EXDEV, "open");
    components.pop_back();
    fsx::FD current = guardOpenHome(environment, path);
    for (const auto& component : components) {
        current = fsx::openDirectoryAt(current.get(), component, fsx::Access::search);
    }
    return current;
}

std::optional<std::string> BrowserProfileGuard::linkedFolderOnTheWay(const BrowserPrivacyEnvironment& environment,
                                                                    const std::string& path) {
    try {
        auto components = guardComponentsBelowHome(environment, path);
        if (components.empty()) return std::nullopt;
        components.pop_back();
        std::string reached = guardBase(environment, P::standardizedPath(path));
        fsx::FD current = guardOpenHome(environment, path);
        for (const auto& component : components) {
            reached = P::appendingPathComponent(reached, component);
            if (fsx::statAt(current.get(), component).isSymbolicLink()) return reached;
            current = fsx::openDirectoryAt(current.get(), component, fsx::Access::search);
        }
    } catch (const fsx::SystemError&) {
    }
    return std::nullopt;
}

BrowserProfileGuard::FileState BrowserProfileGuard::fileState(const BrowserPrivacyEnvironment& environment,
                                                              const std::string& path) {
    try {
        const fsx::FD folder = openParentFolder(environment, path);
        const fsx::Stat st = fsx::statAt(folder.get(), P::lastPathComponent(path));
        return st.isRegular() ? FileState::regularFile : FileState::refused;
    } catch (const fsx::SystemError& error) {
        return error.errnoValue() == ENOENT ? FileState::missing : FileState::refused;
    }
}

std::optional<long> BrowserProfileGuard::lockOwner(std::string_view linkTarget) {
    const auto separator = linkTarget.find_last_of("-+");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string_view digits = linkTarget.substr(separator + 1);
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    long pid = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    if (pid <= 0) return std::nullopt;
    return pid;
}

bool BrowserProfileGuard::processIsAlive(long pid) {
    if (pid <= 0 || pid > INT_MAX) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

BrowserProfileGuard::ProfileUse BrowserProfileGuard::profileUse(const BrowserPrivacyEnvironment& environment,
                                                                 BrowserPrivacyBrowser browser,
                                                                 const std::string& dataRoot, const std::string& path) {
    try {
        switch (browser) {
            case BrowserPrivacyBrowser::safari: return ProfileUse::free;
            case BrowserPrivacyBrowser::chrome: {
                const fsx::FD root = guardOpenFolder(environment, dataRoot);
                return lockLinkUse(root.get(), "SingletonLock");
            }
            case BrowserPrivacyBrowser::firefox:
            case BrowserPrivacyBrowser::zen: {
                const std::string root = P::standardizedPath(dataRoot);
                const std::string rest = P::standardizedPath(path).substr(root.size() + 1);
                const std::string profile = P::appendingPathComponent(root, rest.substr(0, rest.find('/')));
                const fsx::FD folder = guardOpenFolder(environment, profile);
                const ProfileUse parentLock = lockFileUse(folder.get(), ".parentlock");
                if (parentLock == ProfileUse::inUse) return parentLock;
                const ProfileUse link = lockLinkUse(folder.get(), "lock");
                return link == ProfileUse::free ? parentLock : link;
            }
        }
    } catch (const fsx::SystemError& error) {
        // A profile that is not there is refused by the file check; one that cannot be reached
        // leaves its lock not known.
        return Presence::ofFailure(error.errnoValue()).isNotThere() ? ProfileUse::free : ProfileUse::notKnown;
    }
    return ProfileUse::free;
}

}  // namespace corvane
