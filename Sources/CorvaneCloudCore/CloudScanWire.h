#pragma once
// The JSON-lines wire format between the cloud worker and the application.
//
// The worker writes one CloudScanEvent per line on its standard output: a progress event first,
// then progress events and rows (snapshots of the row being scanned, then its finished row),
// and one final report last. Each line is compact JSON with keys in byte order, "/" unescaped,
// no nulls, no blank lines, and at most maximumEncodedLineBytes including its line feed.
// The application decodes each line with the same records; the decoder checks types only, not
// the version, the agreement of kind and payload or the totals' invariants (the reader does).
//
// Standard library and nlohmann-json only: this library is linked by the worker too.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

enum class CloudScanCoverage { complete, partial, unavailable };
enum class CloudScanRowKind { file, directory, package, other, unknown };
enum class CloudScanStopReason { completed, deadline, entryLimit, depthLimit, rootUnavailable, rootRejected };
enum class CloudScanDownloadStatus { unknown, onlineOnly, downloaded, current };

// Raw values equal the case names; parsing is case-sensitive and gives nullopt for anything else.
std::string_view toString(CloudScanCoverage value) noexcept;
std::string_view toString(CloudScanRowKind value) noexcept;
std::string_view toString(CloudScanStopReason value) noexcept;
std::string_view toString(CloudScanDownloadStatus value) noexcept;
std::optional<CloudScanCoverage> cloudScanCoverageFromString(std::string_view raw) noexcept;
std::optional<CloudScanRowKind> cloudScanRowKindFromString(std::string_view raw) noexcept;
std::optional<CloudScanStopReason> cloudScanStopReasonFromString(std::string_view raw) noexcept;
std::optional<CloudScanDownloadStatus> cloudScanDownloadStatusFromString(std::string_view raw) noexcept;

// A sum that knows how complete it is: `bytes` is present exactly when nothing is missing and
// nothing overflowed, and then equals `knownSubtotal` (the writer keeps this; readers check it).
struct CloudByteMeasure {
    std::optional<std::int64_t> bytes;
    std::int64_t knownSubtotal = 0;
    std::int64_t missingCount = 0;
    bool overflowed = false;

    bool operator==(const CloudByteMeasure&) const = default;
};

// Four measures of the same set of files; "large" files have a logical size above 50 MiB.
struct CloudScanByteTotals {
    CloudByteMeasure logicalBytes;
    CloudByteMeasure localAllocatedBytes;
    CloudByteMeasure largeLogicalBytes;
    CloudByteMeasure largeLocalAllocatedBytes;

    bool operator==(const CloudScanByteTotals&) const = default;
};

// The iCloud state of one file; an absent flag means the system gave no value.
struct CloudScanSyncMetadata {
    std::optional<bool> isRegularFile;
    std::optional<bool> isUbiquitous;
    CloudScanDownloadStatus downloadStatus = CloudScanDownloadStatus::unknown;
    std::optional<bool> isUploaded;
    std::optional<bool> isUploading;
    std::optional<bool> isDownloading;
    std::optional<bool> hasUnresolvedConflicts;

    bool operator==(const CloudScanSyncMetadata&) const = default;
};

// One entry directly inside the scanned folder, with everything below it.
struct CloudScanRow {
    std::string path;
    CloudScanRowKind kind = CloudScanRowKind::unknown;
    CloudScanByteTotals totals;
    CloudScanCoverage coverage = CloudScanCoverage::unavailable;
    std::int64_t scannedEntries = 0;
    std::optional<CloudScanSyncMetadata> sync;  // only on rows of kind file

    bool operator==(const CloudScanRow&) const = default;
};

struct CloudScanProgress {
    std::string rootPath;
    std::int64_t scannedEntries = 0;
    std::int64_t rowCount = 0;
    double elapsedSeconds = 0;
    CloudScanCoverage coverage = CloudScanCoverage::unavailable;
    CloudScanByteTotals totals;

