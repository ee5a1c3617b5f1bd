#pragma once
// Small helpers for the removal tests: the folder-tree readers (to prove a refused
// request changed nothing), file writing, catching an error as a value, and expected results.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Corvane/Shared/CleanupRemovalResult.h"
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

// The result a removal should report: its three counts and its path lists.
CleanupRemovalResult removalResult(int trashed, int deleted, int runtimes, std::vector<std::string> completed,
                                   std::vector<std::string> changed);

}  // namespace corvane::removaltest
