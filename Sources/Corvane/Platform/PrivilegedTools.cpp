// The programs of administrator scripts (see the header).
//
// The check resolves the path itself, one component at a time as the kernel would, and looks at
// every object that resolution passes through: each folder, each link and each folder its
// target names, and the program at the end. Every step must be kept by its folder and the program
// changeable by root alone (FolderTrust, the one rule), so no other user can change what the path
// names or where it leads.

#include "Corvane/Platform/PrivilegedTools.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/FolderTrust.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

namespace P = PathUtilities;

constexpr int kMaximumProgramLinks = 40;

std::mutex& programViewMutex() {
    static std::mutex mutex;
    return mutex;
}

PrivilegedTools::View& programViewSlot() {
    static PrivilegedTools::View view;
    return view;
}

std::optional<fsx::Stat> hostProgramLstat(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    fsx::Stat result;
    result.device = static_cast<std::uint64_t>(st.st_dev);
    result.inode = static_cast<std::uint64_t>(st.st_ino);
    result.mode = st.st_mode;
    result.uid = st.st_uid;
    result.gid = st.st_gid;
    result.linkCount = static_cast<std::uint64_t>(st.st_nlink);
    result.size = st.st_size;
    return result;
}

std::optional<std::string> hostProgramReadLink(const std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::deque<std::string> programPathComponents(const std::string& path) {
    std::deque<std::string> components;
    for (const std::string& component : P::pathComponents(path)) {
        if (component != "/" && !component.empty()) components.push_back(component);
    }
    return components;
}

struct ProgramResolution {
    std::string path;      // where it leads
    bool rootsAlone = true;  // every step kept by its folder (FolderTrust::keepsEntry)
};

// The trust rule on what the view shows: a folder whose group may write counts as others'.
bool trustedByMode(const fsx::Stat& st, std::uint32_t trustedUser) {
    return FolderTrust::judge(st, trustedUser, false) == FolderTrust::Verdict::trusted;
}

// Walks `path` as the kernel resolves it, looking at every object on the way; nullopt when it
// leads nowhere. Each step must be kept by the folder it is in: that folder is root's (or the
// trusted user's) alone, or a sticky folder of theirs holding an entry of theirs (as /tmp).
std::optional<ProgramResolution> resolveProgramPath(const PrivilegedTools::View& view, const std::string& path,
                                                    std::uint32_t trustedUser = 0) {
    ProgramResolution resolution;
    if (!view.lstat("/")) return std::nullopt;
    std::string current = "/";
    std::deque<std::string> remaining = programPathComponents(path);
    int links = 0;
    while (!remaining.empty()) {
        const std::string component = remaining.front();
        remaining.pop_front();
        if (component == ".") continue;
        if (component == "..") {
            current = P::deletingLastPathComponent(current);
            if (current.empty()) current = "/";
            continue;
        }
        const std::optional<fsx::Stat> folder = view.lstat(current);
        const std::string candidate = P::appendingPathComponent(current, component);
        const std::optional<fsx::Stat> st = view.lstat(candidate);
        if (!folder || !st) return std::nullopt;
        resolution.rootsAlone = resolution.rootsAlone &&
                                FolderTrust::keepsEntry(*folder, trustedByMode(*folder, trustedUser), *st, trustedUser);
        if (st->isSymbolicLink()) {
            const std::optional<std::string> target = view.readLink(candidate);
            if (!target || target->empty() || ++links > kMaximumProgramLinks) return std::nullopt;
            std::deque<std::string> next = programPathComponents(*target);
            next.insert(next.end(), remaining.begin(), remaining.end());
            remaining = std::move(next);
            if (target->front() == '/') current = "/";
            continue;
        }
        if (!remaining.empty() && !st->isDirectory()) return std::nullopt;
        current = candidate;
    }
    resolution.path = current;
    return resolution;
}

bool isAtOrBelowFolder(const std::string& path, const std::string& folder) {
    return path == folder || (folder == "/" ? !path.empty() : path.starts_with(folder + "/"));
}

std::optional<PrivilegedTools::Failure> checkProgramWith(const PrivilegedTools::View& view, const std::string& path,
                                                         std::uint32_t trustedUser) {
    using Failure = PrivilegedTools::Failure;
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return Failure::missing;
    const std::string written = P::standardizedPath(path);
    const std::optional<ProgramResolution> real = resolveProgramPath(view, written, trustedUser);
    if (!real) return Failure::missing;

    const MacRoot root = MacRoot::current();
    if (!root.isHost()) {
        const std::string folder = P::standardizedPath(root.folder());
        const std::optional<ProgramResolution> realFolder = resolveProgramPath(view, folder);
        // The folder opened at start too, wherever its path leads now.
        const std::string opened = root.resolvedFolder();
        for (const std::string& candidate : {written, real->path}) {
            if (isAtOrBelowFolder(candidate, folder) || (realFolder && isAtOrBelowFolder(candidate, realFolder->path)) ||
                (!opened.empty() && isAtOrBelowFolder(candidate, opened))) {
                return Failure::insideMacRoot;
            }
        }
    }
    if (!real->rootsAlone) return Failure::insecure;
    const std::optional<fsx::Stat> program = view.lstat(real->path);
    if (program && !trustedByMode(*program, trustedUser)) return Failure::insecure;
    if (!program || !program->isRegular()) return Failure::missing;
    if ((program->mode & 0111) == 0) return Failure::notExecutable;
    return std::nullopt;
}

// Something is there to run (whatever the check will say of it).
bool isRunnableFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

PrivilegedTools::Program checkedProgram(std::string path, bool standIn) {
    if (const std::optional<PrivilegedTools::Failure> failure = PrivilegedTools::check(path)) {
        throw PrivilegedTools::Refused(path, *failure);
    }
    const MacRoot root = MacRoot::current();
    // Our stand-in is told the folder's path as resolved at start: it opens it with no link on the way.
    const std::string resolved = root.resolvedFolder();
    PrivilegedTools::Program program{std::move(path), standIn,
                                     standIn && !root.isHost() ? (resolved.empty() ? root.folder() : resolved)
                                                               : std::string()};
    if (!program.macRoot.empty()) program.macRootOwner = ToolPaths::macRootOwner();
    return program;
}

std::string bundleToolPath(std::string_view name) {
    const std::string folder = ToolPaths::macToolsFolder();
    if (folder.empty() || name.empty() || name.find('/') != std::string_view::npos) return {};
    return folder + "/" + std::string(name);
}

// The words of a refusal for `failure`, each its own reason.
const char* refusalMessage(PrivilegedTools::Failure failure) {
    switch (failure) {
        case PrivilegedTools::Failure::missing: return PrivilegedTools::kMissingMessage;
        case PrivilegedTools::Failure::insecure: return PrivilegedTools::kInsecureMessage;
        case PrivilegedTools::Failure::insideMacRoot: return PrivilegedTools::kInsideMacRootMessage;
        case PrivilegedTools::Failure::notExecutable: return PrivilegedTools::kNotExecutableMessage;
    }
    return PrivilegedTools::kInsecureMessage;
}

}  // namespace

