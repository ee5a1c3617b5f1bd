#include "Corvane/Applications/PrivilegedApplicationTrash.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sys/stat.h>

#include "Corvane/Applications/ApplicationPaths.h"
#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

namespace Paths = ApplicationPaths;

Error refused() {
    return Error::cocoa(CocoaCode::fileWriteNoPermission,
                        L10n::tr(PrivilegedApplicationTrash::kFailureMessage, L10n::language()));
}

// Every component from "/" down to `path` exists and is a directory, none a link.
bool isPlainDirectoryChain(const std::string& path, struct stat* last = nullptr) {
    std::string current;
    struct stat st {};
    for (const auto& component : Paths::components(path)) {
        current += "/" + component;
        if (::lstat(current.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return false;
    }
    if (last) *last = st;
    return !current.empty();
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool PrivilegedApplicationTrash::isGlobalApplication(const std::string& url) {
    return isGlobalApplication(url, MacRoot::current().path("/Applications"));
}

bool PrivilegedApplicationTrash::isGlobalApplication(const std::string& url, const std::string& applicationsFolder) {
    if (!Paths::isFileURL(url) || lowercasePathExtension(url) != "app") return false;
    const std::string standardizedURL = Paths::standardized(url);
    const std::string folder = Paths::standardized(applicationsFolder);
    return standardizedURL != folder && Paths::parent(standardizedURL) == folder;
}

std::string PrivilegedApplicationTrash::destination(const std::string& applicationURL, const std::string& trashFolder) {
    return TrashFolder::freeDestination(applicationURL, trashFolder);
}

std::string PrivilegedApplicationTrash::shellQuoted(const std::string& text) { return AdministratorPrompt::shellQuoted(text); }

std::string PrivilegedApplicationTrash::moveCommand(const std::string& source, const std::string& destination) {
    return "/bin/mv -n " + shellQuoted(source) + " " + shellQuoted(destination);
}

std::string PrivilegedApplicationTrash::appleScript(const std::string& command) {
    return AdministratorPrompt::script(command);
}

void PrivilegedApplicationTrash::moveToTrash(const std::string& applicationURL, const std::string& destinationURL,
                                             const CommandRunnerFunction& runner, std::stop_token stop) {
    const std::string source = Paths::standardized(applicationURL);
    const std::string target = Paths::standardized(destinationURL);
    if (!Paths::isFileURL(source) || !Paths::isFileURL(target) || source == "/" || target == "/" ||
        source.find('\0') != std::string::npos || target.find('\0') != std::string::npos) {
        throw refused();
    }

    // Checked immediately before the run: the chains are plain directories and the name is free.
    struct stat sourceStatus {};
    struct stat trashStatus {};
    if (!isPlainDirectoryChain(source, &sourceStatus) || !isPlainDirectoryChain(Paths::parent(target), &trashStatus)) {
        throw refused();
    }
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 || errno != ENOENT) throw refused();

    const std::string script = appleScript(moveCommand(source, target));
    const CommandResult result =
        runner ? runner(ToolPaths::resolve("/usr/bin/osascript"), {"-e", script}, timeoutSeconds, stop)
               : CommandResult{kCommandLaunchFailed, {}, {}};

    if (result.status != 0) {
        std::string combined = result.error + " " + result.output;
        const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
        combined.erase(combined.begin(), std::find_if(combined.begin(), combined.end(), notSpace));
        combined.erase(std::find_if(combined.rbegin(), combined.rend(), notSpace).base(), combined.end());
        if (combined.find("(-128)") != std::string::npos || lowercased(combined).find("canceled") != std::string::npos) {
            throw Error::cocoa(CocoaCode::userCancelled);
        }
        const std::string language = L10n::language();
        throw Error(kErrorDomain, result.status, AppErrorText::commandFailure(kFailureMessage, result.status, language));
    }

    // "mv -n" succeeds without moving when the name was taken meanwhile: the application must
    // now be at the destination and gone from its place.
    struct stat arrived {};
    struct stat left {};
    // Within one volume the move is a rename and keeps the inode; across volumes it is a copy.
    const bool sameVolume = trashStatus.st_dev == sourceStatus.st_dev;
    const bool atDestination = ::lstat(target.c_str(), &arrived) == 0 && S_ISDIR(arrived.st_mode) &&
                               (!sameVolume || (arrived.st_ino == sourceStatus.st_ino &&
                                                arrived.st_dev == sourceStatus.st_dev));
    const bool goneFromSource = ::lstat(source.c_str(), &left) != 0 && errno == ENOENT;
    if (!atDestination || !goneFromSource) {
        throw Error::cocoa(CocoaCode::fileWriteUnknown, L10n::tr(kFailureMessage, L10n::language()));
    }
}

}  // namespace corvane
