#pragma once
// Path forms shared by the application engines. A "URL" of these engines is a host path;
// a file URL is an absolute path. Foundation's rules are kept where the engines compare paths:
// standardizing is purely lexical ("a/../" collapses even across links), resolving links keeps
// a tail that does not exist, and the canonical form is standardize → resolve → standardize.
// The lexical helpers are PathUtilities' (new code should call those directly); what is kept
// here differs from it on purpose, as each comment says.
// Pure functions (the resolving ones and directoryNames read the file system); callable from any
// thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::ApplicationPaths {

// True for an absolute path.
bool isFileURL(std::string_view path) noexcept;
// Lexical: no empty or "." components, ".." removed with its predecessor (never above "/"),
// no trailing "/". Relative input is returned unchanged.
std::string standardized(std::string_view path);
// The path with every symbolic link of its existing part resolved; a part that does not exist
// is kept as written. The result is absolute for absolute input.
// Kept apart from PathUtilities::resolvingSymlinksInPath (which resolves only a path that exists
// whole) and PathUtilities::canonicalPath (which also shortens a Mac root's "/private/var" to
// "/var"): the application engines key applications, bundles and running executables by this
// form, and those keys must stay comparable with each other.
std::string resolvingSymlinks(std::string_view path);
// standardized(resolvingSymlinks(standardized(path))).
std::string canonical(std::string_view path);

std::string lastComponent(std::string_view path);
// The last component without its extension ("Foo.app" → "Foo").
std::string deletingExtension(std::string_view name);
// The parent folder of the standardized path ("/" for "/" and for "/x"; "." for a relative
// path without a folder).
std::string parent(std::string_view path);
// Kept apart from PathUtilities::appendingPathComponent, which differs at the edges: here an
// empty folder stands for "/" (so "" + "Applications" is "/Applications", never a relative
// path) and a trailing "/" of the component is kept.
std::string appending(std::string_view folder, std::string_view component);
// The components after "/" ("/a/b" → {"a","b"}); empty pieces dropped.
std::vector<std::string> components(std::string_view path);
// True when `path` begins with `root` followed by "/" (so `root` itself is not under it).
bool isStrictlyUnder(std::string_view path, std::string_view root) noexcept;

// The names in a folder (links followed), hidden ones included, without "." and "..", in the
// order the file system gives; nullopt when the folder cannot be opened or fully read.
std::optional<std::vector<std::string>> directoryNames(const std::string& directory);

}  // namespace corvane::ApplicationPaths
