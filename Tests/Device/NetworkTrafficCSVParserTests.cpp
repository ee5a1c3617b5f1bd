// The traffic CSV: tokeniser limits and quoting, sample parsing, and the snapshot's rates,
// grouping, order and diagnostics.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvane/Device/NetworkTrafficCSVParser.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {
namespace {

using Parser = NetworkTrafficCSVParser;
using Identities = std::map<std::int32_t, NetworkTrafficProcessIdentity>;

// Header row whose first column is empty. The parser starts a new sample at each one, so `kHeader
// + kHeader` gives an empty first sample followed by a second sample.
const std::string kHeader = ",bytes_in,bytes_out,\n";

// Builds the identity with its second field fixed at 1. Snapshot tests compare these identities
// before and after a run to decide whether a pid is still the same process.
NetworkTrafficProcessIdentity csvIdentity(std::int32_t pid, std::string token, std::optional<std::string> path = {}) {
    return {pid, 1, std::move(token), std::move(path)};
}

// Identities that say every listed pid is the same process before and after.
Identities stableIdentities(const std::vector<std::int32_t>& pids) {
    Identities identities;
    // Every pid gets the start token "pid:100:0" and the same path. Calling this twice gives
    // matching before and after maps, so each pid counts as one unchanged process. The entry id
    // "process:10:10:100:0" checked later is "process:", the pid, ":" and this token.
    for (const std::int32_t pid : pids) identities[pid] = csvIdentity(pid, std::to_string(pid) + ":100:0", "/usr/bin/x");
    return identities;
}

std::string repeatedCharacter(char c, std::size_t count) { return std::string(count, c); }

// Any limit that is exceeded, or an unterminated quote, discards every row. Only the rejected
// cases check the malformed flag. Quotes do not count toward the 8,192-byte field limit, since the
// quoted 8,193 bytes are still rejected. A last row without a line break after 50,000 full rows is
// still expected to be kept.
TEST(NetworkTrafficTokeniser, LimitsDiscardTheWholeOutput) {
    struct Case {
        const char* name;
        std::string text;
        bool kept;
    };
    std::string rows50000;
    // 50,000 rows of "a\n". This is exactly the row limit, so one more terminated row crosses it.
    for (int i = 0; i < 50000; ++i) rows50000 += "a\n";
    const std::vector<Case> cases{
        {"65 fields", repeatedCharacter(',', 64) + "\n", true},
        {"66 fields", repeatedCharacter(',', 65) + "\n", false},
        {"8,192-byte field", repeatedCharacter('x', 8192) + "\n", true},
        {"8,193-byte field", repeatedCharacter('x', 8193) + "\n", false},
        {"8,193 bytes in quotes", "\"" + repeatedCharacter('x', 8193) + "\"\n", false},
        {"50,000 rows", rows50000, true},
        {"50,001 rows", rows50000 + "a\n", false},
        {"50,000 rows and an unterminated last one", rows50000 + "a", true},
        {"unterminated quote", "a,\"b\n", false},
    };
    for (const Case& test : cases) {
        const Parser::Records records = Parser::records(test.text);
        // A case counts as kept exactly when any rows come back.
        EXPECT_EQ(!records.rows.empty(), test.kept) << test.name;
        if (!test.kept) {
            EXPECT_TRUE(records.malformed) << test.name;
        }
    }
}

// A character after a closing quote is appended to the field and flags the output as malformed,
// but the rows are still returned. A quote in the middle of an unquoted field is plain text. CR,
// LF and CRLF each end one row, except inside quotes, where they stay in the field verbatim.
TEST(NetworkTrafficTokeniser, QuotesCommasAndLineBreaks) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::vector<std::string>> rows;
        bool malformed;
    };
    const std::string acute = "\xCC\x81";  // U+0301 COMBINING ACUTE ACCENT
    const std::vector<Case> cases{
        {"quoted comma", "\"a,b\",c\n", {{"a,b", "c"}}, false},
        {"doubled quote", "\"say \"\"hi\"\"\"\n", {{"say \"hi\""}}, false},
        {"character after the closing quote", "\"a\"b,c\n", {{"ab", "c"}}, true},
        {"quote inside a field", "a\"b\n", {{"a\"b"}}, false},
        {"CRLF is one line break", "a,b\r\nc\r\n", {{"a", "b"}, {"c"}}, false},
        {"lone CR ends a row", "a\rb\n", {{"a"}, {"b"}}, false},
        {"line break inside quotes", "\"a\r\nb\"\n", {{"a\r\nb"}}, false},
        {"no final line break", "a,b", {{"a", "b"}}, false},
        {"empty text", "", {}, false},
        // A quote carrying a combining mark is another character: no quoting starts.
        {"combining mark after a quote", "\"" + acute + "a,b\n", {{"\"" + acute + "a", "b"}}, false},
        {"combining mark after a comma", "a," + acute + "b\n", {{"a," + acute + "b"}}, false},
        // Inside quotes the marked quote is text, so the field goes on to the real closing quote.
        {"marked quote inside quotes", "\"a\"" + acute + "\",b\n", {{"a\"" + acute, "b"}}, false},
    };
    for (const Case& test : cases) {
        const Parser::Records records = Parser::records(test.text);
        // Compares the field text row by row, so dropped or extra empty fields would show up here.
        EXPECT_EQ(records.rows, test.rows) << test.name;
        EXPECT_EQ(records.malformed, test.malformed) << test.name;
    }
}

