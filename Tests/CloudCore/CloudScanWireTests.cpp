#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CorvaneCloudCore/CloudScanWire.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cloudScanWireTests {

using WireKind = CloudScanWireError::Kind;

CloudByteMeasure exact(std::int64_t bytes) { return {bytes, bytes, 0, false}; }
CloudByteMeasure missing(std::int64_t known, std::int64_t missingCount) { return {std::nullopt, known, missingCount, false}; }

CloudScanByteTotals completeTotals(std::int64_t logical, std::int64_t local) {
    return {exact(logical), exact(local), exact(0), exact(0)};
}

const char* const kCompleteTotals100 =
    R"({"largeLocalAllocatedBytes":{"bytes":0,"knownSubtotal":0,"missingCount":0,"overflowed":false},)"
    R"("largeLogicalBytes":{"bytes":0,"knownSubtotal":0,"missingCount":0,"overflowed":false},)"
    R"("localAllocatedBytes":{"bytes":4096,"knownSubtotal":4096,"missingCount":0,"overflowed":false},)"
    R"("logicalBytes":{"bytes":100,"knownSubtotal":100,"missingCount":0,"overflowed":false}})";

CloudScanRow fileRow(std::string path) {
    CloudScanRow row;
    row.path = std::move(path);
    row.kind = CloudScanRowKind::file;
    row.totals = completeTotals(100, 4096);
    row.coverage = CloudScanCoverage::complete;
    row.scannedEntries = 1;
    CloudScanSyncMetadata sync;
    sync.isRegularFile = true;
    row.sync = sync;
    return row;
}

