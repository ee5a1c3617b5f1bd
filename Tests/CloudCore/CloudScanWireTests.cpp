/*
 * Tests the codec that turns a CloudScanEvent into one line and back: encodeLine writes compact
 * JSON with sorted keys and a closing line feed, and decodeLine reads a line given without that
 * feed. The helpers build exact or partly missing measures, complete totals and plain file rows,
 * and variedEvents gives a shared set of events with escapes, non-ASCII text and extreme numbers.
 * Two tests use nlohmann::json as the reference: the written bytes must equal the library's dump,
 * and decoding any mutated line must agree with the library's parse followed by from_json. The
 * other tests cover the length limit, which counts the line feed, the events the writer refuses,
 * and what decoding accepts or rejects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CorvaneCloudCore/CloudScanWire.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cloudScanWireTests {

using WireKind = CloudScanWireError::Kind;

// A measure whose bytes and known subtotal are both the given count, with nothing missing and no
// overflow; exact(100) encodes as the logicalBytes object in kCompleteTotals100.
CloudByteMeasure exact(std::int64_t bytes) { return {bytes, bytes, 0, false}; }
// No bytes value, so the writer leaves out the "bytes" key, as the directory case below shows;
// only the known subtotal and the missing count are written.
CloudByteMeasure missing(std::int64_t known, std::int64_t missingCount) { return {std::nullopt, known, missingCount, false}; }

// The fields are in the order logical, local allocated, large logical, large local allocated, and
// both large measures are an exact zero.
CloudScanByteTotals completeTotals(std::int64_t logical, std::int64_t local) {
    return {exact(logical), exact(local), exact(0), exact(0)};
}

// What completeTotals(100, 4096) encodes to, with keys in sorted order. Expected lines are built
// around it.
const char* const kCompleteTotals100 =
    R"({"largeLocalAllocatedBytes":{"bytes":0,"knownSubtotal":0,"missingCount":0,"overflowed":false},)"
    R"("largeLogicalBytes":{"bytes":0,"knownSubtotal":0,"missingCount":0,"overflowed":false},)"
    R"("localAllocatedBytes":{"bytes":4096,"knownSubtotal":4096,"missingCount":0,"overflowed":false},)"
    R"("logicalBytes":{"bytes":100,"knownSubtotal":100,"missingCount":0,"overflowed":false}})";

// A complete file row with one scanned entry. In its sync only isRegularFile is set, and the
// encoded line shows the status as "unknown" and omits the other flags.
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

// Returns the kind of CloudScanWireError that encodeLine throws. If nothing is thrown, the test
// fails and malformedLine is returned, which no encode check here expects.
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
    // The path's quote, line feed and backslash are escaped as \", \n and \\, but its slashes are
    // written as they are.
    const std::string expected =
        std::string(R"({"kind":"row","row":{"coverage":"complete","kind":"file","path":"/Users/me/Cloud/a \"b\"\nc\\d",)") +
        R"("scannedEntries":1,"sync":{"downloadStatus":"unknown","isRegularFile":true},"totals":)" +
        kCompleteTotals100 + R"(},"version":1})" + "\n";
    EXPECT_EQ(line, expected);
    // The only raw line feed is the final byte, so the line feed in the name cannot split the
    // record.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(CloudScanWireTests, EncodesEveryRecordInWireOrder) {
    CloudScanRow directory;
    directory.path = "/r/dir";
    directory.kind = CloudScanRowKind::directory;
    // This gives logical 7 known with 1 missing, local 8 exact, and large measures with 1 and 2
    // missing. Each missing measure encodes without a "bytes" key, and sync is left out entirely
    // because the directory has none.
    directory.totals = {missing(7, 1), exact(8), missing(0, 1), missing(0, 2)};
    directory.totals.largeLocalAllocatedBytes.overflowed = true;
    directory.coverage = CloudScanCoverage::partial;
    directory.scannedEntries = 3;

    // The fields are rootPath, scannedEntries, rowCount, elapsedSeconds, coverage and totals, so
    // this gives 0 entries and 0 rows. The report below adds stopReason before totals and has 4
    // entries and 1 row.
    CloudScanProgress progress{"/r", 0, 0, 0.5, CloudScanCoverage::unavailable, completeTotals(100, 4096)};
    CloudScanReport report{"/r", 4, 1, 1.25, CloudScanCoverage::complete, CloudScanStopReason::entryLimit,
                           completeTotals(100, 4096)};

    // The fields are isRegularFile, isUbiquitous, downloadStatus, isUploaded, isUploading,
    // isDownloading and hasUnresolvedConflicts, as the expected file line shows, where each
    // present flag is written, false ones included.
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
        // Decoding the line without its feed must give back the same event, so each case also
        // checks the round trip.
        EXPECT_EQ(CloudScanWire::decodeLine(std::string_view(line).substr(0, line.size() - 1)), c.event);
    }
}

// Rows, progress and reports with texts that need escapes or are not ASCII, the extreme integers
// and doubles of every form the writer uses.
std::vector<CloudScanEvent> variedEvents() {
    // These extremes make sure no digit form is lost: big is 19 digits long, and low has a minus
    // sign with no positive counterpart.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const std::int64_t low = std::numeric_limits<std::int64_t>::min();
    std::vector<CloudScanEvent> events;
    // The paths cover plain text, JSON escapes, control bytes and DEL, multi-byte UTF-8 sequences
    // of two, three and four bytes, and the bare root.
    for (const std::string path : {"/r/plain", "/r/tab\tquote\"back\\slash", "/r/\x01\x1f\b\f\r\x7f",
                                   "/r/Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\x89", "/"}) {
        CloudScanRow row = fileRow(path);
        // Negative and extreme values are allowed in every integer field, including a missing
        // count of int64 min and a negative known subtotal.
        row.totals = {exact(big), missing(big, low), exact(0), missing(-1, 3)};
        row.scannedEntries = low;
        events.push_back(CloudScanEvent::forRow(row));
        // Each path yields a file row with sync and a package row without it, so events 0 to 9 are
        // rows with even indices for the files, for example index 7 is the non-ASCII package row.
        row.sync.reset();
        row.kind = CloudScanRowKind::package;
        events.push_back(CloudScanEvent::forRow(row));
    }
    // Each duration adds a progress event and then a report, filling indices 10 to 21; for example
    // index 13 is the report for 1e-7. The values cover zero, tiny, non-terminating binary
    // fractions, a large exponent and a near-50 value that needs all its digits.
    for (const double seconds : {0.0, 1e-7, 0.1, 12345.678901, 1e20, 49.99999999999999}) {
        events.push_back(CloudScanEvent::forProgress({"/r/\xC3\xA9", 3, 4, seconds, CloudScanCoverage::partial,
                                                      completeTotals(1, 2)}));
        events.push_back(CloudScanEvent::forReport({"/r", -1, big, seconds, CloudScanCoverage::unavailable,
                                                    CloudScanStopReason::rootRejected, completeTotals(5, 6)}));
    }
    CloudScanRow flags = fileRow("/r/flags");
    flags.sync = CloudScanSyncMetadata{true, false, CloudScanDownloadStatus::onlineOnly, true, false, true, false};
    // The last event, index 22, sets every sync flag.
    events.push_back(CloudScanEvent::forRow(flags));
    return events;
}

// The lines are written without a JSON document per event; they are the bytes the JSON library
// writes for the same event, escapes, characters and number forms included.
TEST(CloudScanWireTests, LinesAreWhatTheJSONLibraryWrites) {
    for (const auto& event : variedEvents()) {
        // This conversion goes through the records' own to_json, so the library's output is the
        // reference form of each event.
        const nlohmann::json document = event;
        // The arguments mean no indentation, no ASCII escaping of UTF-8 and a strict error
        // handler. Because the library keeps object keys sorted, the dump has the key order the
        // writer must match.
        EXPECT_EQ(CloudScanWire::encodeLine(event),
                  document.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict) + "\n");
    }
}

// The event the JSON library reads from a line through the records' JSON forms; none where it
// reads no event.
std::optional<CloudScanEvent> libraryReading(std::string_view line) {
    // With no callback and exceptions turned off, a parse error gives a discarded value instead of
    // throwing.
    const nlohmann::json document = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (document.is_discarded()) return std::nullopt;
    try {
        CloudScanEvent event;
        // from_json throws CloudScanWireError for shapes the records refuse, and that throw maps
        // to nullopt just as a parse failure does.
        from_json(document, event);
        return event;
    } catch (const CloudScanWireError&) {
        return std::nullopt;
    }
}

// Turns a decode failure into nullopt so the codec and the library reading can be compared
// directly as optionals.
std::optional<CloudScanEvent> decoded(std::string_view line) {
    try {
        return CloudScanWire::decodeLine(line);
    } catch (const CloudScanWireError&) {
        return std::nullopt;
    }
}

// Lines are read without a JSON document when they are as the writer writes them. Whatever a
// line holds, the decoder reads what the JSON library reads from it: the writer's lines, and each
// of them with one byte changed, left out or cut off at every place (spaces, escapes, other
// digits, broken UTF-8, other keys), and numbers of every form in an integer's place and in
// the one double's.
TEST(CloudScanWireTests, DecodesEveryLineAsTheJSONLibraryReadsIt) {
    // There are 15 ASCII replacements that matter in JSON syntax and numbers, plus 10 bytes
    // outside ASCII that break or change UTF-8 sequences.
    const std::string replacements = std::string(" \"\\09-.eEn},:{[") + "\x01\x7f\x80\xbf\xc3\xe2\xed\xf0\xf4\xff";
    const std::vector<CloudScanEvent> events = variedEvents();
    for (const CloudScanEvent& event : events) {
        std::string line = CloudScanWire::encodeLine(event);
        line.pop_back();
        // Every unmodified line must round trip before its mutations are tried.
        ASSERT_EQ(decoded(line), event);
    }
    // A plain row, one with escapes, one not ASCII, a progress, a report and every iCloud flag.
    for (const std::size_t index : {0, 2, 7, 10, 13, 22}) {
        std::string line = CloudScanWire::encodeLine(events.at(index));
        line.pop_back();
        for (std::size_t at = 0; at < line.size(); ++at) {
            // Each position gets a cut at that point, a deletion of that byte, and the 25
            // replacements pushed below, which makes 27 variants.
            std::vector<std::string> variants{line.substr(0, at), line.substr(0, at) + line.substr(at + 1)};
            for (const char replacement : replacements) {
                std::string changed = line;
                changed[at] = replacement;
                variants.push_back(std::move(changed));
            }
            for (const std::string& variant : variants) {
                // Both sides reading nothing counts as agreement. Otherwise the decoded event must
                // equal the library's event exactly.
                ASSERT_EQ(decoded(variant), libraryReading(variant)) << variant;
            }
        }
    }

    // Its scannedEntries of 7 and elapsedSeconds of 0.25 give key texts unique enough to find and
    // splice into.
    const CloudScanEvent report = CloudScanEvent::forReport(
        {"/r", 7, 1, 0.25, CloudScanCoverage::partial, CloudScanStopReason::deadline, completeTotals(5, 6)});
    std::string reportLine = CloudScanWire::encodeLine(report);
    reportLine.pop_back();
    const std::vector<std::string> numbers = {
        "0", "-0", "00", "01", "-01", "1", "-", "9223372036854775807", "-9223372036854775808", "9223372036854775808",
        "-9223372036854775809", "18446744073709551616", "1.0", "1.", ".5", "1.5", "-0.0", "0.25", "1e3", "1E3", "1e+3",
        "1e-3", "1e", "1e+", "2.5e-1", "4.9e-324", "2.2250738585072014e-308", "1e-400", "1.7976931348623157e308",
        "1e309", "0x10", "+1", "Infinity", "NaN", "1_0", "49.99999999999999"};
    // UTF-8 at the edges of what is well-formed: overlong forms, surrogates, beyond U+10FFFF, cut.
    const std::vector<std::string> texts = {
        "\"/r\xC2\x80\"", "\"/r\xEF\xBF\xBF\"", "\"/r\xF4\x8F\xBF\xBF\"", "\"/r\xED\x9F\xBF\"", "\"/r\xC0\xAF\"",
        "\"/r\xC1\xBF\"", "\"/r\xE0\x80\xAF\"", "\"/r\xF0\x8F\xBF\xBF\"", "\"/r\xED\xA0\x80\"", "\"/r\xF4\x90\x80\x80\"",
        "\"/r\xF5\x80\x80\x80\"", "\"/r\xE2\x82\"", "\"/r\x80\"", "\"/r\\u00e9\"", "\"/r\t\""};
    // Each place pairs a key with its current value, as found in reportLine, and the list of texts
    // to put in that value's place.
    const struct {
        std::string key;
        const std::vector<std::string>& values;
    } places[] = {{R"("scannedEntries":7)", numbers}, {R"("elapsedSeconds":0.25)", numbers}, {R"("rootPath":"/r")", texts}};
    for (const auto& place : places) {
        for (const std::string& value : place.values) {
            std::string line = reportLine;
            const std::size_t at = line.find(place.key);
            ASSERT_NE(at, std::string::npos);
            // For "scannedEntries":7 the colon is at offset 16, so start is 17 bytes past the key
            // and the replaced length is 18 - 17 = 1, which replaces only the 7.
            const std::size_t start = at + place.key.find(':') + 1;
            line.replace(start, at + place.key.size() - start, value);
            SCOPED_TRACE(line);
            EXPECT_EQ(decoded(line), libraryReading(line));
        }
    }
}

TEST(CloudScanWireTests, LineLimitIncludesTheLineFeed) {
    // Grow the path until the whole line, line feed included, is exactly the limit.
    const std::size_t limit = CloudScanEvent::maximumEncodedLineBytes;
    // Each 'x' added below needs no escape, so every byte added to the path adds exactly one byte
    // to the line.
    CloudScanRow row = fileRow("/r/");
    // base includes the line feed, so adding limit - base bytes makes the whole line, feed
    // included, exactly the limit.
    const std::size_t base = CloudScanWire::encodeLine(CloudScanEvent::forRow(row)).size();
    row.path += std::string(limit - base, 'x');
    const std::string atLimit = CloudScanWire::encodeLine(CloudScanEvent::forRow(row));
    EXPECT_EQ(atLimit.size(), limit);
    // The line at the limit still decodes, without its feed, to the same row.
    EXPECT_EQ(CloudScanWire::decodeLine(std::string_view(atLimit).substr(0, limit - 1)).row, row);

    row.path.push_back('x');
    // One more byte makes the line one over the limit, and the writer refuses it as lineTooLong
    // instead of writing it.
    EXPECT_EQ(encodeFailure(CloudScanEvent::forRow(row)), WireKind::lineTooLong);
}

TEST(CloudScanWireTests, RefusesValuesItCannotWrite) {
    // A path that is not valid UTF-8 cannot be written as JSON text, so encoding fails instead of
    // replacing the bytes.
    EXPECT_EQ(encodeFailure(CloudScanEvent::forRow(fileRow("/r/\xff\xfe"))), WireKind::encodingFailed);
    CloudScanProgress progress;
    progress.rootPath = "/r";
    // NaN and infinity have no JSON number form, so both are refused.
    progress.elapsedSeconds = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(encodeFailure(CloudScanEvent::forProgress(progress)), WireKind::encodingFailed);
    progress.elapsedSeconds = std::numeric_limits<double>::infinity();
    EXPECT_EQ(encodeFailure(CloudScanEvent::forProgress(progress)), WireKind::encodingFailed);

    // Only the combinations the factories make are written.
    progress.elapsedSeconds = 1;
    // A default event given the kind final has no report payload.
    CloudScanEvent finalWithoutReport;
    finalWithoutReport.kind = CloudScanEvent::Kind::final;
    // This event carries a progress payload and a row at once.
    CloudScanEvent twoPayloads = CloudScanEvent::forProgress(progress);
    twoPayloads.row = fileRow("/r/a");
    CloudScanEvent otherVersion = CloudScanEvent::forProgress(progress);
    // Any version other than the one the factories set is refused when writing.
    otherVersion.version = 2;
    CloudScanEvent wrongKind = CloudScanEvent::forProgress(progress);
    // The kind says row, but the payload is progress.
    wrongKind.kind = CloudScanEvent::Kind::row;
    for (const auto& event : {finalWithoutReport, twoPayloads, otherVersion, wrongKind}) {
        EXPECT_EQ(encodeFailure(event), WireKind::encodingFailed);
    }
}

// A measure with no bytes key, that is one entry missing and nothing known. kTotals lists its keys
// out of sorted order to show the decoder does not depend on key order.
const std::string kMeasure = R"({"knownSubtotal":0,"missingCount":1,"overflowed":false})";
const std::string kTotals = R"({"logicalBytes":)" + kMeasure + R"(,"localAllocatedBytes":)" + kMeasure +
                            R"(,"largeLogicalBytes":)" + kMeasure + R"(,"largeLocalAllocatedBytes":)" + kMeasure + "}";
// Puts totals first and version before kind, an order the writer never produces.
std::string rowLine(const std::string& rowFields) {
    return R"({"version":1,"kind":"row","row":{"totals":)" + kTotals + "," + rowFields + "}}";
}
const std::string kRowFields = R"("path":"/r/a","kind":"file","coverage":"partial","scannedEntries":2)";

// The decoder accepts more than the writer produces. Whether the kind agrees with the payload, and
// whether the version is right, are checked later by the reader, not here.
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
             // Measures without "bytes" decode to an empty optional, not to zero.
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
             // A null flag reads as absent, while the explicit false on the next line stays a
             // present false.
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
            // Any throw in a case is reported as a failure with the error message instead of
            // stopping the loop.
            c.check(CloudScanWire::decodeLine(c.line));
        } catch (const CloudScanWireError& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

TEST(CloudScanWireTests, RefusesMalformedLines) {
    // bigPadding is trailing whitespace, which JSON allows. It is used to reach exact lengths
    // without changing the content.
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
            // Every refusal, whatever its cause, is reported as malformedLine.
            EXPECT_EQ(error.kind(), WireKind::malformedLine);
        }
    }
    // One byte shorter than the limit is still a line of this format.
    const std::string justBelow = R"({"version":1,"kind":"row"})" + bigPadding.substr(0, bigPadding.size() - 27);
    // This line is one byte shorter, so with its feed it would be exactly the limit.
    ASSERT_EQ(justBelow.size(), CloudScanEvent::maximumEncodedLineBytes - 1);
    EXPECT_EQ(CloudScanWire::decodeLine(justBelow).kind, CloudScanEvent::Kind::row);
}

}  // namespace cloudScanWireTests
}  // namespace
}  // namespace corvane