// The pid is the text after the last dot, so "com.apple.WebKit.Networking.567" gives the name
// "com.apple.WebKit.Networking" and pid 567. bytes_in fills `received` and bytes_out fills `sent`.
// Each sample is a map keyed by pid.
TEST(NetworkTrafficParse, ProcessLinesUnderHeaders) {
    const std::string text = kHeader + "Safari.1234,5000,200,\ncom.apple.WebKit.Networking.567,10,20,\n" + kHeader +
                             "Safari.1234,7000,300,\n";
    const Parser::Parsed parsed = Parser::parse(text);
    ASSERT_EQ(parsed.samples.size(), 2u);
    EXPECT_EQ(parsed.issueCount, 0);
    EXPECT_EQ(parsed.samples[0].at(1234), (Parser::Counter{1234, "Safari", 5000, 200}));
    EXPECT_EQ(parsed.samples[0].at(567).name, "com.apple.WebKit.Networking");
    EXPECT_EQ(parsed.samples[1].size(), 1u);
    EXPECT_EQ(parsed.samples[1].at(1234).received, 7000);
}

TEST(NetworkTrafficParse, UnusableValuesAndLinesCountAsIssues) {
    struct Case {
        const char* name;
        std::string body;  // after one header
        // Counter fields are pid, name, received, sent. An unusable number becomes nullopt but
        // keeps the rest of the line.
        std::optional<Parser::Counter> counter;  // of pid 10, when kept
        int issues;
    };
    // Numbers are trimmed of spaces and tabs, must be non-negative and must fit Int64, so 2^63 is
    // rejected. A bad line is dropped: no dot, pid 0, pid past Int32, an empty name after
    // trimming, or fewer than three columns. A "+" sign on the pid is accepted. A pid listed more
    // than once is dropped entirely, with one issue per extra line. Tab and the format character
    // each become a space. Lines with only empty fields are skipped silently.
    const std::vector<Case> cases{
        {"spaces around a number", "app.10, 42 ,\t7\n", Parser::Counter{10, "app", 42, 7}, 0},
        {"letters in a number", "app.10,12a,7\n", Parser::Counter{10, "app", std::nullopt, 7}, 1},
        {"negative number", "app.10,-5,7\n", Parser::Counter{10, "app", std::nullopt, 7}, 1},
        {"only spaces", "app.10,   ,7\n", Parser::Counter{10, "app", std::nullopt, 7}, 1},
        {"beyond Int64", "app.10,9223372036854775808,7\n", Parser::Counter{10, "app", std::nullopt, 7}, 1},
        {"no dot", "app10,1,2\n", std::nullopt, 1},
        {"pid zero", "app.0,1,2\n", std::nullopt, 1},
        {"pid beyond Int32", "app.2147483648,1,2\n", std::nullopt, 1},
        {"signed pid", "app.+10,1,2\n", Parser::Counter{10, "app", 1, 2}, 0},
        {"empty name", " .10,1,2\n", std::nullopt, 1},
        {"too few columns", "app.10,1\n", std::nullopt, 1},
        {"listed twice", "app.10,1,2\napp.10,3,4\n", std::nullopt, 1},
        {"listed three times", "app.10,1,2\napp.10,3,4\napp.10,5,6\n", std::nullopt, 2},
        {"control and format characters", "a\tb\xE2\x80\x8E" "c.10,1,2\n", Parser::Counter{10, "a b c", 1, 2}, 0},
        {"blank lines", ",,\n\napp.10,1,2\n", Parser::Counter{10, "app", 1, 2}, 0},
    };
    for (const Case& test : cases) {
        const Parser::Parsed parsed = Parser::parse(kHeader + test.body);
        ASSERT_EQ(parsed.samples.size(), 1u) << test.name;
        const auto found = parsed.samples[0].find(10);
        // Wraps a found counter in an optional so that "not kept" can be compared with nullopt.
        EXPECT_EQ(found != parsed.samples[0].end() ? std::optional(found->second) : std::nullopt, test.counter) << test.name;
        EXPECT_EQ(parsed.issueCount, test.issues) << test.name;
    }
    // A process line with no header before it is an issue.
    EXPECT_EQ(Parser::parse("app.10,1,2\n").issueCount, 1) << "a line before any header";
    // Invalid UTF-8 is repaired rather than rejected, and the repair counts as one issue.
    EXPECT_EQ(Parser::parse(kHeader + "\xFF" "app.10,1,2\n").issueCount, 1) << "repaired UTF-8";
    // Input one byte over the size limit yields no samples and exactly one issue, whatever its
    // content.
    const Parser::Parsed oversized = Parser::parse(std::string(Parser::kMaximumInputBytes + 1, '\n'));
    EXPECT_TRUE(oversized.samples.empty());
    EXPECT_EQ(oversized.issueCount, 1);
    EXPECT_TRUE(Parser::parse("").samples.empty());
}

