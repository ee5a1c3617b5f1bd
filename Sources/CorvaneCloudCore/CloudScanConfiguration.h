#pragma once
// The validated limits of one cloud scan, and the two path operations that the worker and the
// application share. Both sides build the configuration from the same values: the worker from
// its command line, the application before it starts the worker. Pure text work: nothing here
// touches the file system. Standard library only, like the rest of this library.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class CloudScanConfiguration {
public:
    static constexpr double maximumDeadlineSeconds = 50.0;
    static constexpr std::int64_t entryLimit = 200'000;
    // Deepest directory level below the root that a scan opens.
    static constexpr int maximumDepth = 256;
    // Longest accepted root, in UTF-8 bytes, measured before normalisation.
    static constexpr std::size_t maximumRootBytes = 4096;

    // Thrown by the constructor; compared by its kind.
    class ValidationError : public std::exception {
    public:
        enum class Kind { invalidRoot, invalidLimits };
        explicit ValidationError(Kind kind) noexcept : kind_(kind) {}
        Kind kind() const noexcept { return kind_; }
        const char* what() const noexcept override;
        bool operator==(const ValidationError& other) const noexcept { return kind_ == other.kind_; }

    private:
        Kind kind_;
    };

    // The only way to make a configuration. Checks, in order: the root begins with "/", holds
    // no NUL and is at most 4,096 bytes (else invalidRoot); 0 < deadline <= 50 and finite, and
    // 1 <= entries <= 200,000 (else invalidLimits). Stores the root normalised.
    CloudScanConfiguration(std::string_view rootPath, double deadlineSeconds, std::int64_t maximumEntries);

    const std::string& rootPath() const noexcept { return rootPath_; }
    double deadlineSeconds() const noexcept { return deadlineSeconds_; }
    std::int64_t maximumEntries() const noexcept { return maximumEntries_; }

    bool operator==(const CloudScanConfiguration&) const = default;

private:
    std::string rootPath_;
    double deadlineSeconds_;
    std::int64_t maximumEntries_;
};

struct CloudScanPath {
    // "/" followed by the path's components, with empty and "." pieces dropped and ".." taking
    // away the previous piece (none at the root). nullopt unless the path begins with "/" and
    // holds no NUL. Symbolic links are not consulted.
    static std::optional<std::string> normalizedAbsolutePath(std::string_view path);
    // The parent of an already normalised path: "/" for a one-component path, nullopt for "/"
    // itself and for any path that normalisation would change.
    static std::optional<std::string> parentPath(std::string_view normalizedPath);
};

}  // namespace corvane
