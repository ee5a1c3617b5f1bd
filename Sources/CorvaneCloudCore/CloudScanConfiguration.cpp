/*
 * Validates a scan's root and limits and normalises paths as pure text. The constructor throws a
 * ValidationError on the first failed check, then stores the root through normalizedAbsolutePath.
 * parentPath reuses that normaliser to refuse any input that is not already in normal form.
 */
#include "CorvaneCloudCore/CloudScanConfiguration.h"

#include <cmath>
#include <vector>

namespace corvane {

const char* CloudScanConfiguration::ValidationError::what() const noexcept {
    return kind_ == Kind::invalidRoot ? "invalidRoot" : "invalidLimits";
}

CloudScanConfiguration::CloudScanConfiguration(std::string_view rootPath, double deadlineSeconds,
                                               std::int64_t maximumEntries) {
    using Kind = ValidationError::Kind;
    // Root checks run before limit checks, so a call that is bad in both throws invalidRoot.
    if (rootPath.empty() || rootPath.front() != '/') throw ValidationError(Kind::invalidRoot);
    if (rootPath.find('\0') != std::string_view::npos) throw ValidationError(Kind::invalidRoot);
    if (rootPath.size() > maximumRootBytes) throw ValidationError(Kind::invalidRoot);
    // NaN fails every comparison, so it falls out here together with zero and negatives.
    if (!(std::isfinite(deadlineSeconds) && deadlineSeconds > 0 && deadlineSeconds <= maximumDeadlineSeconds)) {
        throw ValidationError(Kind::invalidLimits);
    }
    if (maximumEntries < 1 || maximumEntries > entryLimit) throw ValidationError(Kind::invalidLimits);
    // Cannot be nullopt here: the checks above already reject the only two inputs that
    // normalisation refuses.
    rootPath_ = *CloudScanPath::normalizedAbsolutePath(rootPath);
    deadlineSeconds_ = deadlineSeconds;
    maximumEntries_ = maximumEntries;
}

std::optional<std::string> CloudScanPath::normalizedAbsolutePath(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> stack;
    std::size_t start = 0;
    // `<=` lets the piece after the final slash be read. For "/a/./b/../c/" the pieces are "",
    // "a", ".", "b", "..", "c", "" and the result is "/a/c".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view piece = path.substr(start, end - start);
        if (piece.empty() || piece == ".") {
            // dropped
        } else if (piece == "..") {
            // ".." with nothing left to remove is dropped, so "/../x" gives "/x".
            if (!stack.empty()) stack.pop_back();
        } else {
            stack.push_back(piece);
        }
        start = end + 1;
    }
    std::string result;
    if (stack.empty()) return std::string("/");
    for (const auto piece : stack) {
        result.push_back('/');
        result.append(piece);
    }
    return result;
}

std::optional<std::string> CloudScanPath::parentPath(std::string_view normalizedPath) {
    if (normalizedPath == "/") return std::nullopt;
    const auto normalized = normalizedAbsolutePath(normalizedPath);
    // Example: "/a/" normalises to "/a", which differs from the input, so the result is nullopt;
    // "/a/b" passes and gives "/a".
    if (!normalized || *normalized != normalizedPath) return std::nullopt;
    const auto slash = normalizedPath.rfind('/');
    // A slash at index 0 means a one-component path such as "/a", whose parent is "/".
    if (slash == 0) return std::string("/");
    return std::string(normalizedPath.substr(0, slash));
}

}  // namespace corvane