// Only the last two samples matter. In delta mode the latest values are already per interval, so
// the rate is value divided by duration: 5000 / 2 = 2500 down and 200 / 2 = 100 up, and
// receivedBytes stays 5000. The snapshot keeps the duration it was given.
TEST(NetworkTrafficSnapshot, RatesFromTheLatestSampleOfTheSameProcesses) {
    const Parser::Parsed parsed = Parser::parse(kHeader + "a.10,1,1\nb.20,1,1\n" + kHeader + "a.10,5000,200\nb.20,100,50\n");
    Identities before = stableIdentities({10, 20});
    Identities after = stableIdentities({10, 20});
    const NetworkTrafficSnapshot snapshot =
        Parser::snapshot(parsed, Parser::Mode::delta, 2.0, before, after, {}, Date{});
    EXPECT_EQ(snapshot.state, NetworkTrafficState::available);
    EXPECT_EQ(snapshot.sampleDuration, 2.0);
    EXPECT_FALSE(snapshot.diagnostic);
    ASSERT_EQ(snapshot.entries.size(), 2u);
    EXPECT_EQ(snapshot.entries[0].displayName, "a");
    EXPECT_EQ(snapshot.entries[0].id, "process:10:10:100:0");
    EXPECT_EQ(snapshot.entries[0].downloadBytesPerSecond, 2500);
    EXPECT_EQ(snapshot.entries[0].uploadBytesPerSecond, 100);
    EXPECT_EQ(snapshot.entries[0].receivedBytes, 5000);

    // Cumulative values subtract the previous sample.
    const NetworkTrafficSnapshot cumulative =
        Parser::snapshot(parsed, Parser::Mode::cumulative, 1.0, before, after, {}, Date{});
    // 5000 in the latest sample minus 1 in the previous one.
    EXPECT_EQ(cumulative.entries[0].receivedBytes, 4999);
}

// Three cases lose their rates: pid 30 has no identity before the run, pid 20's start token
// changed, and pid 10's path changed. The rows still appear, but without values, and the snapshot
// is marked "partial".
TEST(NetworkTrafficSnapshot, ReusedOrNewProcessesGetNoRates) {
    const Parser::Parsed parsed = Parser::parse(kHeader + kHeader + "a.10,1,1\nb.20,1,1\nc.30,1,1\n");
    Identities before = stableIdentities({10, 20});
    Identities after = stableIdentities({10, 20, 30});
    after[20].startToken = "20:999:0";                        // 20 was reused during the run
    before[10].executablePath = "/usr/bin/other";            // 10 exec'd another program
    const NetworkTrafficSnapshot snapshot = Parser::snapshot(parsed, Parser::Mode::delta, 1.0, before, after, {}, Date{});
    EXPECT_EQ(snapshot.diagnostic, "partial");
    for (const NetworkAppTraffic& row : snapshot.entries) {
        EXPECT_FALSE(row.downloadBytesPerSecond) << row.displayName;
        EXPECT_FALSE(row.receivedBytes) << row.displayName;
    }
}