PrivilegedTools::Refused::Refused(std::string path, Failure failure)
    : Error(kErrorDomain, 2, L10n::format(refusalMessage(failure), path)),
      path_(std::move(path)),
      failure_(failure) {}

std::string PrivilegedTools::Program::commandText(std::string_view macPath) const {
    std::string text = !standIn && path == macPath ? path : AdministratorPrompt::shellQuoted(path);
    if (standIn && !macRoot.empty()) {
        text += " --mac-root " + AdministratorPrompt::shellQuoted(macRoot);
        if (macRootOwner) text += " --mac-root-owner " + std::to_string(*macRootOwner);
    }
    return text;
}

std::optional<PrivilegedTools::Program> PrivilegedTools::find(std::string_view macToolPath) {
    const std::string key(macToolPath);
    const std::map<std::string, std::string> overrides = ToolPaths::overrides();
    if (const auto found = overrides.find(key); found != overrides.end()) {
        if (!isRunnableFile(found->second)) return std::nullopt;
        return checkedProgram(found->second, false);
    }
    const std::string standIn = bundleToolPath(P::lastPathComponent(key));
    const bool onHost = MacRoot::current().isHost();
    if (!onHost) {
        // A Mac root's data-only stand-in first (ToolPaths::kMacRootOnlyFolder), then the others.
        const std::string dataOnly =
            standIn.empty() ? std::string()
                            : P::deletingLastPathComponent(standIn) + "/" + ToolPaths::kMacRootOnlyFolder + "/" +
                                  P::lastPathComponent(standIn);
        if (isRunnableFile(dataOnly)) return checkedProgram(dataOnly, true);
        if (isRunnableFile(standIn)) return checkedProgram(standIn, true);
    }
    if (isRunnableFile(key)) return checkedProgram(key, false);
    if (onHost && isRunnableFile(standIn)) return checkedProgram(standIn, true);
    return std::nullopt;
}

std::optional<PrivilegedTools::Program> PrivilegedTools::own(std::string_view name) {
    const std::string path = bundleToolPath(name);
    if (!isRunnableFile(path)) return std::nullopt;
    return checkedProgram(path, true);
}

std::optional<PrivilegedTools::Failure> PrivilegedTools::check(const std::string& path) {
    return checkProgramWith(view(), path, 0);
}

std::optional<PrivilegedTools::Failure> PrivilegedTools::check(const std::string& path, std::uint32_t trustedUser) {
    return checkProgramWith(view(), path, trustedUser);
}

void PrivilegedTools::setView(View view) {
    std::lock_guard lock(programViewMutex());
    programViewSlot() = std::move(view);
}

std::optional<fsx::Stat> PrivilegedTools::hostLstat(const std::string& path) { return hostProgramLstat(path); }

PrivilegedTools::View PrivilegedTools::view() {
    std::lock_guard lock(programViewMutex());
    View view = programViewSlot();
    if (!view.lstat) view.lstat = hostProgramLstat;
    if (!view.readLink) view.readLink = hostProgramReadLink;
    return view;
}

}  // namespace corvane
