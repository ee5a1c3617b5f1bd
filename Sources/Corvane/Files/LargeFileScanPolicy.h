#pragma once
// What every personal-file search leaves out (names, package extensions, home subtrees), the
// escaping of a path for `find -path`, and the rules of the large-file search: its `find`
// expression, the pruning of the folder walk and the inclusion of a found file.
// Paths are absolute host paths. Pure and thread-safe; the tables are built once.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::LargeFileScanPolicy {

// Names never searched: "node_modules", "vendor", "DerivedData", ".build" (exact case).
const std::set<std::string>& excludedEntryNames();
// Lowercased extensions of folders handled as one item and never searched: "app", "framework",
// "appex", "plugin", "bundle", "photoslibrary", "imovielibrary", "musiclibrary", "theater",
// "fcpbundle".
const std::set<std::string>& managedPackageExtensions();

// The home folder's "Library", "Applications", "Music/Music" and "Movies/TV", standardized, in
// this order.
std::vector<std::string> excludedSubtrees(const std::string& home);

// `path` with a backslash before every "\", "*", "?", "[" and "]", so that `find -path` (and
// `-name`) matches it literally.
std::string escapeFindPath(std::string_view path);

// "(" G1 "-o" G2 … ")" "-prune" "-o": the start of a `find` expression that skips whatever
// matches one of the alternative tests `groups` (nothing for no groups).
std::vector<std::string> pruneExpression(const std::vector<std::vector<std::string>>& groups);
// pruneExpression(groups) then "-type" "f", "-size" "+<minimumSize-1>c" when `minimumSize` is
// above 0, and "-print0": the regular files of at least `minimumSize` bytes, NUL-separated.
std::vector<std::string> largeRegularFilesExpression(const std::vector<std::vector<std::string>>& groups,
                                                     std::int64_t minimumSize);

// The `find` arguments after the start path: prune the excluded subtrees, hidden entries, the
// excluded names and the managed packages (any letter case), then print regular files of at
// least `minimumSize` bytes (no size test when it is 0 or less), NUL-separated.
std::vector<std::string> findArguments(const std::string& home, std::int64_t minimumSize);

// Whether a found file may be reported: not below "build/intermediates", and an ".a" archive
// only when no folder on its way is named "target".
bool shouldIncludeFile(const std::string& path);

// Whether the walk skips `entry` with everything below it: outside `root`, inside an excluded
// subtree of `home`, or a component (below home, or below "/" outside it) that is hidden, an
// excluded name or a managed package. The root's own components are tested too.
bool shouldPrune(const std::string& entry, const std::string& root, const std::string& home);

}  // namespace corvane::LargeFileScanPolicy
