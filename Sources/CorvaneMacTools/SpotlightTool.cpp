// mdfind for a Mac folder (--mac-root): Spotlight's index is the Mac's, so the two queries the
// application makes are answered from the folder tree, as the index would list them:
//   mdfind [-0] -onlyin FOLDER "kMDItemContentType == 'com.apple.application-bundle'"
//                     every folder named *.app (any case) below FOLDER, not what lies inside one
//   mdfind [-0] -onlyin FOLDER "… kMDItemFSName … (.dmg, .pkg, .mpkg, .xip)"
//                     every item whose name ends so (any case), not what lies inside one
// Hidden items and FOLDER/Library are not indexed, as on a Mac; links are never followed. Paths
// are printed as FOLDER names them, one per line (NUL-terminated with -0). A folder that is not
// there: status 1, nothing printed. An unreadable folder is passed over.
// This computer itself has no Spotlight index: status 1.
// The application answers the same queries in its own process with its own walk
// (Device/InProcessToolAnswers); this is the program for every other runner.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CorvaneMacTools/MacToolFunctions.h"

namespace corvane::mactools {

namespace {

bool endsWithAnyCase(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if ((tail[i] | 0x20) != (suffix[i] | 0x20)) return false;
    }
    return true;
}

enum class Query { applications, installers };

struct Walk {
    Query query;
    char separator;
    std::string& out;
};

// Walks the folder `fd` (owned here) whose path is `path`.
void walkFolder(const Walk& walk, int fd, const std::string& path, const std::string& excluded, int depth) {
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name.front() == '.') continue;
        struct stat status {};
        if (::fstatat(::dirfd(listing), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        entries.emplace_back(name, S_ISDIR(status.st_mode));
    }
    for (const auto& [name, isFolder] : entries) {
        const std::string child = path + "/" + name;
        if (child == excluded) continue;
        const bool matches = walk.query == Query::applications
                                 ? isFolder && endsWithAnyCase(name, ".app")
                                 : endsWithAnyCase(name, ".dmg") || endsWithAnyCase(name, ".pkg") ||
                                       endsWithAnyCase(name, ".mpkg") || endsWithAnyCase(name, ".xip");
        if (matches) {
            walk.out += child;
            walk.out += walk.separator;
            continue;
        }
        if (!isFolder || depth >= 256) continue;
        const int below = ::openat(::dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (below >= 0) walkFolder(walk, below, child, excluded, depth + 1);
    }
    ::closedir(listing);
}

}  // namespace

int mdfind(ToolRun& run) {
    bool separatedByNUL = false;
    std::string folder;
    std::string query;
    const auto& arguments = run.arguments;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == "-0") {
            separatedByNUL = true;
        } else if (arguments[index] == "-onlyin" && index + 1 < arguments.size()) {
            folder = arguments[++index];
        } else {
            query = arguments[index];
        }
    }
    if (run.macRoot.empty()) {
        run.err += "mdfind: this computer has no Spotlight index\n";
        return 1;
    }
    Query chosen;
    if (query.find("com.apple.application-bundle") != std::string::npos) {
        chosen = Query::applications;
    } else if (query.find("kMDItemFSName") != std::string::npos) {
        chosen = Query::installers;
    } else {
        run.err += "mdfind: unsupported query\n";
        return 1;
    }
    if (folder.empty() || folder.front() != '/') return 1;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 1;
    walkFolder(Walk{chosen, separatedByNUL ? '\0' : '\n', run.out}, fd, folder == "/" ? std::string() : folder,
               (folder == "/" ? std::string() : folder) + "/Library", 0);
    return 0;
}

}  // namespace corvane::mactools
