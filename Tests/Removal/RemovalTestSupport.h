#pragma once
// Small readers for the removal tests: a description of a folder tree (to prove a refused
// request changed nothing), file writing, and catching an error as a value.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Corvane/Shared/Error.h"

namespace corvane::removaltest {

// relative path -> "dir", "file:<contents>", "link:<target>" or "other"; the root itself is "".
using Tree = std::map<std::string, std::string>;
Tree treeOf(const std::string& path);

// Writes `contents` to `path`, parents made; returns the path.
std::string write(const std::string& path, const std::string& contents = "x");
bool exists(const std::string& path);  // lstat
std::vector<std::string> namesIn(const std::string& folder);

// The error `body` throws, with its dynamic type; fails the test (and gives a placeholder)
// when it throws none.
std::shared_ptr<const Error> thrownBy(const std::function<void()>& body);

}  // namespace corvane::removaltest
