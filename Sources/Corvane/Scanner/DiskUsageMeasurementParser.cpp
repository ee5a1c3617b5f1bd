/*
 * Turns the output, error output and exit status of a du run over the requested paths into one
 * measurement per path, and combines such results. Output lines of "size in KiB, tab, path" give
 * sizes in bytes, with the first line for a path counting. Error lines are matched to the
 * requested paths they name. Each path ends complete when it has a size and no error, partial when
 * it has errors but a size above zero, and unavailable otherwise. DiskUsageResult keeps sizes only
 * for paths that are not unavailable.
 */
#include "Corvane/Scanner/DiskUsageMeasurementParser.h"

#include <charconv>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "Corvane/Shared/TextLines.h"

namespace corvane {

namespace {

// A decimal signed 64-bit number with an optional leading sign, nothing else.
std::optional<std::int64_t> parseInt64(std::string_view text) {
    // from_chars takes a leading '-' but not a '+', so a single '+' is stripped here and "+-5" or
    // "++5" are refused rather than read as a sign.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

DiskUsageResult DiskUsageResult::from(std::map<std::string, DiskUsageMeasurement> measurements) {
    DiskUsageResult result;
    for (const auto& [path, measurement] : measurements) {
        // Partial sizes are kept as sizes too, but they still count as errors.
        if (measurement.state != DiskMeasurementState::unavailable) result.sizes[path] = measurement.size;
        if (measurement.state != DiskMeasurementState::complete) ++result.errors;
    }
    result.measurements = std::move(measurements);
    return result;
}

void DiskUsageResult::merge(const DiskUsageResult& other) {
    for (const auto& [path, measurement] : other.measurements) {
        // The other result's measurement replaces this one's, and an unavailable path loses any
        // size it had here.
        measurements[path] = measurement;
        if (measurement.state != DiskMeasurementState::unavailable) {
            sizes[path] = measurement.size;
        } else {
            sizes.erase(path);
        }
    }
    errors += other.errors;
}

std::map<std::string, DiskUsageMeasurement> DiskUsageMeasurementParser::parse(const std::vector<std::string>& paths,
                                                                             std::string_view output,
                                                                             std::string_view error,
                                                                             std::int32_t status) {
    const std::unordered_set<std::string_view> requested(paths.begin(), paths.end());
    // Bounds the error-line scan below, since no requested path is longer than this.
    std::size_t longestPath = 0;
    for (const auto& path : paths) longestPath = std::max(longestPath, path.size());

    std::unordered_map<std::string_view, std::int64_t> sizes;
    std::unordered_set<std::string_view> failed;
    for (const std::string_view line : nonEmptyLines(output)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        const std::string_view path = line.substr(tab + 1);
        const auto found = requested.find(path);
        // Only requested paths count, and only their first line; a later line for a failed path
        // cannot rescue it, because failed is checked again at the end.
        if (found == requested.end() || sizes.count(*found) != 0) continue;
        const auto kibibytes = parseInt64(line.substr(0, tab));
        // For example, "4\t/a" gives /a 4096 bytes; a negative, unparsable or too-large count
        // marks the path failed.
        if (kibibytes && *kibibytes >= 0 && *kibibytes < kSizeLimitKiB) {
            sizes.emplace(*found, *kibibytes * 1024);
        } else {
            failed.insert(*found);
        }
    }

    // An error line "du: P: …" or "du: P/…" names P. Every prefix ending before a ':' or '/' is a
    // candidate, so a line about a file below a requested folder names that folder.
    constexpr std::string_view kPrefix = "du: ";
    std::unordered_set<std::string_view> withErrors;
    bool unmatchedErrorLine = false;
    for (const std::string_view line : nonEmptyLines(error)) {
        bool matched = false;
        if (line.substr(0, kPrefix.size()) == kPrefix) {
            const std::string_view rest = line.substr(kPrefix.size());
            const std::size_t limit = std::min(rest.size(), longestPath);
            // With /a requested, "du: /a/b: Permission denied" tries "" at index 0, then "/a" at
            // index 2, which matches.
            for (std::size_t i = 0; i <= limit && i < rest.size(); ++i) {
                if (rest[i] != ':' && rest[i] != '/') continue;
                const auto found = requested.find(rest.substr(0, i));
                if (found != requested.end()) {
                    withErrors.insert(*found);
                    matched = true;
                }
            }
        }
        if (!matched) unmatchedErrorLine = true;
    }
    // An error line that names no path, or a failing status with no named path, cannot be
    // attributed, so it taints every path.
    const bool everyPathHasErrors = unmatchedErrorLine || (status != 0 && withErrors.empty());

    std::map<std::string, DiskUsageMeasurement> measurements;
    for (const auto& path : paths) {
        // A path listed twice is measured once.
        if (measurements.count(path) != 0) continue;
        DiskUsageMeasurement measurement{path, 0, DiskMeasurementState::unavailable};
        const auto size = sizes.find(path);
        if (failed.count(path) == 0 && size != sizes.end()) {
            const bool hasErrors = everyPathHasErrors || withErrors.count(path) != 0;
            if (!hasErrors) {
                measurement = {path, size->second, DiskMeasurementState::complete};
            } else if (size->second > 0) {
                measurement = {path, size->second, DiskMeasurementState::partial};
            }
        }
        measurements.emplace(path, std::move(measurement));
    }
    return measurements;
}

}  // namespace corvane