CloudScanWireError::Kind encodeFailure(const CloudScanEvent& event) {
    try {
        CloudScanWire::encodeLine(event);
    } catch (const CloudScanWireError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "encoded";
    return WireKind::malformedLine;
}

TEST(CloudScanWireTests, EncodesCompactSortedLinesWithEscapesAndPlainSlashes) {
    // A file without any iCloud information still carries "sync" with the status and the
    // regular-file flag only; a quote and a line feed in the name stay inside one line.
    const std::string line =
        CloudScanWire::encodeLine(CloudScanEvent::forRow(fileRow("/Users/me/Cloud/a \"b\"\nc\\d")));
    const std::string expected =
        std::string(R"({"kind":"row","row":{"coverage":"complete","kind":"file","path":"/Users/me/Cloud/a \"b\"\nc\\d",)") +
        R"("scannedEntries":1,"sync":{"downloadStatus":"unknown","isRegularFile":true},"totals":)" +
        kCompleteTotals100 + R"(},"version":1})" + "\n";
    EXPECT_EQ(line, expected);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(CloudScanWireTests, EncodesEveryRecordInWireOrder) {
    CloudScanRow directory;
    directory.path = "/r/dir";
    directory.kind = CloudScanRowKind::directory;
    directory.totals = {missing(7, 1), exact(8), missing(0, 1), missing(0, 2)};
    directory.totals.largeLocalAllocatedBytes.overflowed = true;
    directory.coverage = CloudScanCoverage::partial;
    directory.scannedEntries = 3;

    CloudScanProgress progress{"/r", 0, 0, 0.5, CloudScanCoverage::unavailable, completeTotals(100, 4096)};
    CloudScanReport report{"/r", 4, 1, 1.25, CloudScanCoverage::complete, CloudScanStopReason::entryLimit,
                           completeTotals(100, 4096)};

    CloudScanSyncMetadata allFlags{true, false, CloudScanDownloadStatus::onlineOnly, true, false, true, false};
    CloudScanRow file = fileRow("/r/f");
    file.sync = allFlags;

    struct Case {
        CloudScanEvent event;
        std::string expected;
    };
    const Case cases[] = {
        {CloudScanEvent::forRow(directory),
         R"({"kind":"row","row":{"coverage":"partial","kind":"directory","path":"/r/dir","scannedEntries":3,"totals":{)"
         R"("largeLocalAllocatedBytes":{"knownSubtotal":0,"missingCount":2,"overflowed":true},)"
         R"("largeLogicalBytes":{"knownSubtotal":0,"missingCount":1,"overflowed":false},)"
         R"("localAllocatedBytes":{"bytes":8,"knownSubtotal":8,"missingCount":0,"overflowed":false},)"
         R"("logicalBytes":{"knownSubtotal":7,"missingCount":1,"overflowed":false}}},"version":1})"},
        {CloudScanEvent::forProgress(progress),
         std::string(R"({"kind":"progress","progress":{"coverage":"unavailable","elapsedSeconds":0.5,"rootPath":"/r",)") +
             R"("rowCount":0,"scannedEntries":0,"totals":)" + kCompleteTotals100 + R"(},"version":1})"},
        {CloudScanEvent::forReport(report),
         std::string(R"({"kind":"final","report":{"coverage":"complete","elapsedSeconds":1.25,"rootPath":"/r",)") +
             R"("rowCount":1,"scannedEntries":4,"stopReason":"entryLimit","totals":)" + kCompleteTotals100 +
             R"(},"version":1})"},
        {CloudScanEvent::forRow(file),
         std::string(R"({"kind":"row","row":{"coverage":"complete","kind":"file","path":"/r/f","scannedEntries":1,)") +
             R"("sync":{"downloadStatus":"onlineOnly","hasUnresolvedConflicts":false,"isDownloading":true,)" +
             R"("isRegularFile":true,"isUbiquitous":false,"isUploaded":true,"isUploading":false},"totals":)" +
             kCompleteTotals100 + R"(},"version":1})"},
    };
    for (const auto& c : cases) {
        const std::string line = CloudScanWire::encodeLine(c.event);
        EXPECT_EQ(line, c.expected + "\n");
        EXPECT_EQ(CloudScanWire::decodeLine(std::string_view(line).substr(0, line.size() - 1)), c.event);
    }
}

// The lines are written without a JSON document per event; they are the bytes the JSON library
// writes for the same event, escapes, characters and number forms included.
TEST(CloudScanWireTests, LinesAreWhatTheJSONLibraryWrites) {
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const std::int64_t low = std::numeric_limits<std::int64_t>::min();
    std::vector<CloudScanEvent> events;
    for (const std::string path : {"/r/plain", "/r/tab\tquote\"back\\slash", "/r/\x01\x1f\b\f\r\x7f",
                                   "/r/Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x89", "/"}) {
        CloudScanRow row = fileRow(path);
        row.totals = {exact(big), missing(big, low), exact(0), missing(-1, 3)};
        row.scannedEntries = low;
        events.push_back(CloudScanEvent::forRow(row));
        row.sync.reset();
        row.kind = CloudScanRowKind::package;
        events.push_back(CloudScanEvent::forRow(row));
    }
    for (const double seconds : {0.0, 1e-7, 0.1, 12345.678901, 1e20, 49.99999999999999}) {
        events.push_back(CloudScanEvent::forProgress({"/r/\xC3\xA9", 3, 4, seconds, CloudScanCoverage::partial,
                                                      completeTotals(1, 2)}));
        events.push_back(CloudScanEvent::forReport({"/r", -1, big, seconds, CloudScanCoverage::unavailable,
                                                    CloudScanStopReason::rootRejected, completeTotals(5, 6)}));
    }
    for (const auto& event : events) {
        const nlohmann::json document = event;
        EXPECT_EQ(CloudScanWire::encodeLine(event),
                  document.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict) + "\n");
    }
}

TEST(CloudScanWireTests, LineLimitIncludesTheLineFeed) {
    // Grow the path until the whole line, line feed included, is exactly the limit.
    const std::size_t limit = CloudScanEvent::maximumEncodedLineBytes;
    CloudScanRow row = fileRow("/r/");
    const std::size_t base = CloudScanWire::encodeLine(CloudScanEvent::forRow(row)).size();
    row.path += std::string(limit - base, 'x');
    const std::string atLimit = CloudScanWire::encodeLine(CloudScanEvent::forRow(row));
    EXPECT_EQ(atLimit.size(), limit);
    EXPECT_EQ(CloudScanWire::decodeLine(std::string_view(atLimit).substr(0, limit - 1)).row, row);

    row.path.push_back('x');
    EXPECT_EQ(encodeFailure(CloudScanEvent::forRow(row)), WireKind::lineTooLong);
}

TEST(CloudScanWireTests, RefusesValuesItCannotWrite) {
    EXPECT_EQ(encodeFailure(CloudScanEvent::forRow(fileRow("/r/\xff\xfe"))), WireKind::encodingFailed);
    CloudScanProgress progress;
    progress.rootPath = "/r";
    progress.elapsedSeconds = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(encodeFailure(CloudScanEvent::forProgress(progress)), WireKind::encodingFailed);
    progress.elapsedSeconds = std::numeric_limits<double>::infinity();
    EXPECT_EQ(encodeFailure(CloudScanEvent::forProgress(progress)), WireKind::encodingFailed);

    // Only the combinations the factories make are written.
    progress.elapsedSeconds = 1;
    CloudScanEvent finalWithoutReport;
    finalWithoutReport.kind = CloudScanEvent::Kind::final;
    CloudScanEvent twoPayloads = CloudScanEvent::forProgress(progress);
    twoPayloads.row = fileRow("/r/a");
    CloudScanEvent otherVersion = CloudScanEvent::forProgress(progress);
    otherVersion.version = 2;
    CloudScanEvent wrongKind = CloudScanEvent::forProgress(progress);
    wrongKind.kind = CloudScanEvent::Kind::row;
    for (const auto& event : {finalWithoutReport, twoPayloads, otherVersion, wrongKind}) {
        EXPECT_EQ(encodeFailure(event), WireKind::encodingFailed);
    }
}

const std::string kMeasure = R"({"knownSubtotal":0,"missingCount":1,"overflowed":false})";
const std::string kTotals = R"({"logicalBytes":)" + kMeasure + R"(,"localAllocatedBytes":)" + kMeasure +
                            R"(,"largeLogicalBytes":)" + kMeasure + R"(,"largeLocalAllocatedBytes":)" + kMeasure + "}";
std::string rowLine(const std::string& rowFields) {
    return R"({"version":1,"kind":"row","row":{"totals":)" + kTotals + "," + rowFields + "}}";
}
const std::string kRowFields = R"("path":"/r/a","kind":"file","coverage":"partial","scannedEntries":2)";

TEST(CloudScanWireTests, DecodesWhatTheFormatAllows) {
    struct Case {
        const char* name;
        std::string line;
        std::function<void(const CloudScanEvent&)> check;
    };
    const std::vector<Case> cases = {
        {"kind final without report: the reader checks agreement, not the decoder",
         R"({"version":1,"kind":"final"})",
         [](const CloudScanEvent& e) {
             EXPECT_EQ(e.kind, CloudScanEvent::Kind::final);
             EXPECT_FALSE(e.report || e.row || e.progress);
         }},
        {"another version decodes; the reader refuses it", R"({"version":2,"kind":"progress"})",
         [](const CloudScanEvent& e) { EXPECT_EQ(e.version, 2); }},
        {"null optionals read as absent",
         rowLine(kRowFields + R"(,"sync":null)"),
         [](const CloudScanEvent& e) {
             ASSERT_TRUE(e.row);
             EXPECT_FALSE(e.row->sync);
             EXPECT_EQ(e.row->scannedEntries, 2);
             EXPECT_FALSE(e.row->totals.logicalBytes.bytes);
         }},
        {"null payloads read as absent", R"({"version":1,"kind":"row","row":null,"report":null})",
         [](const CloudScanEvent& e) { EXPECT_FALSE(e.row || e.report); }},
        {"unknown keys are ignored at every level",
         R"({"extra":[1,2],"version":1,"kind":"row","row":{"future":true,"totals":)" + kTotals + "," + kRowFields + "}}",
         [](const CloudScanEvent& e) { EXPECT_EQ(e.row->path, "/r/a"); }},
        {"sync with null flags and a status",
         rowLine(kRowFields + R"(,"sync":{"downloadStatus":"current","isUploaded":null,"isDownloading":false})"),
         [](const CloudScanEvent& e) {
             ASSERT_TRUE(e.row->sync);
             EXPECT_EQ(e.row->sync->downloadStatus, CloudScanDownloadStatus::current);
             EXPECT_FALSE(e.row->sync->isUploaded);
             EXPECT_EQ(e.row->sync->isDownloading, false);
         }},
        {"an integral number written with a fraction is still an integer", R"({"version":1.0,"kind":"row"})",
         [](const CloudScanEvent& e) { EXPECT_EQ(e.version, 1); }},
        {"the largest signed 64-bit value", R"({"version":9223372036854775807,"kind":"row"})",
         [](const CloudScanEvent& e) { EXPECT_EQ(e.version, std::numeric_limits<std::int64_t>::max()); }},
        {"an escaped slash reads as a slash", rowLine(R"("path":"\/r\/a","kind":"file","coverage":"partial","scannedEntries":2)"),
         [](const CloudScanEvent& e) { EXPECT_EQ(e.row->path, "/r/a"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.check(CloudScanWire::decodeLine(c.line));
        } catch (const CloudScanWireError& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

TEST(CloudScanWireTests, RefusesMalformedLines) {
    const std::string bigPadding(CloudScanEvent::maximumEncodedLineBytes, ' ');
    struct Case {
        const char* name;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"not JSON", "this is not json"},
        {"empty", ""},
        {"truncated", R"({"version":1,"kind":"row")"},
        {"top level array", R"([{"version":1,"kind":"row"}])"},
        {"kind not a raw value", R"({"version":1,"kind":"finished"})"},
        {"kind in other letter case", R"({"version":1,"kind":"Row"})"},
        {"version missing", R"({"kind":"row"})"},
        {"kind missing", R"({"version":1})"},
        {"version null", R"({"version":null,"kind":"row"})"},
        {"version as text", R"({"version":"1","kind":"row"})"},
        {"version with a fraction", R"({"version":1.5,"kind":"row"})"},
        {"version beyond 64 bits", R"({"version":9223372036854775808,"kind":"row"})"},
        {"row without path", rowLine(R"("kind":"file","coverage":"partial","scannedEntries":2)")},
        {"row with an unknown coverage", rowLine(R"("path":"/r/a","kind":"file","coverage":"full","scannedEntries":2)")},
        {"row with a textual count", rowLine(R"("path":"/r/a","kind":"file","coverage":"partial","scannedEntries":"2")")},
        {"row that is not an object", R"({"version":1,"kind":"row","row":"/r/a"})"},
        {"measure flag as a number",
         R"({"version":1,"kind":"row","row":{"totals":{"logicalBytes":{"knownSubtotal":0,"missingCount":1,"overflowed":0},)"
         R"("localAllocatedBytes":)" + kMeasure + R"(,"largeLogicalBytes":)" + kMeasure +
             R"(,"largeLocalAllocatedBytes":)" + kMeasure + "}," + kRowFields + "}}"},
        {"measure missing a key",
         R"({"version":1,"kind":"row","row":{"totals":{"logicalBytes":{"knownSubtotal":0,"overflowed":false},)"
         R"("localAllocatedBytes":)" + kMeasure + R"(,"largeLogicalBytes":)" + kMeasure +
             R"(,"largeLocalAllocatedBytes":)" + kMeasure + "}," + kRowFields + "}}"},
        {"sync without a status", rowLine(kRowFields + R"(,"sync":{"isRegularFile":true})")},
        {"sync flag as text", rowLine(kRowFields + R"(,"sync":{"downloadStatus":"unknown","isUploaded":"yes"})")},
        {"progress missing its totals",
         R"({"version":1,"kind":"progress","progress":{"rootPath":"/r","scannedEntries":0,"rowCount":0,"elapsedSeconds":0,"coverage":"partial"}})"},
        {"report with an unknown stop reason",
         R"({"version":1,"kind":"final","report":{"rootPath":"/r","scannedEntries":1,"rowCount":0,"elapsedSeconds":0,"coverage":"partial","stopReason":"timeout","totals":)" +
             kTotals + "}}"},
        {"a raw line feed inside the line", "{\"version\":1,\n\"kind\":\"row\"}"},
        {"a line at the limit without its line feed", R"({"version":1,"kind":"row"})" +
                                                           bigPadding.substr(0, bigPadding.size() - 26)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            CloudScanWire::decodeLine(c.line);
            ADD_FAILURE() << "decoded: " << c.line.substr(0, 200);
        } catch (const CloudScanWireError& error) {
            EXPECT_EQ(error.kind(), WireKind::malformedLine);
        }
    }
    // One byte shorter than the limit is still a line of this format.
    const std::string justBelow = R"({"version":1,"kind":"row"})" + bigPadding.substr(0, bigPadding.size() - 27);
    ASSERT_EQ(justBelow.size(), CloudScanEvent::maximumEncodedLineBytes - 1);
    EXPECT_EQ(CloudScanWire::decodeLine(justBelow).kind, CloudScanEvent::Kind::row);
}

}  // namespace cloudScanWireTests
}  // namespace
}  // namespace corvane
