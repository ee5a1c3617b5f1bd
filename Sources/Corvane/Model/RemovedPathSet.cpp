/*
 * Keeps standardised absolute paths in an ordered set and answers whether a path equals one of
 * them or lies below one by walking up its ancestors. insert drops "/" and relative paths; covers
 * standardises the query the same way before the walk.
 */
#include "Corvane/Model/RemovedPathSet.h"

#include "Corvane/Platform/PathUtilities.h"

namespace corvane {

RemovedPathSet::RemovedPathSet(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) insert(path);
}

void RemovedPathSet::insert(std::string_view path) {
    std::string standard = PathUtilities::standardizedPath(path);
    // "/" or a relative path never names something a removal took away.
    if (standard.size() > 1 && standard.front() == '/') paths_.insert(std::move(standard));
}

// Example: "/a/b/c" looks up "/a/b/c", then "/a/b", then "/a"; the slash at index 0 then ends the
// loop, so "/" is never looked up, matching insert, which never stores it.
bool RemovedPathSet::covers(std::string_view path) const {
    if (paths_.empty()) return false;
    const std::string standard = PathUtilities::standardizedPath(path);
    std::string_view current = standard;
    while (current.size() > 1) {
        if (paths_.contains(current)) return true;
        const std::size_t slash = current.rfind('/');
        // A relative query has no leading slash, so it stops once its first component is reached.
        if (slash == std::string_view::npos || slash == 0) break;
        current = current.substr(0, slash);
    }
    return false;
}

}  // namespace corvane
