// The traffic CSV: tokeniser, sample parser and snapshot builder (see the header for the flow).
//
// The tokeniser scans bytes and treats the four ASCII characters that mean something (quote,
// comma, CR, LF) as such only when they stand alone as a user-perceived character: a quote or
// comma that a combining mark follows, or that a prepended mark precedes, is an ordinary
// character, as it is when the text is walked grapheme by grapheme. Runs of ordinary bytes are
// appended at once, so tokenising stays linear.

#include "Corvane/Device/NetworkTrafficCSVParser.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <span>

#include <unicode/uchar.h>

#include "Corvane/Shared/LocalizedCollator.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

// The code point starting at `index` of valid UTF-8, and its length.
char32_t trafficCodePointAt(std::string_view text, std::size_t index, std::size_t& length) noexcept {
    // The lead byte alone decides the length; the continuation bytes are not checked, so the text
    // must already be valid UTF-8.
    const auto lead = static_cast<unsigned char>(text[index]);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    // A lead byte of 0xF0 and up opens four bytes, 0xE0 and up three, any other byte above 0x7F
    // two. For example "é" (C3 A9) gives length 2 and value (0x03 << 6) | 0x29 = 0xE9.
    length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // A sequence cut off by the end of the text counts as one byte and reads as U+FFFD, so callers
    // still move forward and never read past the end.
    if (index + length > text.size()) {
        length = 1;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the lead byte, and each continuation byte then adds its
    // low six bits.
    char32_t value = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[index + k]) & 0x3F);
    return value;
}

// The code point ending just before `end` of valid UTF-8.
char32_t trafficCodePointBefore(std::string_view text, std::size_t end) noexcept {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, at most three of them and
    // never past the start of the text; `end` must be above 0.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t length = 0;
    return trafficCodePointAt(text, start, length);
}

