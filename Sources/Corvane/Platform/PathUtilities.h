#pragma once
// Path text operations with the meaning the Mac's file URLs give them.
//
// Two families, which differ on purpose (take "a/link/../b" where "a/link" -> "x/y"):
//   - lexical: `standardizedPath` never touches the disk, so ".." removes the previous
//     component even when that component is a symbolic link: "a/link/../b" -> "a/b".
//   - resolved: `resolvingSymlinksInPath` and `realPath` ask the file system, which follows the
//     link first and then goes up from its target: "a/link/../b" -> "<cwd>/a/x/b".
//     `canonicalPath` standardises first, so it resolves "a/b", not "a/x/b".
// Every function is pure apart from the file-system reads of the resolved family; all are
// thread-safe.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/MacRoot.h"

namespace corvane::PathUtilities {

// Lexical standard form: drops "." and empty components, lets ".." remove the previous
// component (at the top of an absolute path it is dropped; a relative path keeps leading
// ".."s), keeps an absolute path absolute and a relative one relative, and has no trailing
// "/" except for "/" itself. A relative path that reduces to nothing gives "."; "" stays "".
std::string standardizedPath(std::string_view path);

// The components as the platform lists them: "/" first for an absolute path, then every
// non-empty component as written ("." and ".." are kept). "/a//b/" -> {"/", "a", "b"}.
std::vector<std::string> pathComponents(std::string_view path);

// The last component, trailing "/" ignored: "/a/b/" -> "b", "/" -> "/", "" -> "".
std::string lastPathComponent(std::string_view path);

// Everything before the last component, without trailing "/": "/a/b" -> "/a", "/a" -> "/",
// "/" -> "/", "a" -> "" (no folder left), "" -> "". No "." or ".." is interpreted.
std::string deletingLastPathComponent(std::string_view path);

// `path` + "/" + `component` with exactly one "/" between them and none at the end
// ("/a/" + "b/" -> "/a/b"). An empty component gives `path` without its trailing "/";
// an empty `path` gives the component. The component may hold several levels ("b/c").
std::string appendingPathComponent(std::string_view path, std::string_view component);

// What follows the last "." of the last component, as a file URL reads it: "x.tar.gz" -> "gz",
// "Foo.app/" -> "app". A leading dot does not start an extension (".hidden" -> ""), nor does a
// dot at the end ("name." -> "").
std::string pathExtension(std::string_view path);

// The path without its extension (as `pathExtension` finds it) and its dot: "/a/B.app" -> "/a/B".
std::string deletingPathExtension(std::string_view path);

// realpath(3): the absolute path with every symbolic link, "." and ".." resolved, or nullopt
// when any component is missing or unreadable.
std::optional<std::string> realPath(std::string_view path);

// As the platform's URL does it: when the path exists, its realpath; then, when that result
// lies under "/private" of the Mac root and the same file is reachable without the "/private"
// prefix (the Mac's /var, /tmp and /etc links), the shorter spelling. A path that does not
// exist (or an empty one) is returned as it is.
std::string resolvingSymlinksInPath(std::string_view path, const MacRoot& root = MacRoot::current());

// The key under which applications and data paths are compared: standardised, symbolic links
// resolved (realpath of the longest existing leading part, the missing rest appended as it is,
// then the "/private" rule above), standardised again. A relative path is taken from the
// current folder. Two paths name the same item when their canonical forms are equal.
std::string canonicalPath(std::string_view path, const MacRoot& root = MacRoot::current());

}  // namespace corvane::PathUtilities