    bool operator==(const CloudScanProgress&) const = default;
};

struct CloudScanReport {
    std::string rootPath;
    std::int64_t scannedEntries = 0;
    std::int64_t rowCount = 0;
    double elapsedSeconds = 0;
    CloudScanCoverage coverage = CloudScanCoverage::unavailable;
    CloudScanStopReason stopReason = CloudScanStopReason::completed;
    CloudScanByteTotals totals;

    bool operator==(const CloudScanReport&) const = default;
};

// One line of the worker's output. The writer makes events only through the three factories;
// a decoded event may hold any combination, which the reader checks.
struct CloudScanEvent {
    enum class Kind { row, progress, final };

    static constexpr std::int64_t currentVersion = 1;
    // The most bytes one encoded event may take together with its line feed (2^20).
    static constexpr std::size_t maximumEncodedLineBytes = 1'048'576;

    std::int64_t version = currentVersion;
    Kind kind = Kind::progress;
    std::optional<CloudScanRow> row;
    std::optional<CloudScanProgress> progress;
    std::optional<CloudScanReport> report;

    static CloudScanEvent forRow(CloudScanRow row);
    static CloudScanEvent forProgress(CloudScanProgress progress);
    static CloudScanEvent forReport(CloudScanReport report);

    bool operator==(const CloudScanEvent&) const = default;
};

std::string_view toString(CloudScanEvent::Kind value) noexcept;
std::optional<CloudScanEvent::Kind> cloudScanEventKindFromString(std::string_view raw) noexcept;

// Thrown by encoding and decoding.
class CloudScanWireError : public std::runtime_error {
public:
    enum class Kind {
        encodingFailed,  // a value cannot be written (text not UTF-8, a non-finite number)
        lineTooLong,     // the encoded event with its line feed exceeds maximumEncodedLineBytes
        malformedLine,   // a line that is not a valid event of this format
    };
    CloudScanWireError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// JSON forms. Encoding leaves out absent optionals; decoding requires every non-optional key
// with its JSON type, accepts an absent or null optional, ignores unknown keys, and throws
// CloudScanWireError(malformedLine) otherwise. Integers must fit a signed 64-bit value.
void to_json(nlohmann::json& json, const CloudByteMeasure& value);
void to_json(nlohmann::json& json, const CloudScanByteTotals& value);
void to_json(nlohmann::json& json, const CloudScanSyncMetadata& value);
void to_json(nlohmann::json& json, const CloudScanRow& value);
void to_json(nlohmann::json& json, const CloudScanProgress& value);
void to_json(nlohmann::json& json, const CloudScanReport& value);
void to_json(nlohmann::json& json, const CloudScanEvent& value);
void from_json(const nlohmann::json& json, CloudByteMeasure& value);
void from_json(const nlohmann::json& json, CloudScanByteTotals& value);
void from_json(const nlohmann::json& json, CloudScanSyncMetadata& value);
void from_json(const nlohmann::json& json, CloudScanRow& value);
void from_json(const nlohmann::json& json, CloudScanProgress& value);
void from_json(const nlohmann::json& json, CloudScanReport& value);
void from_json(const nlohmann::json& json, CloudScanEvent& value);

struct CloudScanWire {
    // The event as one line: compact JSON, keys in byte order, "/" unescaped, followed by a line
    // feed. Throws encodingFailed when a value cannot be written or the event is not one the
    // factories make (version 1, exactly the payload of its kind), and lineTooLong when the line
    // (line feed included) would exceed maximumEncodedLineBytes; an event is never shortened.
    static std::string encodeLine(const CloudScanEvent& event);

    // Decodes the text of one line, without its line feed. A text of maximumEncodedLineBytes
    // bytes or more, one holding a line feed, or one that is not a JSON object of this format
    // throws malformedLine.
    static CloudScanEvent decodeLine(std::string_view line);
};

}  // namespace corvane
