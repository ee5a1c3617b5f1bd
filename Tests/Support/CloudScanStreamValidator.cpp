/*
 * Checks the line-by-line output of a cloud scan against the stream's rules and collects every
 * breach as a text problem instead of stopping at the first. Each line must decode, re-encode to
 * exactly itself, carry the payload its kind names, and keep the byte-measure invariant. The
 * stream must open with an empty progress event and end with one final report. Consecutive row
 * events for one path form a group whose earlier members are in-progress snapshots and whose last
 * member is the finished row. The final report is then checked against the finished rows it
 * summarizes.
 */
#include "Support/CloudScanStreamValidator.h"

#include <set>

#include "CorvaneCloudCore/CloudScanConfiguration.h"

namespace corvane::testing {

namespace {

// Member pointers let every check walk the four byte measures alike.
const CloudByteMeasure CloudScanByteTotals::*const kStreamMeasures[] = {
    &CloudScanByteTotals::logicalBytes, &CloudScanByteTotals::localAllocatedBytes,
    &CloudScanByteTotals::largeLogicalBytes, &CloudScanByteTotals::largeLocalAllocatedBytes};

bool measureKeepsItsInvariant(const CloudByteMeasure& measure) {
    // Exact bytes must be present exactly when nothing is missing and nothing overflowed, and must
    // then equal the known subtotal. For example, bytes set with missingCount 2 fails, and
    // negative counts fail outright.
    if (measure.knownSubtotal < 0 || measure.missingCount < 0) return false;
    const bool exact = measure.missingCount == 0 && !measure.overflowed;
    return measure.bytes.has_value() == exact && (!measure.bytes || *measure.bytes == measure.knownSubtotal);
}

bool anyBytes(const CloudScanByteTotals& totals) {
    for (const auto member : kStreamMeasures) {
        if ((totals.*member).bytes) return true;
    }
    return false;
}

bool allBytes(const CloudScanByteTotals& totals) {
    for (const auto member : kStreamMeasures) {
        if (!(totals.*member).bytes) return false;
    }
    return true;
}

}  // namespace

std::string CloudScanStream::describe() const {
    // One problem per line, so no problems give the empty string.
    std::string text;
    for (const auto& problem : problems) text += problem + "\n";
    return text;
}

CloudScanStream validateCloudScanStream(std::string_view output, const std::string& rootPath,
                                        std::int64_t maximumEntries) {
    CloudScanStream stream;
    // Problems carry 1-based line numbers.
    auto problem = [&](std::size_t line, const std::string& text) {
        stream.problems.push_back("line " + std::to_string(line + 1) + ": " + text);
    };
    if (output.empty() || output.back() != '\n') stream.problems.push_back("the output does not end with a line feed");
    if (output.find('\r') != std::string_view::npos) stream.problems.push_back("the output holds a carriage return");

    std::vector<std::string_view> lines;
    // A trailing line feed adds no empty final line, because the loop stops when start reaches the
    // end. A doubled line feed does produce an empty line, which is reported as blank.
    for (std::size_t start = 0; start < output.size();) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }

