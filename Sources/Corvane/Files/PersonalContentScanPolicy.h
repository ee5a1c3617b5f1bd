#pragma once
// The rules of the personal-content searches (duplicates, similar images): the `find`
// expression that prunes hidden entries, support files and packages, the subtrees left out,
// the path rule a found file must pass, and what makes a folder an opaque package.
// Paths are absolute host paths. Pure and thread-safe.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Corvane/Platform/UniformType.h"

namespace corvane::PersonalContentScanPolicy {

// The ten managed package extensions plus "xcassets", lowercased.
const std::set<std::string>& managedDirectoryExtensions();

// The `find` arguments after the start path: prune hidden entries, names holding one of the
// review policy's fragments and files or folders with an excluded extension (the review
// policy's, the managed folders' and `additionalExcludedExtensions`), then print regular files
// of at least `minimumLogicalSize` bytes (no size test at 0 or less), NUL-separated.
std::vector<std::string> findArguments(std::int64_t minimumLogicalSize,
                                       const std::set<std::string>& additionalExcludedExtensions = {});

// The Mac's "/System" and "/Library" (through the current Mac root) and the home folder's
// "Library", "Music/Music" and "Music/iTunes", standardized, in this order.
std::vector<std::string> excludedSubtrees(const std::string& home);

// Whether a found file may be a candidate: below `root`, outside the excluded subtrees, no
// hidden or managed component below its base (the home folder when the file lies in it, else
// the root's parent), and no review-policy exclusion under that base.
bool allowsPath(const std::string& path, const std::string& root, const std::string& home);

// allowsPath for a file of a folder it was asked about already (a search meets many files per
// folder): true for `file` (standardized, a direct child of `folder`, neither the root nor the
// home nor one of their ancestors) exactly when `folderAllowed` (allowsPath of the folder) is
// and the file's own name and path add no refusal; `excluded` is excludedSubtrees(home).
bool allowsChild(const std::string& file, bool folderAllowed, const std::vector<std::string>& excluded);

// A folder is an opaque package when the package flag is set, or its type conforms to package,
// bundle or application bundle.
bool isManagedDirectory(const std::optional<UniformType>& contentType, bool isPackage);

}  // namespace corvane::PersonalContentScanPolicy
