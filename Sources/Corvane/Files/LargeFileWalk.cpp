// The walk keeps one open folder per level (a stack of frames) and decides pruning
// incrementally: an entry is pruned by LargeFileScanPolicy::shouldPrune exactly when it is an
// excluded subtree or lies in one, or when a component the rule tests is hidden, an excluded
// name or a managed package; each frame carries whether such a component already lies above
// it, counted from "/" and from the home folder, so one name is examined per entry.

#include "Corvane/Files/LargeFileWalk.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

#include "Corvane/Files/LargeFileScanPolicy.h"
#include "Corvane/Files/LocalFileStatus.h"
#include "Corvane/Files/PersonalPaths.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/UniformType.h"

namespace corvane::LargeFileWalk {

namespace {

struct WalkDirectoryCloser {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

struct WalkFrame {
    std::unique_ptr<DIR, WalkDirectoryCloser> directory;
    std::string path;
    std::vector<std::string> names;
    std::size_t next = 0;
    bool inSubtree = false;     // in an excluded subtree
    bool inHome = false;        // the home folder or below it
    bool badFromTop = false;    // a pruned component among those after "/"
    bool badBelowHome = false;  // a pruned component below the home folder
};

bool isPrunedWalkName(const std::string& name) {
    return name.front() == '.' || LargeFileScanPolicy::excludedEntryNames().count(name) != 0 ||
           LargeFileScanPolicy::managedPackageExtensions().count(PersonalPaths::lowercasedExtension(name)) != 0;
}

bool isWalkPackageDirectory(const std::string& name) {
    const auto type = UniformType::forDirectoryExtension(PathUtilities::pathExtension(name));
    return type && type->conformsTo(UniformType::Conformance::package);
}

// Every name of an open folder but "." and "..", in byte order; nullopt when reading failed.
std::optional<std::vector<std::string>> sortedWalkEntryNames(DIR* directory) {
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    if (errno != 0) return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

// A frame for the folder `name` inside `parentFD` (or the path itself when parentFD is AT_FDCWD);
// nullopt when it cannot be opened and read.
std::optional<WalkFrame> openWalkFrame(int parentFD, const char* name, std::string path, int extraFlags) {
    const int fd = ::openat(parentFD, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
    if (fd < 0) return std::nullopt;
    std::unique_ptr<DIR, WalkDirectoryCloser> directory(::fdopendir(fd));
    if (!directory) {
        ::close(fd);
        return std::nullopt;
    }
    auto names = sortedWalkEntryNames(directory.get());
    if (!names) return std::nullopt;
    WalkFrame frame;
    frame.directory = std::move(directory);
    frame.path = std::move(path);
    frame.names = std::move(*names);
    return frame;
}

}  // namespace

Outcome walk(const std::string& rootText, const std::string& homeText, std::int64_t minimumSize, std::stop_token stop) {
    Outcome outcome;
    const std::string root = PathUtilities::standardizedPath(rootText);
    const std::string home = PathUtilities::standardizedPath(homeText);
    if (root.empty() || root.front() != '/') {
        outcome.failures.push_back({root, PersonalScanPlanner::FailureReason::metadataUnavailable()});
        return outcome;
    }
    // Every entry below the root is pruned when the root is, unless the home folder lies below
    // the root (whose own components the rule does not test for entries in the home folder).
    if (LargeFileScanPolicy::shouldPrune(root, root, home) && !PersonalPaths::isWithin(home, root)) {
        outcome.failures.push_back({root, PersonalScanPlanner::FailureReason::excludedByPolicy()});
        return outcome;
    }
    const std::vector<std::string> subtrees = LargeFileScanPolicy::excludedSubtrees(home);
    const std::size_t homeDepth = PathUtilities::pathComponents(home).size();

    // The chosen folder itself may be reached through a link; nothing below it is.
    auto rootFrame = openWalkFrame(AT_FDCWD, root.c_str(), root, 0);
    if (!rootFrame) {
        outcome.failures.push_back({root, PersonalScanPlanner::FailureReason::metadataUnavailable()});
        return outcome;
    }
    {
        const std::vector<std::string> components = PathUtilities::pathComponents(root);
        rootFrame->inSubtree = std::any_of(subtrees.begin(), subtrees.end(),
                                           [&root](const std::string& s) { return PersonalPaths::isWithin(root, s); });
        rootFrame->inHome = PersonalPaths::isWithin(root, home);
        for (std::size_t i = 1; i < components.size(); ++i) {
            if (!isPrunedWalkName(components[i])) continue;
            rootFrame->badFromTop = true;
            if (i >= homeDepth && rootFrame->inHome) rootFrame->badBelowHome = true;
        }
    }

    std::vector<WalkFrame> stack;
    stack.push_back(std::move(*rootFrame));
    while (!stack.empty()) {
        WalkFrame& frame = stack.back();
        if (frame.next >= frame.names.size()) {
            stack.pop_back();
            continue;
        }
        if (stop.stop_requested()) {
            outcome.failures.push_back({root, PersonalScanPlanner::FailureReason::workerIncomplete(
                                                  PersonalScanPlanner::Completion::cancelled())});
            break;
        }
        const std::string& name = frame.names[frame.next++];
        std::string path = PersonalPaths::childPath(frame.path, name);
        const int frameFD = ::dirfd(frame.directory.get());
        const auto status = LocalFileStatus::readAt(frameFD, name.c_str(), path);
        if (!status) {
            outcome.failures.push_back({std::move(path), PersonalScanPlanner::FailureReason::metadataUnavailable()});
            continue;
        }
        if (name.front() == '.' || status->hasHiddenFlag) continue;

        const bool bad = isPrunedWalkName(name);
        const bool inHome = frame.inHome || path == home;
        const bool inSubtree = frame.inSubtree || std::find(subtrees.begin(), subtrees.end(), path) != subtrees.end();
        const bool badFromTop = frame.badFromTop || bad;
        const bool badBelowHome = inHome && path != home && ((frame.inHome && frame.badBelowHome) || bad);
        if (inSubtree || (inHome ? badBelowHome : badFromTop)) continue;

        if (status->isDirectory) {
            if (isWalkPackageDirectory(name)) continue;
            auto child = openWalkFrame(frameFD, name.c_str(), path, O_NOFOLLOW);
            if (!child) {
                outcome.failures.push_back(
                    {std::move(path), PersonalScanPlanner::FailureReason::metadataUnavailable()});
                continue;
            }
            child->inSubtree = inSubtree;
            child->inHome = inHome;
            child->badFromTop = badFromTop;
            child->badBelowHome = badBelowHome;
            stack.push_back(std::move(*child));  // `frame` is not used after this
            continue;
        }
        if (!status->isRegularFile || !LargeFileScanPolicy::shouldIncludeFile(path)) continue;
        if (status->size >= minimumSize) {
            outcome.items.push_back(
                {std::move(path), status->size, status->modifiedAt, status->createdAt, status->accessedAt});
        }
    }
    return outcome;
}

}  // namespace corvane::LargeFileWalk
