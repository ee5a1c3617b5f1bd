#pragma once
// Small helpers for the removal tests: the folder-tree readers (to prove a refused
// request changed nothing), file writing, and catching an error as a value.

#include <functional>
#include <memory>
#include <string>

#include "Corvane/Shared/Error.h"
#include "Support/FolderTree.h"

namespace corvane::removaltest {

using testing::exists;
using testing::namesIn;
using testing::Tree;
using testing::treeOf;

// Writes `contents` to `path`, parents made; returns the path.
std::string write(const std::string& path, const std::string& contents = "x");

// The error `body` throws, with its dynamic type; fails the test (and gives a placeholder)
// when it throws none.
std::shared_ptr<const Error> thrownBy(const std::function<void()>& body);

}  // namespace corvane::removaltest