    std::set<std::string> closedPaths;
    std::optional<std::string> openPath;
    std::vector<CloudScanEvent> rowEventsOfOpenPath;
    auto closeOpenPath = [&](std::size_t line) {
        if (!openPath) return;
        // Every event but the last in a path's group is a snapshot and may neither be complete nor
        // hold any exact bytes. The last event becomes the finished row. For example, three events
        // for one path give two snapshots and one finished row.
        for (std::size_t k = 0; k + 1 < rowEventsOfOpenPath.size(); ++k) {
            const CloudScanRow& snapshot = *rowEventsOfOpenPath[k].row;
            if (snapshot.coverage == CloudScanCoverage::complete || anyBytes(snapshot.totals)) {
                problem(line, "an in-progress snapshot of " + snapshot.path + " claims exact bytes");
            }
        }
        stream.finishedRows.push_back(*rowEventsOfOpenPath.back().row);
        closedPaths.insert(*openPath);
        openPath.reset();
        rowEventsOfOpenPath.clear();
    };

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.empty()) {
            problem(i, "blank line");
            continue;
        }
        // The limit counts the line's terminating line feed as well, hence the +1.
        if (line.size() + 1 > CloudScanEvent::maximumEncodedLineBytes) problem(i, "line longer than the limit");
        CloudScanEvent event;
        try {
            event = CloudScanWire::decodeLine(line);
        } catch (const CloudScanWireError& error) {
            problem(i, std::string("undecodable: ") + error.what());
            // An undecodable line is left out of events and gets no further checks.
            continue;
        }
        try {
            // Canonical form means re-encoding gives back the same bytes plus the line feed.
            if (CloudScanWire::encodeLine(event) != std::string(line) + "\n") problem(i, "not in canonical form");
        } catch (const CloudScanWireError& error) {
            problem(i, std::string("cannot be encoded again: ") + error.what());
        }
        stream.events.push_back(event);
        if (event.version != CloudScanEvent::currentVersion) problem(i, "version is not 1");
        const bool agrees = event.row.has_value() == (event.kind == CloudScanEvent::Kind::row) &&
                            event.progress.has_value() == (event.kind == CloudScanEvent::Kind::progress) &&
                            event.report.has_value() == (event.kind == CloudScanEvent::Kind::final);
        if (!agrees) {
            problem(i, "payload does not agree with kind");
            // The event has already been recorded in events, but a payload that disagrees with its
            // kind gets no further checks.
            continue;
        }
        // A later final event is still processed and replaces the stored report.
        if (stream.report) problem(i, "event after the final report");
        const CloudScanByteTotals& totals =
            event.row ? event.row->totals : event.progress ? event.progress->totals : event.report->totals;
        for (const auto member : kStreamMeasures) {
            if (!measureKeepsItsInvariant(totals.*member)) problem(i, "a measure breaks its invariant");
        }
        // Only an event on the very first line is checked this way; if that line is blank or
        // undecodable, no event is held to it.
        if (i == 0 && !(event.progress && event.progress->scannedEntries == 0 && event.progress->rowCount == 0)) {
            problem(i, "the first event is not an empty progress event");
        }

        if (event.row) {
            const CloudScanRow& row = *event.row;
            const auto normalized = CloudScanPath::normalizedAbsolutePath(row.path);
            // The path must already be absolute and normalized, and its parent must be the root
            // itself, so nested paths are refused.
            if (!normalized || *normalized != row.path || CloudScanPath::parentPath(row.path) != rootPath) {
                problem(i, "row path " + row.path + " is not directly below the root");
            }
            if (row.scannedEntries < 1 || row.scannedEntries > maximumEntries) problem(i, "row count out of range");
            if (row.sync.has_value() != (row.kind == CloudScanRowKind::file)) problem(i, "sync only on file rows");
            if (row.coverage == CloudScanCoverage::complete && !allBytes(row.totals)) {
                problem(i, "a complete row without exact bytes");
            }
            // This also holds when no path is open. A new path closes the previous group, and a
            // path that returns after another path has come between is reported.
            if (openPath != row.path) {
                closeOpenPath(i);
                if (closedPaths.count(row.path) != 0) problem(i, "row " + row.path + " appears after it was finished");
                openPath = row.path;
            }
            rowEventsOfOpenPath.push_back(event);
        } else if (event.progress) {
            const CloudScanProgress& progress = *event.progress;
            if (progress.rootPath != rootPath) problem(i, "progress of another root");
            if (progress.coverage == CloudScanCoverage::complete || anyBytes(progress.totals)) {
                problem(i, "a progress event claims exact bytes");
            }
        } else {
            // The final report closes the open group first, so that group's last row counts among
            // the finished rows.
            closeOpenPath(i);
            stream.report = *event.report;
        }
    }
    // The number passed here is one past the last line, so a snapshot problem found here points
    // just after the output.
    closeOpenPath(lines.size());

    if (!stream.report) {
        stream.problems.push_back("no final report");
        return stream;
    }
    const CloudScanReport& report = *stream.report;
    if (report.rootPath != rootPath) stream.problems.push_back("report of another root");
    if (report.rowCount != static_cast<std::int64_t>(stream.finishedRows.size())) {
        stream.problems.push_back("rowCount " + std::to_string(report.rowCount) + " but " +
                                  std::to_string(stream.finishedRows.size()) + " finished rows");
    }
    std::int64_t rowEntries = 0;
    for (const auto& row : stream.finishedRows) rowEntries += row.scannedEntries;
    // A scan stopped before the root was counted reports no entries at all.
    if (report.scannedEntries != 0 && report.scannedEntries < 1 + rowEntries) {
        stream.problems.push_back("the report counts fewer entries than its rows");
    }
    if (report.coverage == CloudScanCoverage::complete) {
        if (!allBytes(report.totals)) stream.problems.push_back("a complete report without exact bytes");
        for (const auto member : kStreamMeasures) {
            std::int64_t sum = 0;
            for (const auto& row : stream.finishedRows) {
                if (row.coverage != CloudScanCoverage::complete) {
                    stream.problems.push_back("a complete report over an incomplete row " + row.path);
                    // The break ends this measure's sum early, so the sum check below fails too;
                    // the incomplete row is reported once for each of the four measures.
                    break;
                }
                sum += (row.totals.*member).bytes.value_or(0);
            }
            // The optional is compared with the number, so report bytes that are absent never
            // equal the sum and are reported as well.
            if ((report.totals.*member).bytes != sum) stream.problems.push_back("report bytes are not the rows' sum");
        }
    }
    return stream;
}

}  // namespace corvane::testing
