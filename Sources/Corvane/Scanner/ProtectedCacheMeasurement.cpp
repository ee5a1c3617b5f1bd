// The protected cache measurement: the script, its parser, and the scanner operation that runs
// it with one administrator prompt.
//
// Data flow: shellCommand → authorizationScript → AdministratorPrompt (the user answers the
// password dialog; the script only reads) → parse → two analysis-only rows. Output that cannot
// be understood never fails the measurement; the affected cache is reported unavailable.

#include "Corvane/Scanner/ProtectedCacheMeasurement.h"

#include <charconv>
#include <map>
#include <optional>

#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/TextLines.h"

namespace corvane {

namespace {

// Splits at every tab with no trimming. For example, "a\t\tb" gives three fields with an empty
// middle one, and a line with no tab gives one field. Extra or trailing tabs therefore change the
// field count that parse checks.
std::vector<std::string_view> tabFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

// A decimal integer with an optional sign and nothing else.
template <typename Integer>
std::optional<Integer> decimal(std::string_view text) {
    // std::from_chars rejects a leading '+', so one is stripped first. The check after it refuses
    // "+-5", which from_chars would otherwise read as negative. A bare leading '-' is left to
    // from_chars, so "-3" gives -3 for signed types. Empty text, a lone "+", and trailing
    // characters such as "12k" or "12 " all give nullopt.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An out-of-range value sets an error, so overflow is rejected rather than clamped. The end
    // check requires the whole field to be consumed.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Holds what the output said about one path: du's size in bytes, printf's exit status, and whether
// any line for it was repeated or malformed. In parse, invalid outweighs both values.
struct Reading {
    std::optional<std::int64_t> bytes;
    std::optional<std::int32_t> status;
    bool invalid = false;
};

}  // namespace

// The paths follow the order of CleanupCacheLocations::kProtectedSystemCachePaths. parse matches
// output lines against these exact strings.
std::vector<std::string> ProtectedCacheMeasurement::paths() {
    const MacRoot root = MacRoot::current();
    std::vector<std::string> result;
    for (const std::string_view macPath : CleanupCacheLocations::kProtectedSystemCachePaths) {
        result.push_back(root.path(macPath));
    }
    return result;
}

std::string ProtectedCacheMeasurement::shellCommand(const std::vector<std::string>& paths) {
    return shellCommand(paths, kDiskUsageToolPath, kPrintToolPath);
}

// Each path contributes a du whose stderr is discarded, then a printf of the marker, the quoted
// path and du's exit status "$?". A failed du still leaves a status line for its path. Commands
// after the first are preceded by a line feed, and an empty list yields an empty command.
std::string ProtectedCacheMeasurement::shellCommand(const std::vector<std::string>& paths, const std::string& du,
                                                    const std::string& print) {
    std::string command;
    for (const std::string& path : paths) {
        const std::string quoted = AdministratorPrompt::shellQuoted(path);
        if (!command.empty()) command += '\n';
        command += du + " -P -skx " + quoted + " 2>/dev/null\n";
        // The C++ "\\t" and "\\n" reach the shell as backslash escapes inside single quotes, so
        // printf turns them into tab and line feed.
        command += print + " '" + std::string(kStatusMarker) + "\\t%s\\t%d\\n' " + quoted + " \"$?\"";
    }
    return command;
}

// Uses the fixed tool paths rather than the checked command texts that
// measureProtectedCleanupCachesWithAuthorization builds from PrivilegedTools.
std::string ProtectedCacheMeasurement::authorizationScript(const std::vector<std::string>& paths) {
    return AdministratorPrompt::script(shellCommand(paths), true);
}

std::vector<DiskUsageMeasurement> ProtectedCacheMeasurement::parse(std::string_view output,
                                                                   const std::vector<std::string>& paths) {
    // The keys are views into `paths`, which must outlive this call. A duplicated path shares one
    // reading, because emplace keeps the first entry.
    std::map<std::string_view, Reading> readings;
    for (const std::string& path : paths) readings.emplace(path, Reading{});

    // du prints "<KiB>\t<path>" and the status printf prints "<marker>\t<path>\t<status>". Lines
    // with fewer than two fields, or naming a path not in the map, are ignored.
    for (const std::string_view line : nonEmptyLines(output)) {
        const std::vector<std::string_view> fields = tabFields(line);
        if (fields.size() < 2) continue;
        const auto found = readings.find(fields[1]);
        if (fields[0] == kStatusMarker) {
            if (found == readings.end()) continue;
            Reading& reading = found->second;
            // A status line must have exactly three fields and a status from 0 to 255, the range
            // of a shell exit code. A second status line for the same path marks it invalid, even
            // when the first was good.
            const auto status = fields.size() == 3 ? decimal<std::int32_t>(fields[2]) : std::nullopt;
            if (!reading.status && status && *status >= 0 && *status <= 255) {
                reading.status = *status;
            } else {
                reading.invalid = true;
            }
            continue;
        }
        if (found == readings.end()) continue;
        Reading& reading = found->second;
        // A du line must have exactly two fields, and -k makes its number KiB. For example,
        // "2048\t<path>" gives 2048 * 1024 = 2097152 bytes. A negative value, a value at or above
        // kSizeLimitKiB, or a second size line marks the path invalid.
        const auto kibibytes = fields.size() == 2 ? decimal<std::int64_t>(fields[0]) : std::nullopt;
        if (!reading.bytes && kibibytes && *kibibytes >= 0 && *kibibytes < DiskUsageMeasurementParser::kSizeLimitKiB) {
            reading.bytes = *kibibytes * 1024;
        } else {
            reading.invalid = true;
        }
    }

    std::vector<DiskUsageMeasurement> measurements;
    for (const std::string& path : paths) {
        const Reading& reading = readings.at(path);
        // Each path starts as unavailable with size 0 and is upgraded only when both lines arrived
        // once and well formed. For example, status 1 with 4096 bytes gives partial with size
        // 4096. Status 1 with 0 bytes stays unavailable.
        DiskUsageMeasurement measurement{path, 0, DiskMeasurementState::unavailable};
        if (!reading.invalid && reading.status && reading.bytes) {
            measurement.size = *reading.bytes;
            if (*reading.status == 0) {
                measurement.state = DiskMeasurementState::complete;
            } else {
                measurement.state = *reading.bytes > 0 ? DiskMeasurementState::partial : DiskMeasurementState::unavailable;
            }
        }
        measurements.push_back(std::move(measurement));
    }
    return measurements;
}

std::vector<CleanupItem> DiskScanner::measureProtectedCleanupCachesWithAuthorization(std::stop_token stop) {
    // When beginOperation yields no slot, CancellationError is thrown before any prompt is shown.
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();

    const std::vector<std::string> paths = ProtectedCacheMeasurement::paths();
    // Root runs root's own du and printf only.
    const std::optional<PrivilegedTools::Program> du = PrivilegedTools::find(ProtectedCacheMeasurement::kDiskUsageToolPath);
    const std::optional<PrivilegedTools::Program> print = PrivilegedTools::find(ProtectedCacheMeasurement::kPrintToolPath);
    // A missing or rejected tool fails with a no-permission error before the user is asked for a
    // password.
    if (!du || !print) throw Error::cocoa(CocoaCode::fileReadNoPermission);
    const std::string command =
        ProtectedCacheMeasurement::shellCommand(paths, du->commandText(ProtectedCacheMeasurement::kDiskUsageToolPath),
                                                print->commandText(ProtectedCacheMeasurement::kPrintToolPath));
    const AdministratorPrompt::Outcome outcome = AdministratorPrompt::run(
        AdministratorPrompt::script(command, true), ProtectedCacheMeasurement::timeoutSeconds, runner_, stop);
    // The error factory ignores the exit code it receives, so every failure requireDone reports
    // becomes the same fileReadNoPermission error.
    AdministratorPrompt::requireDone(outcome, [](std::int32_t) { return Error::cocoa(CocoaCode::fileReadNoPermission); });
    const CommandResult& result = outcome.result;
    std::vector<CleanupItem> rows;
    // parse returns one measurement per path, so there is one row per protected cache. isRemovable
    // false makes RemovalGuidance::cleanup rate each row keep.
    for (const DiskUsageMeasurement& measurement : ProtectedCacheMeasurement::parse(result.output, paths)) {
        CleanupItem row;
        row.path = measurement.path;
        row.size = measurement.size;
        row.category = CleanupCategory::systemCaches;
        row.isRemovable = false;
        row.measurementState = measurement.state;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace corvane
