#pragma once
// The review policy of personal files: developer and support files (source code, libraries,
// project metadata, licences …) that the standard review of large files and the content
// searches leave out; and the image formats the similar-image search never fingerprints.
// Pure and thread-safe; the tables are built once.

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

namespace PersonalFileReviewPolicy {

// Why a file is left out of the standard review.
struct Exclusion {
    enum class Kind { excludedExtension, excludedComponent };
    Kind kind = Kind::excludedComponent;
    std::string extension;  // the matched lowercased extension (excludedExtension only)

    static Exclusion byExtension(std::string extension) { return {Kind::excludedExtension, std::move(extension)}; }
    static Exclusion byComponent() { return {Kind::excludedComponent, {}}; }
    bool operator==(const Exclusion&) const = default;
};

// The 78 lowercased extensions of developer and support files.
const std::set<std::string>& excludedExtensions();
// The 13 name fragments, in order (".git", ".svn", ".Trash", ".DS_Store", "credits",
// "infoplist", "web-inf", "backups.backupdb", "licence", "license", "node_modules", "gems",
// "bower_components"); matched ignoring case.
const std::vector<std::string>& excludedNameFragments();

// Why `path` is left out, or nullopt when it stays in the review. Without a root (or with a
// file outside it) only the file's own name is tested; with one, every component below the
// root from the top. A path that is not absolute is excluded by component.
std::optional<Exclusion> exclusion(const std::string& path, const std::optional<std::string>& root = std::nullopt);

}  // namespace PersonalFileReviewPolicy

namespace SimilarImageScanPolicy {
// "psd" and "psb": layered editing documents, never fingerprinted (compared in lower case).
const std::set<std::string>& excludedImageExtensions();
}  // namespace SimilarImageScanPolicy

}  // namespace corvane
