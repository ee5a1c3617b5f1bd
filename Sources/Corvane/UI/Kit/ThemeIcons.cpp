#include "Corvane/UI/Kit/ThemeIcons.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace corvane::ui::ThemeIcons {

namespace {

// Each folder from "/" down to `path`: a directory owned by root that no group or other may
// write, or a link root owns (its own target checked by the caller). No link when `links` is false.
bool chainOwnedByRoot(const std::string& path, bool links) {
    if (path.empty() || path.front() != '/') return false;
    const auto ownedByRoot = [links](const std::string& folder) {
        struct stat status {};
        if (::lstat(folder.c_str(), &status) != 0 || status.st_uid != 0) return false;
        if (S_ISLNK(status.st_mode)) return links;
        return S_ISDIR(status.st_mode) && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    if (!ownedByRoot("/")) return false;
    std::string prefix;
    std::size_t from = 1;
    while (from < path.size()) {
        std::size_t to = path.find('/', from);
        if (to == std::string::npos) to = path.size();
        const std::string_view component(path.data() + from, to - from);
        from = to + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") return false;
        prefix += '/';
        prefix += component;
        if (!ownedByRoot(prefix)) return false;
    }
    return true;
}

}  // namespace

bool systemOwnedFolder(const QString& path) {
    const std::string given = path.toStdString();
    if (!chainOwnedByRoot(given, true)) return false;
    // Where its links lead, with no link on the way.
    char resolved[PATH_MAX];
    if (::realpath(given.c_str(), resolved) == nullptr) return false;
    return chainOwnedByRoot(resolved, false);
}

QStringList systemOwnedFolders(const QStringList& paths) {
    QStringList kept;
    for (const QString& path : paths) {
        if (path.startsWith(QLatin1Char(':')) || systemOwnedFolder(path)) kept.append(path);
    }
    return kept;
}

void confine() {
    // What was last set here: anything else was set since (or by Qt at start) and is narrowed.
    static QStringList confinedSearch;
    static QStringList confinedFallback;
    static bool confined = false;
    if (!confined || QIcon::themeSearchPaths() != confinedSearch) {
        confinedSearch = systemOwnedFolders(QIcon::themeSearchPaths());
        QIcon::setThemeSearchPaths(confinedSearch);
    }
    if (!confined || QIcon::fallbackSearchPaths() != confinedFallback) {
        confinedFallback = systemOwnedFolders(QIcon::fallbackSearchPaths());
        QIcon::setFallbackSearchPaths(confinedFallback);
    }
    confined = true;
}

QIcon fromTheme(const QString& name) {
    confine();
    return QIcon::fromTheme(name);
}

}  // namespace corvane::ui::ThemeIcons
