#pragma once
// Readers that describe what lies on disk, so a test can prove that a refused or interrupted
// operation lost or changed nothing. Links are never followed (lstat), and a folder that cannot
// be read reads as empty.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvane::testing {

// "missing", "dir", "file:<contents>", "link:<target>" or "other".
std::string describePath(const std::string& path);

// relative path -> describePath(); the root of treeOf() is "".
using Tree = std::map<std::string, std::string>;

// The description of `path` and everything below it; empty when it does not exist.
Tree treeOf(const std::string& path);
// Adds `path` under the name `relative` and everything below it (a missing path adds nothing).
// With `duplicates`, a name already in `tree` is kept and reported as "seen twice: <name>".
void addTree(const std::string& path, const std::string& relative, Tree& tree,
             std::vector<std::string>* duplicates = nullptr);

// Sorted names inside a folder, without "." and "..".
std::vector<std::string> namesIn(const std::string& folder);
// Sorted names inside a folder that begin with `prefix`.
std::vector<std::string> namesWithPrefix(const std::string& folder, const std::string& prefix);
bool exists(const std::string& path);
// Allocated bytes of a path (st_blocks × 512), links not followed; -1 when it does not exist.
std::int64_t allocatedBytes(const std::string& path);

// A text listing of every object below a folder, one "relative type" line per object (type as
// std::filesystem::file_type), followed by the contents of a file or "-> target" of a link;
// sorted. "" for a missing or empty folder.
std::string treeListing(const std::string& folder);

}  // namespace corvane::testing