// A single sample cannot give rates. The state is warmingUp, the duration is reported as 0, and
// the rows appear without values.
TEST(NetworkTrafficSnapshot, OneSampleWarmsUpAndNoSampleIsMalformed) {
    const Parser::Parsed one = Parser::parse(kHeader + "a.10,1,1\n");
    const NetworkTrafficSnapshot warming = Parser::snapshot(one, Parser::Mode::delta, 1.0, stableIdentities({10}), stableIdentities({10}), {}, Date{});
    EXPECT_EQ(warming.state, NetworkTrafficState::warmingUp);
    EXPECT_EQ(warming.sampleDuration, 0);
    EXPECT_EQ(warming.diagnostic, "partial");
    ASSERT_EQ(warming.entries.size(), 1u);
    EXPECT_FALSE(warming.entries[0].receivedBytes);
    EXPECT_FALSE(warming.entries[0].downloadBytesPerSecond);

    const NetworkTrafficSnapshot empty =
        Parser::snapshot(Parser::parse(""), Parser::Mode::delta, 1.0, {}, {}, {}, Date{});
    EXPECT_EQ(empty.state, NetworkTrafficState::unavailable);
    EXPECT_EQ(empty.diagnostic, "malformedOutput");
    const NetworkTrafficSnapshot headersOnly =
        Parser::snapshot(Parser::parse(kHeader + kHeader), Parser::Mode::delta, 1.0, {}, {}, {}, Date{});
    EXPECT_EQ(headersOnly.state, NetworkTrafficState::available);
    EXPECT_FALSE(headersOnly.diagnostic);
}

TEST(NetworkTrafficSnapshot, GroupsByAttributionAndOrdersByTotalRate) {
    // Name ordering is checked with the preferred language set to Italian.
    L10n::setPreferredLanguagesOverride({"it"});
    // Pids 30 and 31 share one application identity, so they merge into a single "Safari" row. Its
    // download is 200 + 100 = 300 and its total rate is 310. "Huge" adds Int64 max and 1 from pids
    // 60 and 61, which overflows. "none" has a non-numeric bytes_in, which also makes the snapshot
    // "partial".
    const Parser::Parsed parsed = Parser::parse(kHeader + kHeader +
                                                "Web.31,100,0\nSafari.30,200,10\nzeta.40,5,5\nAlfa.41,5,5\n"
                                                "none.50,x,1\nbig.60,9223372036854775807,0\nbig2.61,1,0\n");
    const Identities identities = stableIdentities({30, 31, 40, 41, 50, 60, 61});
    const NetworkTrafficApplicationIdentity safari{"app:/Applications/Safari.app", "Safari", "/Applications/Safari.app", false};
    const NetworkTrafficApplicationIdentity huge{"app:/Applications/Huge.app", "Huge", "/Applications/Huge.app", false};
    const std::map<std::int32_t, NetworkTrafficApplicationIdentity> applications{
        {30, safari}, {31, safari}, {60, huge}, {61, huge}};
    const NetworkTrafficSnapshot snapshot =
        Parser::snapshot(parsed, Parser::Mode::delta, 1.0, identities, identities, applications, Date{});
    std::vector<std::string> names;
    for (const NetworkAppTraffic& row : snapshot.entries) names.push_back(row.displayName);
    // Safari 310/s; Alfa and zeta 10/s each (by name, case aside); Huge overflowed and "none"
    // lacks a value, so both sort last, by name.
    EXPECT_EQ(names, (std::vector<std::string>{"Safari", "Alfa", "zeta", "Huge", "none"}));
    // A merged row lists its pids in ascending order.
    EXPECT_EQ(snapshot.entries[0].processIDs, (std::vector<std::int32_t>{30, 31}));
    EXPECT_EQ(snapshot.entries[0].downloadBytesPerSecond, 300);
    EXPECT_EQ(snapshot.entries[0].applicationPath, "/Applications/Safari.app");
    EXPECT_FALSE(snapshot.entries[3].receivedBytes) << "a sum past Int64 is unknown, not wrapped";
    EXPECT_EQ(snapshot.diagnostic, "partial");
}

// Pid 1 is flagged as a system process. Without an identity, its id ends in "unknown" instead of a
// start token.
TEST(NetworkTrafficSnapshot, ProcessOneIsASystemService) {
    const Parser::Parsed parsed = Parser::parse(kHeader + "launchd.1,1,1\n");
    const NetworkTrafficSnapshot snapshot = Parser::snapshot(parsed, Parser::Mode::delta, 1.0, {}, {}, {}, Date{});
    ASSERT_EQ(snapshot.entries.size(), 1u);
    EXPECT_TRUE(snapshot.entries[0].isSystemProcess);
    EXPECT_EQ(snapshot.entries[0].id, "process:1:unknown");
}

}  // namespace
}  // namespace corvane
