// The cloud worker client.
//
// Data flow: configuration (the same record the worker builds) -> the worker beside the running
// executable -> one owned run under the `cloud` lease -> one pass over the output's lines:
// rows kept by path (a later row of a path replaces the earlier one in its place; sorted by path
// once, at the end), progress checked and dropped, the final report accepted once. A line that
// cannot be read ends the reading; an event that fails its checks is skipped and makes the stream
// unsound. The result is complete only when the stream, the process's end and the report all say
// so and the rows add up to the report.

#include "Corvane/Scanner/CloudWorkerClient.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/PathUtilities.h"

namespace corvane {

namespace {

constexpr std::int64_t kLargestClientSum = std::numeric_limits<std::int64_t>::max();

// The four measures of a totals record, in wire order.
template <typename Totals, typename Visit>
void forEachCloudMeasure(Totals& totals, Visit&& visit) {
    visit(totals.logicalBytes);
    visit(totals.localAllocatedBytes);
    visit(totals.largeLogicalBytes);
    visit(totals.largeLocalAllocatedBytes);
}

bool validCloudMeasure(const CloudByteMeasure& measure) {
    if (measure.knownSubtotal < 0) return false;
    if (measure.missingCount < 0 || measure.missingCount > CloudWorkerClient::maximumMissingCount) return false;
    if (measure.bytes) return *measure.bytes == measure.knownSubtotal && measure.missingCount == 0 && !measure.overflowed;
    return measure.missingCount > 0 || measure.overflowed;
}

bool validCloudTotals(const CloudScanByteTotals& totals) {
    bool valid = true;
    forEachCloudMeasure(totals, [&](const CloudByteMeasure& measure) { valid = valid && validCloudMeasure(measure); });
    return valid;
}

bool everyCloudMeasureHasBytes(const CloudScanByteTotals& totals) {
    bool present = true;
    forEachCloudMeasure(totals, [&](const CloudByteMeasure& measure) { present = present && measure.bytes.has_value(); });
    return present;
}

// Whether `path` is normalised (CloudScanPath gives it back unchanged) and its parent is `root`
// (itself normalised): the root, a slash (the root's own when it is "/"), and one name that is
// not "." or "..". The same answer as normalising the path and taking its parent, without
// building either for each of up to 200,000 rows.
bool isNameDirectlyBelow(std::string_view path, std::string_view root) {
    const std::size_t prefix = root == "/" ? 1 : root.size() + 1;
    if (path.size() <= prefix || !path.starts_with(root) || path[prefix - 1] != '/') return false;
    const std::string_view name = path.substr(prefix);
    return name.find('/') == std::string_view::npos && name != "." && name != "..";
}

bool validCloudRow(const CloudScanRow& row, const CloudScanConfiguration& configuration) {
    if (row.path.empty() || row.path.front() != '/' || row.path.find('\0') != std::string::npos ||
        row.path.size() > CloudWorkerClient::maximumRowPathBytes) {
        return false;
    }
    if (row.scannedEntries < 1 || row.scannedEntries > configuration.maximumEntries()) return false;
    if (!isNameDirectlyBelow(row.path, configuration.rootPath())) return false;
    if (!validCloudTotals(row.totals)) return false;
    if (row.kind != CloudScanRowKind::file && row.sync) return false;
    if (row.coverage == CloudScanCoverage::complete && !everyCloudMeasureHasBytes(row.totals)) return false;
    return true;
}

// The root, count and time checks a progress event and the final report share.
template <typename Summary>
bool validCloudSummary(const Summary& summary, const CloudScanConfiguration& configuration) {
    return summary.rootPath == configuration.rootPath() && summary.scannedEntries >= 0 &&
           summary.scannedEntries <= configuration.maximumEntries() && summary.rowCount >= 0 &&
           summary.rowCount <= summary.scannedEntries && std::isfinite(summary.elapsedSeconds) &&
           summary.elapsedSeconds >= 0 && validCloudTotals(summary.totals);
}

// Sums of the rows' known subtotals, each measure starting with one missing value (the rows
// cannot prove the scope complete), missing counts capped.
CloudScanByteTotals partialCloudTotals(const std::vector<CloudScanRow>& rows) {
    CloudScanByteTotals totals;
    forEachCloudMeasure(totals, [](CloudByteMeasure& measure) { measure = CloudByteMeasure{std::nullopt, 0, 1, false}; });
    for (const CloudScanRow& row : rows) {
        const CloudByteMeasure* rowMeasures[] = {&row.totals.logicalBytes, &row.totals.localAllocatedBytes,
                                                 &row.totals.largeLogicalBytes, &row.totals.largeLocalAllocatedBytes};
        CloudByteMeasure* sums[] = {&totals.logicalBytes, &totals.localAllocatedBytes, &totals.largeLogicalBytes,
                                    &totals.largeLocalAllocatedBytes};
        for (int i = 0; i < 4; ++i) {
            CloudByteMeasure& sum = *sums[i];
            const CloudByteMeasure& part = *rowMeasures[i];
            if (part.knownSubtotal <= kLargestClientSum - sum.knownSubtotal) {
                sum.knownSubtotal += part.knownSubtotal;
            } else {
                sum.missingCount += 1;
                sum.overflowed = true;
            }
            sum.missingCount = std::min(sum.missingCount + part.missingCount, CloudWorkerClient::maximumMissingCount);
            sum.overflowed = sum.overflowed || part.overflowed;
        }
    }
    return totals;
}

bool completeCloudRowsAgree(const std::vector<CloudScanRow>& rows, const CloudScanByteTotals& reportTotals) {
    const CloudByteMeasure CloudScanByteTotals::*members[] = {
        &CloudScanByteTotals::logicalBytes, &CloudScanByteTotals::localAllocatedBytes,
        &CloudScanByteTotals::largeLogicalBytes, &CloudScanByteTotals::largeLocalAllocatedBytes};
    for (const auto member : members) {
        const auto& expected = (reportTotals.*member).bytes;
        if (!expected) return false;
        std::int64_t sum = 0;
        for (const CloudScanRow& row : rows) {
            const auto& bytes = (row.totals.*member).bytes;
            if (!bytes || *bytes < 0 || *bytes > kLargestClientSum - sum) return false;
            sum += *bytes;
        }
        if (sum != *expected) return false;
    }
    return true;
}

// The decimal text of a double as the platform writes it: "50.0", "0.5".
std::string cloudDoubleText(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

CloudWorkerClient::Result CloudWorkerClient::emptyResult() {
    Result result;
    forEachCloudMeasure(result.totals,
                        [](CloudByteMeasure& measure) { measure = CloudByteMeasure{std::nullopt, 0, 1, false}; });
    return result;
}

std::vector<std::string> CloudWorkerClient::arguments(const CloudScanConfiguration& configuration) {
    return {"--root", configuration.rootPath(), "--deadline-seconds", cloudDoubleText(configuration.deadlineSeconds()),
            "--maximum-entries", std::to_string(configuration.maximumEntries())};
}

std::int64_t CloudWorkerClient::maximumOutputBytes(const CloudScanConfiguration& configuration) {
    constexpr std::int64_t longest = std::numeric_limits<std::int64_t>::max();
    const CloudByteMeasure measure{longest, longest, 0, false};
    CloudScanRow row;
    row.path = configuration.rootPath() + "/" + std::string(255, 'n');
    row.kind = CloudScanRowKind::directory;  // the longest kind, with a file's iCloud state
    row.totals = {measure, measure, measure, measure};
    row.coverage = CloudScanCoverage::unavailable;
    row.scannedEntries = configuration.maximumEntries();
    row.sync = CloudScanSyncMetadata{false, false, CloudScanDownloadStatus::onlineOnly, false, false, false, false};
    std::int64_t rowBytes = 0;
    try {
        rowBytes = static_cast<std::int64_t>(CloudScanWire::encodeLine(CloudScanEvent::forRow(std::move(row))).size());
    } catch (const CloudScanWireError&) {
        rowBytes = static_cast<std::int64_t>(CloudScanEvent::maximumEncodedLineBytes);
    }
    return progressOutputBytes + configuration.maximumEntries() * rowBytes;
}

std::optional<std::string> CloudWorkerClient::executableURL() {
    const auto self = PathUtilities::realPath("/proc/self/exe");
    if (!self) return std::nullopt;
    const std::string candidate = PathUtilities::appendingPathComponent(PathUtilities::deletingLastPathComponent(*self),
                                                                        workerName);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(candidate.c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    return candidate;
}

CloudWorkerClient::Result CloudWorkerClient::scan(const std::string& rootPath, std::stop_token stop,
                                                  const std::string& executable) {
    std::optional<CloudScanConfiguration> configuration;
    try {
        configuration.emplace(rootPath, deadlineSeconds, maximumEntries);
    } catch (const CloudScanConfiguration::ValidationError&) {
        return emptyResult();
    }
    const auto worker = executable.empty() ? executableURL() : std::optional<std::string>(executable);
    if (!worker) return emptyResult();

    OwnedScanProcess::Configuration run;
    run.executable = *worker;
    run.arguments = arguments(*configuration);
    run.timeout = timeout;
    run.terminationGrace = terminationGrace;
    run.killConfirmationTimeout = killConfirmationTimeout;
    run.drainTimeout = drainTimeout;
    run.maximumOutputBytes = maximumOutputBytes(*configuration);
    run.workload = OwnedScanProcess::Workload::cloud;
    return parse(OwnedScanProcess::run(run, std::move(stop)), *configuration);
}

CloudWorkerClient::Result CloudWorkerClient::parse(const OwnedScanProcess::Result& run,
                                                   const CloudScanConfiguration& configuration) {
    const std::string_view output = run.output;
    // The dictionary of rows by path: the rows as they came, each path's place among them.
    std::vector<CloudScanRow> rows;
    std::unordered_map<std::string, std::size_t> rowIndex;
    // Room for a row per line (within the entry limit), so that rows are not moved as they come.
    const auto lines = static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
    rows.reserve(std::min(lines, static_cast<std::size_t>(configuration.maximumEntries())));
    rowIndex.reserve(rows.capacity());
    std::optional<CloudScanReport> report;
    bool sound = output.empty() || output.back() == '\n';
    bool stoppedEarly = false;

    // Every piece before the last line feed is a line; the text after it is unfinished.
    std::size_t start = 0;
    for (std::size_t feed = output.find('\n'); feed != std::string_view::npos;
         start = feed + 1, feed = output.find('\n', start)) {
        if (report) {
            sound = false;
            break;
        }
        const std::string_view line = output.substr(start, feed - start);
        if (line.empty() || line.size() + 1 > CloudScanEvent::maximumEncodedLineBytes) {
            stoppedEarly = true;
            break;
        }
        CloudScanEvent event;
        try {
            event = CloudScanWire::decodeLine(line);
        } catch (const std::exception&) {  // a malformed line, or one too costly to hold
            stoppedEarly = true;
            break;
        }
        if (event.version != CloudScanEvent::currentVersion) {
            stoppedEarly = true;
            break;
        }
        bool accepted = false;
        switch (event.kind) {
            case CloudScanEvent::Kind::row:
                accepted = event.row && !event.progress && !event.report && validCloudRow(*event.row, configuration);
                if (accepted) {
                    const auto [place, added] = rowIndex.try_emplace(event.row->path, rows.size());
                    if (added) {
                        rows.push_back(std::move(*event.row));
                    } else {
                        rows[place->second] = std::move(*event.row);
                    }
                }
                break;
            case CloudScanEvent::Kind::progress:
                accepted = event.progress && !event.row && !event.report &&
                           validCloudSummary(*event.progress, configuration);
                break;
            case CloudScanEvent::Kind::final:
                accepted = event.report && !event.row && !event.progress &&
                           validCloudSummary(*event.report, configuration) &&
                           event.report->rowCount == static_cast<std::int64_t>(rows.size()) &&
                           (event.report->coverage != CloudScanCoverage::complete ||
                            everyCloudMeasureHasBytes(event.report->totals));
                if (accepted) report = std::move(*event.report);
                break;
        }
        if (!accepted) sound = false;
    }

    const bool processClean = run.launched && run.terminationConfirmed && run.stdoutComplete && run.exitStatus &&
                              *run.exitStatus == 0 && !run.timedOut && !run.cancelled && !run.outputLimitExceeded;
    const bool rowsComplete = std::all_of(rows.begin(), rows.end(), [](const CloudScanRow& row) {
        return row.coverage == CloudScanCoverage::complete;
    });
    const bool complete = !stoppedEarly && sound && report && processClean &&
                          report->coverage == CloudScanCoverage::complete &&
                          report->stopReason == CloudScanStopReason::completed && rowsComplete &&
                          completeCloudRowsAgree(rows, report->totals);

    Result result;
    result.isComplete = complete;
    result.totals = complete ? report->totals : partialCloudTotals(rows);
    // In byte order of their paths (one row per path, so the order is total).
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&rows](std::size_t a, std::size_t b) { return rows[a].path < rows[b].path; });
    result.rows.reserve(rows.size());
    for (const std::size_t index : order) result.rows.push_back(std::move(rows[index]));
    result.report = std::move(report);
    result.terminationConfirmed = run.terminationConfirmed;
    return result;
}

}  // namespace corvane