// These are the Grapheme_Cluster_Break values that attach to the character before them (Extend,
// ZWJ, SpacingMark); one of them right after a quote or comma joins it into a larger character.
bool extendsCluster(char32_t codePoint) noexcept {
    const auto kind = u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

// A Prepend character attaches to the character after it, so one just before a quote or comma
// joins that quote or comma.
bool prependsCluster(char32_t codePoint) noexcept {
    return u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND;
}

// Whether the quote or comma at `index` is a character of its own (no mark joins it).
bool standsAlone(std::string_view text, std::size_t index) noexcept {
    // Only a byte of 0x80 or more can belong to a multi-byte code point, so ASCII neighbours skip
    // the property lookups. For example a comma followed by U+0301 (CC 81) is text, not a
    // separator.
    if (index > 0 && static_cast<unsigned char>(text[index - 1]) >= 0x80 &&
        prependsCluster(trafficCodePointBefore(text, index))) {
        return false;
    }
    if (index + 1 < text.size() && static_cast<unsigned char>(text[index + 1]) >= 0x80) {
        std::size_t length = 0;
        if (extendsCluster(trafficCodePointAt(text, index + 1, length))) return false;
    }
    return true;
}

// These are the only bytes the tokeniser stops on; all four are ASCII, so none of them occurs
// inside a multi-byte sequence.
bool isTrafficSpecial(char c) noexcept { return c == '"' || c == ',' || c == '\r' || c == '\n'; }

// White space of the platform's set: space separators and the tab (not line breaks).
bool isSpaceOrTab(char32_t c) noexcept { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

// The trim set for process names: U+0009 to U+000D, NEL (U+0085), and the space, line and
// paragraph separators. It is wider than isSpaceOrTab, which the byte columns use.
bool isSpaceOrNewline(char32_t c) noexcept {
    if (c >= 0x09 && c <= 0x0D) return true;
    if (c == 0x85) return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Drops the code points that match the predicate from both ends and returns a view into `text`;
// the result is empty when every code point matches.
template <typename Predicate>
std::string_view trimmedBy(std::string_view text, Predicate isTrimmed) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t length = 0;
        if (!isTrimmed(trafficCodePointAt(text, start, length))) break;
        start += length;
    }
    std::size_t end = text.size();
    while (end > start) {
        // From the end, backs up to the lead byte of the last code point, never past `start`, and
        // tests that whole code point.
        std::size_t first = end - 1;
        while (first > start && (static_cast<unsigned char>(text[first]) & 0xC0) == 0x80) --first;
        std::size_t length = 0;
        if (!isTrimmed(trafficCodePointAt(text, first, length))) break;
        end = first;
    }
    return text.substr(start, end - start);
}

// The number rule of the byte columns: trimmed of spaces and tabs, ASCII digits only, fits Int64.
std::optional<std::int64_t> trafficByteCount(std::string_view field) {
    // For example " 1234\t" gives 1234, while "12a", "-5" and a field of only spaces give nullopt.
    const std::string_view digits = trimmedBy(field, isSpaceOrTab);
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Checks before multiplying that value * 10 + digit stays within INT64_MAX. With value
        // 922337203685477580, a final 7 still fits but an 8 fails, because (max - 8) / 10 =
        // 922337203685477579.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A decimal Int32 with an optional sign, nothing else.
std::optional<std::int32_t> trafficProcessIdentifier(std::string_view text) {
    // No trimming is done here, so " 12" or "12 " fails; a lone sign is rejected by the
    // empty-digits check.
    std::size_t index = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        index = 1;
    }
    if (index == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; index < text.size(); ++index) {
        const char c = text[index];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Stops once the magnitude passes 2^31, which keeps long digit strings from overflowing
        // the Int64 accumulator and still lets "-2147483648" through.
        if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    // The range check runs after the sign is applied, so "2147483648" is rejected here and
    // "-2147483648" is kept.
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// Every control (Cc) or format (Cf) character becomes a space.
std::string withoutControlCharacters(std::string_view name) {
    // Works code point by code point, so a multi-byte format character such as U+200B becomes a
    // single space; every other character is copied byte for byte.
    std::string cleaned;
    cleaned.reserve(name.size());
    std::size_t index = 0;
    while (index < name.size()) {
        std::size_t length = 0;
        const char32_t c = trafficCodePointAt(name, index, length);
        const auto type = u_charType(static_cast<UChar32>(c));
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) {
            cleaned.push_back(' ');
        } else {
            cleaned.append(name.substr(index, length));
        }
        index += length;
    }
    return cleaned;
}

// Once the total or the addend is missing, or the sum overflows, the total stays nullopt for good,
// so one unknown member makes the whole group's sum unknown. The return value tells whether the
// total is still known.
bool addsWithoutOverflow(std::optional<std::int64_t>& total, const std::optional<std::int64_t>& addend) {
    if (!total || !addend) {
        total.reset();
        return false;
    }
    std::int64_t sum = 0;
    if (__builtin_add_overflow(*total, *addend, &sum)) {
        total.reset();
        return false;
    }
    total = sum;
    return true;
}

// Bytes per second, rounded down: 5000 bytes over 2.0 s gives 2500. The bound is 2^63 as a double
// because INT64_MAX has no exact double, and a negative total gives nullopt.
std::optional<std::int64_t> trafficRate(const std::optional<std::int64_t>& total, double duration) {
    if (!total) return std::nullopt;
    const double quotient = std::floor(static_cast<double>(*total) / duration);
    if (!std::isfinite(quotient) || quotient < 0 || quotient >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(quotient);
}

}  // namespace

// A value outside the enumerators falls back to "unavailable".
std::string_view toString(NetworkTrafficState state) noexcept {
    switch (state) {
        case NetworkTrafficState::available: return "available";
        case NetworkTrafficState::warmingUp: return "warmingUp";
        case NetworkTrafficState::unavailable: return "unavailable";
    }
    return "unavailable";
}

NetworkTrafficCSVParser::Records NetworkTrafficCSVParser::records(std::string_view text) {
    // This is the result for any limit crossed or an unclosed quote: no rows, with the flag after
    // them set.
    const Records abandoned{{}, true};
    Records result;
    std::vector<std::string> row;
    std::string field;
    // quoting means the parser is inside a quoted field. closedByQuote means the field's closing
    // quote has been read, so more text in that field is malformed. commas counts the separators
    // of the current row.
    bool quoting = false;
    bool closedByQuote = false;
    std::size_t commas = 0;
    std::size_t index = 0;
    const std::size_t size = text.size();

    // Moving out and then clearing leaves `field` empty and reusable, and the next field starts
    // with closedByQuote unset.
    const auto endField = [&] {
        row.push_back(std::move(field));
        field.clear();
        closedByQuote = false;
    };

    while (index < size) {
        const char c = text[index];
        // Ordinary bytes, and a quote or comma that a mark joins, are taken as text. The inner
        // scan stops at any special byte, and the next pass decides whether that byte stands
        // alone.
        if (!isTrafficSpecial(c) || ((c == '"' || c == ',') && !standsAlone(text, index))) {
            // A run of ordinary characters: up to the next special byte that stands alone.
            std::size_t end = index + 1;
            while (end < size && !isTrafficSpecial(text[end])) ++end;
            // Text after a closing quote, as in `"ab"c`, is kept in the field but marks the
            // records malformed.
            if (!quoting && closedByQuote) result.malformed = true;
            field.append(text.substr(index, end - index));
            index = end;
            // The limit is checked after each append, so a field can pass kMaximumFieldBytes by at
            // most one run before tokenising stops.
            if (field.size() > kMaximumFieldBytes) return abandoned;
            continue;
        }
        if (quoting) {
            if (c == '"') {
                // Inside quotes a doubled quote is one literal quote, so `"a""b"` gives a"b; any
                // other quote closes the field.
                if (index + 1 < size && text[index + 1] == '"' && standsAlone(text, index + 1)) {
                    field.push_back('"');
                    index += 2;
                } else {
                    quoting = false;
                    closedByQuote = true;
                    index += 1;
                }
            } else if (c == '\r' && index + 1 < size && text[index + 1] == '\n') {
                field.append("\r\n");
                index += 2;
            } else {
                field.push_back(c);
                index += 1;
            }
            if (field.size() > kMaximumFieldBytes) return abandoned;
            continue;
        }
        switch (c) {
            case '"':
                // A quote opens quoting only at the very start of a field, so in `ab"c` the quote
                // stays literal. A quote right after a closing quote is also literal and marks the
                // records malformed.
                if (field.empty() && !closedByQuote) {
                    quoting = true;
                } else {
                    if (closedByQuote) result.malformed = true;
                    field.push_back('"');
                    if (field.size() > kMaximumFieldBytes) return abandoned;
                }
                index += 1;
                break;
            case ',':
                endField();
                index += 1;
                if (++commas > kMaximumCommasPerRow) return abandoned;
                break;
            // A line end closes both the field and the row. CR LF counts as one break, so it does
            // not yield an empty row between CR and LF.
            default:  // CR, LF or CR LF
                endField();
                result.rows.push_back(std::move(row));
                row.clear();
                commas = 0;
                index += (c == '\r' && index + 1 < size && text[index + 1] == '\n') ? 2 : 1;
                if (result.rows.size() > kMaximumRows) return abandoned;
                break;
        }
    }
    // An unclosed quote at the end of the input abandons all rows.
    if (quoting) return abandoned;
    // Text that ends with a line break leaves nothing pending, so no empty trailing row is added;
    // a last line without a break still becomes a row.
    if (field.empty() && row.empty()) return result;
    row.push_back(std::move(field));
    result.rows.push_back(std::move(row));
    return result;
}

NetworkTrafficCSVParser::Parsed NetworkTrafficCSVParser::parse(std::string_view bytes) {
    Parsed parsed;
    // Input above kMaximumInputBytes yields no samples and exactly one issue.
    if (bytes.size() > kMaximumInputBytes) {
        parsed.issueCount = 1;
        return parsed;
    }
    std::string repaired;
    std::string_view text = bytes;
    // Invalid UTF-8 is repaired first because the tokeniser's code point readers expect valid
    // UTF-8. A repair and malformed records together count as a single issue.
    const bool needsRepair = !isValidUTF8(bytes);
    if (needsRepair) {
        repaired = repairedUTF8(bytes);
        text = repaired;
    }
    const Records tokens = records(text);
    parsed.issueCount = (needsRepair || tokens.malformed) ? 1 : 0;

    std::optional<Sample> current;
    std::set<std::int32_t> ambiguous;
    std::size_t receivedColumn = 0;
    std::size_t sentColumn = 0;
    for (const std::vector<std::string>& row : tokens.rows) {
        // Rows whose fields are all empty, such as a blank line or ",,", are skipped without
        // counting an issue.
        if (std::all_of(row.begin(), row.end(), [](const std::string& field) { return field.empty(); })) continue;
        // A header row has an empty first field and both column names. It closes the previous
        // sample and fixes the byte columns for the rows that follow; for example
        // ",x,bytes_in,bytes_out" gives receivedColumn 2 and sentColumn 3.
        if (row.front().empty()) {
            const auto received = std::find(row.begin(), row.end(), "bytes_in");
            const auto sent = std::find(row.begin(), row.end(), "bytes_out");
            if (received != row.end() && sent != row.end()) {
                if (current) parsed.samples.push_back(std::move(*current));
                current.emplace();
                ambiguous.clear();
                receivedColumn = static_cast<std::size_t>(received - row.begin());
                sentColumn = static_cast<std::size_t>(sent - row.begin());
                continue;
            }
        }
        // A row seen before any header has no sample to join, so it counts as an issue.
        if (!current) {
            ++parsed.issueCount;
            continue;
        }
        // The pid follows the last dot, so a name that contains dots keeps them: "my.app.4821"
        // gives the name "my.app" and pid 4821. A field with no dot, or a pid below 1, counts as
        // an issue.
        const std::string& first = row.front();
        const std::size_t dot = first.rfind('.');
        const std::optional<std::int32_t> pid =
            dot == std::string::npos ? std::nullopt : trafficProcessIdentifier(std::string_view(first).substr(dot + 1));
        if (!pid || *pid < 1) {
            ++parsed.issueCount;
            continue;
        }
        // A pid repeated within one sample is dropped entirely. `ambiguous` remembers it after the
        // erase, so a third row cannot add it back, and each repeat counts an issue.
        if (current->contains(*pid) || ambiguous.contains(*pid)) {
            current->erase(*pid);
            ambiguous.insert(*pid);
            ++parsed.issueCount;
            continue;
        }
        const std::string_view name = trimmedBy(std::string_view(first).substr(0, dot), isSpaceOrNewline);
        // The name limit is checked on the trimmed bytes before control characters are replaced,
        // and a row too short to hold both byte columns is rejected.
        if (name.empty() || name.size() > kMaximumNameBytes || row.size() <= std::max(receivedColumn, sentColumn)) {
            ++parsed.issueCount;
            continue;
        }
        Counter counter;
        counter.pid = *pid;
        // An unreadable byte count stays nullopt and the row is still kept; each such row counts
        // one issue.
        counter.received = trafficByteCount(row[receivedColumn]);
        counter.sent = trafficByteCount(row[sentColumn]);
        if (!counter.received || !counter.sent) ++parsed.issueCount;
        counter.name = withoutControlCharacters(name);
        current->emplace(*pid, std::move(counter));
    }
    // The last sample has no following header to close it, so it is added here.
    if (current) parsed.samples.push_back(std::move(*current));
    return parsed;
}

std::string NetworkTrafficCSVParser::looseProcessID(std::int32_t pid, const std::optional<std::string>& startToken) {
    return "process:" + std::to_string(pid) + ":" + startToken.value_or("unknown");
}

NetworkTrafficSnapshot NetworkTrafficCSVParser::snapshot(
    const Parsed& parsed, Mode mode, double duration,
    const std::map<std::int32_t, NetworkTrafficProcessIdentity>& identitiesBefore,
    const std::map<std::int32_t, NetworkTrafficProcessIdentity>& identitiesAfter,
    const std::map<std::int32_t, NetworkTrafficApplicationIdentity>& applications, Date capturedAt) {
    NetworkTrafficSnapshot result;
    result.capturedAt = capturedAt;
    // Without any sample the snapshot is unavailable and carries the "malformedOutput" diagnostic.
    if (parsed.samples.empty()) {
        result.state = NetworkTrafficState::unavailable;
        result.diagnostic = "malformedOutput";
        return result;
    }
    // The empty static sample lets `previous` be a reference even when there is only one sample;
    // it is searched only when ratesValid holds, which needs two samples.
    static const Sample kNoSample;
    const Sample& latest = parsed.samples.back();
    const Sample& previous = parsed.samples.size() >= 2 ? parsed.samples[parsed.samples.size() - 2] : kNoSample;
    // Rates need at least two samples and a positive, finite duration; otherwise the snapshot is
    // warmingUp and carries no rates.
    const bool ratesValid = parsed.samples.size() >= 2 && duration > 0 && std::isfinite(duration);
    bool incomplete = parsed.issueCount > 0;

    // One group per attribution id. Its totals start at 0 and become nullopt once any member's
    // value is unknown.
    struct Group {
        NetworkTrafficApplicationIdentity app;
        std::vector<std::int32_t> pids;
        std::optional<std::int64_t> received = 0;
        std::optional<std::int64_t> sent = 0;
    };
    std::vector<Group> groups;
    std::map<std::string, std::size_t> groupIndex;

    for (const auto& entry : latest) {
        // A named copy: clang 14 cannot capture a structured binding in a lambda.
        const auto pid = entry.first;
        const auto& counter = entry.second;
        const auto before = identitiesBefore.find(pid);
        const auto after = identitiesAfter.find(pid);
        // The pid counts as the same process only if it had an equal start token and executable
        // path before and after the capture. Without that, a reused pid's counters are never
        // subtracted from another process's counters.
        const bool sameProcess = before != identitiesBefore.end() && after != identitiesAfter.end() &&
                                 before->second.startToken && after->second.startToken &&
                                 *before->second.startToken == *after->second.startToken &&
                                 before->second.executablePath == after->second.executablePath;
        std::optional<std::int64_t> received;
        std::optional<std::int64_t> sent;
        if (ratesValid && sameProcess) {
            // In delta mode the latest sample already holds the interval's bytes. Otherwise the
            // interval is the difference from the previous sample, so 12000 then 15000 gives 3000;
            // it is nullopt when the pid was missing there, its value is unknown, or the counter
            // went down.
            const auto interval = [&](const std::optional<std::int64_t>& value,
                                      std::optional<std::int64_t> Counter::*column) -> std::optional<std::int64_t> {
                if (!value) return std::nullopt;
                if (mode == Mode::delta) return value;
                const auto earlier = previous.find(pid);
                if (earlier == previous.end() || !(earlier->second.*column) || *value < *(earlier->second.*column)) {
                    return std::nullopt;
                }
                return *value - *(earlier->second.*column);
            };
            received = interval(counter.received, &Counter::received);
            sent = interval(counter.sent, &Counter::sent);
            if (!received || !sent) incomplete = true;
        } else if (ratesValid) {
            incomplete = true;
        }

        NetworkTrafficApplicationIdentity attribution;
        // A pid without a known application gets a per-process id from looseProcessID and its
        // counter's name; only pid 1 is marked as a system process.
        if (const auto given = applications.find(pid); given != applications.end()) {
            attribution = given->second;
        } else {
            const std::optional<std::string> token =
                after != identitiesAfter.end() ? after->second.startToken : std::optional<std::string>{};
            attribution = {looseProcessID(pid, token), counter.name, std::nullopt, pid == 1};
        }
        // Groups keep the order in which they are first seen, with an index by id, so several pids
        // of one application add into one row.
        auto [slot, inserted] = groupIndex.try_emplace(attribution.id, groups.size());
        if (inserted) groups.push_back(Group{attribution, {}, 0, 0});
        Group& group = groups[slot->second];
        group.pids.push_back(pid);
        addsWithoutOverflow(group.received, received);
        addsWithoutOverflow(group.sent, sent);
        if (!group.received || !group.sent) incomplete = true;
    }

    std::vector<NetworkAppTraffic> rows;
    rows.reserve(groups.size());
    for (Group& group : groups) {
        NetworkAppTraffic row;
        row.id = group.app.id;
        row.displayName = group.app.name;
        row.applicationPath = group.app.path;
        std::sort(group.pids.begin(), group.pids.end());
        row.processIDs = std::move(group.pids);
        row.receivedBytes = group.received;
        row.sentBytes = group.sent;
        row.isSystemProcess = group.app.isSystemProcess;
        // Without valid rates both per-second values stay unset.
        if (ratesValid) {
            row.downloadBytesPerSecond = trafficRate(group.received, duration);
            row.uploadBytesPerSecond = trafficRate(group.sent, duration);
            if (!row.downloadBytesPerSecond || !row.uploadBytesPerSecond) incomplete = true;
        }
        rows.push_back(std::move(row));
    }

    // Larger total rate first (-1 without both rates); equal totals by name, case-insensitively
    // in the user's language. Names are ranked once, so the sort compares integers.
    std::vector<std::string_view> names;
    names.reserve(rows.size());
    for (const NetworkAppTraffic& row : rows) names.emplace_back(row.displayName);
    const LocalizedCollator::Ranking ranking =
        LocalizedCollator::current(LocalizedCollator::Kind::caseInsensitive).rank(std::span<const std::string_view>(names));
    struct SortEntry {
        std::int64_t key;
        std::uint32_t nameClass;
        std::size_t index;
    };
    std::vector<SortEntry> order;
    order.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A key of -1 ranks rows that lack a rate, or whose two rates overflow when added, below
        // every row with a rate, because rates are never negative.
        std::int64_t key = -1;
        std::int64_t sum = 0;
        if (rows[i].downloadBytesPerSecond && rows[i].uploadBytesPerSecond &&
            !__builtin_add_overflow(*rows[i].downloadBytesPerSecond, *rows[i].uploadBytesPerSecond, &sum)) {
            key = sum;
        }
        order.push_back({key, ranking.classes[i], i});
    }
    // The sort is stable, so rows equal in both key and name class keep their group order.
    std::stable_sort(order.begin(), order.end(), [](const SortEntry& a, const SortEntry& b) {
        if (a.key != b.key) return a.key > b.key;
        return a.nameClass < b.nameClass;
    });
    result.entries.reserve(rows.size());
    for (const SortEntry& entry : order) result.entries.push_back(std::move(rows[entry.index]));

    // The duration is reported only when rates were computed from it.
    result.sampleDuration = ratesValid ? duration : 0;
    result.state = ratesValid ? NetworkTrafficState::available : NetworkTrafficState::warmingUp;
    if (incomplete) result.diagnostic = "partial";
    return result;
}

}  // namespace corvane
