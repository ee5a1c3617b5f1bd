/*
 * Turns scan events into one JSON line each and reads such lines back. encodeLine checks that the
 * kind, payload and version agree, then appends bytes directly in the form the JSON library would
 * produce for the event (compact, keys sorted), so no document is built per event. decodeLine
 * first tries WireLineReader, which accepts only that exact form. On any mismatch it parses with
 * the library and maps the document through from_json, so both paths give the library's reading of
 * a line. The name tables link each enumeration's ordinal to its wire text, and every decoding
 * failure is a malformedLine CloudScanWireError naming the key.
 */
#include "CorvaneCloudCore/CloudScanWire.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace corvane {

using nlohmann::json;

namespace {

// Each table's position is the enumeration's ordinal: fromNames returns static_cast<Enum>(i) and
// nameOf indexes by the value, so an entry's place must match its enumerator's declaration order;
// "partial" at index 1 is CloudScanCoverage value 1.
constexpr std::array<std::string_view, 3> kCoverageNames{"complete", "partial", "unavailable"};
constexpr std::array<std::string_view, 5> kRowKindNames{"file", "directory", "package", "other", "unknown"};
constexpr std::array<std::string_view, 6> kStopReasonNames{"completed",  "deadline",        "entryLimit",
                                                           "depthLimit", "rootUnavailable", "rootRejected"};
constexpr std::array<std::string_view, 4> kDownloadStatusNames{"unknown", "onlineOnly", "downloaded", "current"};
constexpr std::array<std::string_view, 3> kEventKindNames{"row", "progress", "final"};

// A linear search over at most six names; unknown or differently cased text gives nullopt rather
// than a default value.
template <typename Enum, std::size_t N>
std::optional<Enum> fromNames(const std::array<std::string_view, N>& names, std::string_view raw) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == raw) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// No range check: the value must be one of the enumeration's declared members, so its ordinal is
// below N.
template <typename Enum, std::size_t N>
std::string_view nameOf(const std::array<std::string_view, N>& names, Enum value) noexcept {
    return names[static_cast<std::size_t>(value)];
}

// ---- Decoding helpers: every failure is a malformed line naming the key.

[[noreturn]] void malformed(std::string_view key, std::string_view problem) {
    // The message quotes the key first, as in "rowCount": missing, so a caller sees which field
    // stopped the decode.
    throw CloudScanWireError(CloudScanWireError::Kind::malformedLine,
                             "\"" + std::string(key) + "\": " + std::string(problem));
}

const json& objectOf(const json& value, std::string_view what) {
    if (!value.is_object()) malformed(what, "not an object");
    return value;
}

// A required key: absent or null fails.
const json& required(const json& object, const char* key) {
    // An absent key and an explicit null are told apart so the two report different problems,
    // though both fail.
    const auto it = object.find(key);
    if (it == object.end()) malformed(key, "missing");
    if (it->is_null()) malformed(key, "null");
    return *it;
}

// An optional key: absent and null both read as absent.
const json* optionalMember(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Unsigned integers are checked first because the library stores nonnegative JSON integers as
// unsigned; a value of 2^63 or more is refused as out of range rather than read as negative.
std::int64_t int64Value(const json& value, const char* key) {
    if (value.is_number_unsigned()) {
        const auto raw = value.get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) malformed(key, "out of range");
        return static_cast<std::int64_t>(raw);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // A number written with a fraction or exponent still decodes when its value is exactly
        // an integer of the type, as the platform's decoder does.
        const double raw = value.get<double>();
        // The upper bound is exclusive because 2^63 itself is not an int64 while -2^63 is; 1e3
        // decodes as 1000, 1.5 fails the trunc test and 9.3e18 fails the range test.
        constexpr double limit = 9223372036854775808.0;  // 2^63
        if (std::isfinite(raw) && std::trunc(raw) == raw && raw >= -limit && raw < limit) {
            return static_cast<std::int64_t>(raw);
        }
        malformed(key, "not an integer of 64 bits");
    }
    // Strings, Booleans, arrays and objects all end here.
    malformed(key, "not a number");
}

double doubleValue(const json& value, const char* key) {
    if (!value.is_number()) malformed(key, "not a number");
    return value.get<double>();
}

bool boolValue(const json& value, const char* key) {
    if (!value.is_boolean()) malformed(key, "not a Boolean");
    return value.get<bool>();
}

std::string stringValue(const json& value, const char* key) {
    if (!value.is_string()) malformed(key, "not a string");
    return value.get<std::string>();
}

template <typename Enum, std::size_t N>
Enum enumValue(const json& value, const char* key, const std::array<std::string_view, N>& names) {
    if (!value.is_string()) malformed(key, "not a string");
    const auto parsed = fromNames<Enum>(names, value.get_ref<const std::string&>());
    if (!parsed) malformed(key, "unknown value");
    return *parsed;
}

// An absent or null key is nullopt; a present key of another type still fails, so a wrong type is
// never read as absent.
std::optional<bool> optionalBool(const json& object, const char* key) {
    const json* member = optionalMember(object, key);
    if (!member) return std::nullopt;
    return boolValue(*member, key);
}

// For a nested record the key must be present, non-null and an object; the record's own from_json
// then names its inner keys.
template <typename Record>
Record recordValue(const json& object, const char* key) {
    Record record;
    from_json(objectOf(required(object, key), key), record);
    return record;
}

// ---- Encoding helpers.

void putOptionalBool(json& object, const char* key, const std::optional<bool>& value) {
    if (value) object[key] = *value;
}

// Non-finite seconds have no JSON number form, so both writers refuse them with encodingFailed
// instead of writing null.
double finiteSeconds(double seconds) {
    if (!std::isfinite(seconds)) {
        throw CloudScanWireError(CloudScanWireError::Kind::encodingFailed, "elapsedSeconds is not finite");
    }
    return seconds;
}

// ---- The keys a progress event and the final report share. Each record codes its own keys after
// these and its totals last, so the key a decoding error names stays the same.

template <typename Summary>
void putScanSummary(json& j, const Summary& value) {
    // Replaces whatever j held with an empty object; the caller adds its own keys afterwards, and
    // the library keeps them sorted whatever the insertion order.
    j = json::object();
    j["rootPath"] = value.rootPath;
    j["scannedEntries"] = value.scannedEntries;
    j["rowCount"] = value.rowCount;
    j["elapsedSeconds"] = finiteSeconds(value.elapsedSeconds);
    j["coverage"] = toString(value.coverage);
}

template <typename Summary>
void readScanSummary(const json& j, Summary& out) {
    // Reads rootPath, scannedEntries, rowCount, elapsedSeconds, then coverage, and callers read
    // stopReason and totals after, so when several keys are bad the first in this order is the one
    // reported.
    out.rootPath = stringValue(required(j, "rootPath"), "rootPath");
    out.scannedEntries = int64Value(required(j, "scannedEntries"), "scannedEntries");
    out.rowCount = int64Value(required(j, "rowCount"), "rowCount");
    out.elapsedSeconds = doubleValue(required(j, "elapsedSeconds"), "elapsedSeconds");
    out.coverage = enumValue<CloudScanCoverage>(required(j, "coverage"), "coverage", kCoverageNames);
}

// ---- The line writer: the bytes the JSON library writes for an event (compact, keys sorted, "/"
// unescaped, UTF-8 as it is), appended directly, without building a document per event. Text
// that needs escaping or is not plain ASCII, and the one floating-point number, are written by
// the library itself, so escapes, UTF-8 checks and number forms stay the library's.

void writeWireText(std::string& out, std::string_view text) {
    // Printable ASCII other than quote and backslash is text the library writes unchanged, "/"
    // included, so it is copied verbatim; "Docs/a.txt" is appended as is.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
    });
    if (plain) {
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        return;
    }
    // Anything else goes through the library with the strict error handler, which escapes control
    // characters and throws a json exception on text that is not UTF-8; encodeLine turns that into
    // encodingFailed.
    out.append(json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::strict));
}

void writeWireInteger(std::string& out, std::int64_t value) {
    // 24 bytes hold the longest int64 text, "-9223372036854775808" of 20 characters, so to_chars
    // cannot run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void writeWireBool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

void writeWireMeasure(std::string& out, const CloudByteMeasure& value) {
    out.push_back('{');
    // Keys are alphabetical to match the library (bytes, knownSubtotal, missingCount, overflowed);
    // bytes is omitted when unknown, as to_json omits it.
    if (value.bytes) {
        out.append("\"bytes\":");
        writeWireInteger(out, *value.bytes);
        out.push_back(',');
    }
    out.append("\"knownSubtotal\":");
    writeWireInteger(out, value.knownSubtotal);
    out.append(",\"missingCount\":");
    writeWireInteger(out, value.missingCount);
    out.append(",\"overflowed\":");
    writeWireBool(out, value.overflowed);
    out.push_back('}');
}

void writeWireTotals(std::string& out, const CloudScanByteTotals& value) {
    // The four measures go in sorted key order, not field order, because the library's sorted
    // object is the reference form.
    out.append("{\"largeLocalAllocatedBytes\":");
    writeWireMeasure(out, value.largeLocalAllocatedBytes);
    out.append(",\"largeLogicalBytes\":");
    writeWireMeasure(out, value.largeLogicalBytes);
    out.append(",\"localAllocatedBytes\":");
    writeWireMeasure(out, value.localAllocatedBytes);
    out.append(",\"logicalBytes\":");
    writeWireMeasure(out, value.logicalBytes);
    out.push_back('}');
}

void writeWireOptionalBool(std::string& out, const char* key, const std::optional<bool>& value) {
    if (!value) return;
    out.append(",\"").append(key).append("\":");
    writeWireBool(out, *value);
}

void writeWireSync(std::string& out, const CloudScanSyncMetadata& value) {
    out.append("{\"downloadStatus\":");
    writeWireText(out, toString(value.downloadStatus));
    writeWireOptionalBool(out, "hasUnresolvedConflicts", value.hasUnresolvedConflicts);
    writeWireOptionalBool(out, "isDownloading", value.isDownloading);
    writeWireOptionalBool(out, "isRegularFile", value.isRegularFile);
    writeWireOptionalBool(out, "isUbiquitous", value.isUbiquitous);
    writeWireOptionalBool(out, "isUploaded", value.isUploaded);
    writeWireOptionalBool(out, "isUploading", value.isUploading);
    out.push_back('}');
}

// Keys follow the library's sorted order (coverage, kind, path, scannedEntries, sync, totals),
// with sync left out when absent.
void writeWireRow(std::string& out, const CloudScanRow& value) {
    out.append("{\"coverage\":");
    writeWireText(out, toString(value.coverage));
    out.append(",\"kind\":");
    writeWireText(out, toString(value.kind));
    out.append(",\"path\":");
    writeWireText(out, value.path);
    out.append(",\"scannedEntries\":");
    writeWireInteger(out, value.scannedEntries);
    if (value.sync) {
        out.append(",\"sync\":");
        writeWireSync(out, *value.sync);
    }
    out.append(",\"totals\":");
    writeWireTotals(out, value.totals);
    out.push_back('}');
}

// A progress event's object, or a report's (which adds its stop reason).
template <typename Summary>
void writeWireSummary(std::string& out, const Summary& value, const CloudScanStopReason* stopReason) {
    out.append("{\"coverage\":");
    writeWireText(out, toString(value.coverage));
    out.append(",\"elapsedSeconds\":");
    // The only floating-point value is written by the library itself so its number form is the
    // library's; finiteSeconds first rejects NaN and infinities.
    out.append(json(finiteSeconds(value.elapsedSeconds)).dump());
    out.append(",\"rootPath\":");
    writeWireText(out, value.rootPath);
    out.append(",\"rowCount\":");
    writeWireInteger(out, value.rowCount);
    out.append(",\"scannedEntries\":");
    writeWireInteger(out, value.scannedEntries);
    if (stopReason != nullptr) {
        out.append(",\"stopReason\":");
        writeWireText(out, toString(*stopReason));
    }
    out.append(",\"totals\":");
    writeWireTotals(out, value.totals);
    out.push_back('}');
}

// Each present payload is written in its sorted key position; encodeLine has already checked that
// exactly the kind's payload is present.
void writeWireEvent(std::string& out, const CloudScanEvent& event) {
    out.append("{\"kind\":");
    writeWireText(out, toString(event.kind));
    if (event.progress) {
        out.append(",\"progress\":");
        writeWireSummary(out, *event.progress, nullptr);
    }
    if (event.report) {
        out.append(",\"report\":");
        writeWireSummary(out, *event.report, &event.report->stopReason);
    }
    if (event.row) {
        out.append(",\"row\":");
        writeWireRow(out, *event.row);
    }
    out.append(",\"version\":");
    writeWireInteger(out, event.version);
    out.push_back('}');
}

// ---- The line reader for what the writer writes: the same keys in the same order, no spaces,
// text without escapes, integers without fraction or exponent. It reads exactly the bytes the
// writer makes, each as the JSON library would read it, and gives up on anything else (spaces,
// escapes, nulls, unknown or reordered keys, numbers in other forms, text that is not UTF-8),
// which then goes to the library, so what a line means is always the library's reading.

class WireLineReader {
public:
    // Holds only pointers into the line, so the line must outlive the reader; text fields are
    // copied out by string().
    explicit WireLineReader(std::string_view line) : at_(line.data()), end_(line.data() + line.size()) {}

    // Returns false at the first byte that differs from the writer's form; out may then be partly
    // filled, so the caller discards it.
    bool event(CloudScanEvent& out) {
        if (!literal(R"({"kind":)") || !enumeration(out.kind, kEventKindNames)) return false;
        if (optionalKey(R"(,"progress":)") && !summary(out.progress.emplace(), nullptr)) return false;
        if (optionalKey(R"(,"report":)")) {
            CloudScanReport& report = out.report.emplace();
            if (!summary(report, &report.stopReason)) return false;
        }
        if (optionalKey(R"(,"row":)") && !row(out.row.emplace())) return false;
        // The event must end exactly at the closing brace: trailing bytes, even spaces, send the
        // line to the library path.
        return literal(R"(,"version":)") && integer(out.version) && literal("}") && at_ == end_;
    }

private:
    bool literal(std::string_view expected) {
        if (static_cast<std::size_t>(end_ - at_) < expected.size() || std::string_view(at_, expected.size()) != expected) {
            return false;
        }
        at_ += expected.size();
        return true;
    }

    // An optional key is a literal that may not match; when it doesn't, nothing is consumed and
    // the next key is tried.
    bool optionalKey(std::string_view key) { return literal(key); }

    // The bytes of a string without escapes, well-formed UTF-8 (as the library's reader checks).
    bool text(std::string_view& out) {
        // Gives a view into the line without the quotes; a control byte, a backslash, bad UTF-8 or
        // a missing closing quote returns false, so escapes are left to the library.
        if (!literal("\"")) return false;
        const char* const begin = at_;
        while (at_ < end_) {
            const auto byte = static_cast<unsigned char>(*at_);
            if (byte == '"') {
                out = std::string_view(begin, static_cast<std::size_t>(at_ - begin));
                ++at_;
                return true;
            }
            if (byte < 0x20 || byte == '\\') return false;
            if (byte < 0x80) {
                ++at_;
                continue;
            }
            if (!utf8Sequence()) return false;
        }
        return false;
    }

    // Accepts only well-formed UTF-8: leads C2–DF take one continuation byte, E0–EF two, F0–F4
    // three; C0, C1 and F5 and above are refused since they only start overlong or out-of-range
    // forms.
    bool utf8Sequence() {
        const auto lead = static_cast<unsigned char>(*at_);
        unsigned char low = 0x80, high = 0xBF;
        int following = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            following = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            following = 2;
            // After E0 the second byte must be A0 or higher, ruling out overlong three-byte forms
            // of code points below U+0800.
            if (lead == 0xE0) low = 0xA0;
            // After ED the second byte stops at 9F, excluding the surrogates U+D800–U+DFFF.
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            following = 3;
            // After F0 the second byte starts at 90, ruling out overlong four-byte forms.
            if (lead == 0xF0) low = 0x90;
            // After F4 the second byte stops at 8F, so nothing past U+10FFFF is accepted.
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // More than `following` bytes must remain; a lone C3 at the end of the line has only
        // itself left and fails.
        if (end_ - at_ <= following) return false;
        for (int i = 1; i <= following; ++i) {
            const auto byte = static_cast<unsigned char>(at_[i]);
            // Only the first continuation byte has the narrowed range; later ones may be any of
            // 80–BF. For é, C3 A9, the one continuation A9 is within range, so two bytes are
            // consumed.
            if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return false;
        }
        at_ += following + 1;
        return true;
    }

    bool string(std::string& out) {
        std::string_view value;
        if (!text(value)) return false;
        out.assign(value);
        return true;
    }

    template <typename Enum, std::size_t N>
    bool enumeration(Enum& out, const std::array<std::string_view, N>& names) {
        std::string_view value;
        if (!text(value)) return false;
        const auto parsed = fromNames<Enum>(names, value);
        if (!parsed) return false;
        out = *parsed;
        return true;
    }

    // "0" or an optional minus and digits without a leading zero, within 64 bits.
    bool integer(std::int64_t& out) {
        // The digit and leading-zero checks are done by hand because from_chars would accept
        // "007"; "0" and "-0" pass, "007" and a bare "-" fail.
        const char* digits = at_ < end_ && *at_ == '-' ? at_ + 1 : at_;
        if (digits == end_ || *digits < '0' || *digits > '9') return false;
        if (*digits == '0' && digits + 1 < end_ && digits[1] >= '0' && digits[1] <= '9') return false;
        // from_chars fails on values beyond int64, and a following dot or exponent marks a float,
        // which this reader leaves to the library; the caller's next literal catches any other
        // trailing byte.
        const auto [next, error] = std::from_chars(at_, end_, out);
        if (error != std::errc() || (next < end_ && (*next == '.' || *next == 'e' || *next == 'E'))) return false;
        at_ = next;
        return true;
    }

    bool boolean(bool& out) {
        if (literal("true")) {
            out = true;
            return true;
        }
        // out is set before the check so it holds false when neither literal matches; the caller
        // then abandons the fast path anyway.
        out = false;
        return literal("false");
    }

    // A number with a fraction or an exponent, in JSON's grammar; the library reads such a number
    // as the nearest double, as from_chars does.
    bool fractional(double& out) {
        const char* p = at_;
        if (p < end_ && *p == '-') ++p;
        const char* const digits = p;
        while (p < end_ && *p >= '0' && *p <= '9') ++p;
        // No digits, or a leading zero followed by more digits as in "01.5", is outside JSON's
        // grammar.
        if (p == digits || (*digits == '0' && p - digits > 1)) return false;
        bool inexact = false;
        if (p < end_ && *p == '.') {
            const char* const fraction = ++p;
            while (p < end_ && *p >= '0' && *p <= '9') ++p;
            if (p == fraction) return false;
            inexact = true;
        }
        if (p < end_ && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end_ && (*p == '+' || *p == '-')) ++p;
            const char* const exponent = p;
            while (p < end_ && *p >= '0' && *p <= '9') ++p;
            if (p == exponent) return false;
            inexact = true;
        }
        // A plain integer is refused here, so an elapsedSeconds written without fraction or
        // exponent goes to the library.
        if (!inexact) return false;
        // from_chars must consume exactly the scanned span and give a finite result; an exponent
        // too large, such as 1e400, is refused here and the library decides.
        const auto [next, error] = std::from_chars(at_, p, out);
        if (error != std::errc() || next != p || !std::isfinite(out)) return false;
        at_ = p;
        return true;
    }

    bool measure(CloudByteMeasure& out) {
        if (!literal("{")) return false;
        // bytes is optional and, when present, must be followed by a comma since knownSubtotal
        // always follows.
        if (literal(R"("bytes":)") && (!integer(out.bytes.emplace()) || !literal(","))) return false;
        return literal(R"("knownSubtotal":)") && integer(out.knownSubtotal) && literal(R"(,"missingCount":)") &&
               integer(out.missingCount) && literal(R"(,"overflowed":)") && boolean(out.overflowed) && literal("}");
    }

    bool totals(CloudScanByteTotals& out) {
        return literal(R"({"largeLocalAllocatedBytes":)") && measure(out.largeLocalAllocatedBytes) &&
               literal(R"(,"largeLogicalBytes":)") && measure(out.largeLogicalBytes) &&
               literal(R"(,"localAllocatedBytes":)") && measure(out.localAllocatedBytes) &&
               literal(R"(,"logicalBytes":)") && measure(out.logicalBytes) && literal("}");
    }

    bool optionalFlag(std::string_view key, std::optional<bool>& out) {
        // An absent flag succeeds and leaves the optional empty; a present one must be a Boolean,
        // which is then stored.
        return !literal(key) || boolean(out.emplace());
    }

    bool sync(CloudScanSyncMetadata& out) {
        return literal(R"({"downloadStatus":)") && enumeration(out.downloadStatus, kDownloadStatusNames) &&
               optionalFlag(R"(,"hasUnresolvedConflicts":)", out.hasUnresolvedConflicts) &&
               optionalFlag(R"(,"isDownloading":)", out.isDownloading) &&
               optionalFlag(R"(,"isRegularFile":)", out.isRegularFile) &&
               optionalFlag(R"(,"isUbiquitous":)", out.isUbiquitous) &&
               optionalFlag(R"(,"isUploaded":)", out.isUploaded) &&
               optionalFlag(R"(,"isUploading":)", out.isUploading) && literal("}");
    }

    bool row(CloudScanRow& out) {
        if (!literal(R"({"coverage":)") || !enumeration(out.coverage, kCoverageNames) || !literal(R"(,"kind":)") ||
            !enumeration(out.kind, kRowKindNames) || !literal(R"(,"path":)") || !string(out.path) ||
            !literal(R"(,"scannedEntries":)") || !integer(out.scannedEntries)) {
            return false;
        }
        if (optionalKey(R"(,"sync":)") && !sync(out.sync.emplace())) return false;
        return literal(R"(,"totals":)") && totals(out.totals) && literal("}");
    }

    // A progress event's object, or a report's with its stop reason.
    template <typename Summary>
    bool summary(Summary& out, CloudScanStopReason* stopReason) {
        // Keys are read in the writer's sorted order; a stop reason is expected only for a report,
        // between scannedEntries and totals.
        if (!literal(R"({"coverage":)") || !enumeration(out.coverage, kCoverageNames) ||
            !literal(R"(,"elapsedSeconds":)") || !fractional(out.elapsedSeconds) || !literal(R"(,"rootPath":)") ||
            !string(out.rootPath) || !literal(R"(,"rowCount":)") || !integer(out.rowCount) ||
            !literal(R"(,"scannedEntries":)") || !integer(out.scannedEntries)) {
            return false;
        }
        if (stopReason != nullptr && (!literal(R"(,"stopReason":)") || !enumeration(*stopReason, kStopReasonNames))) {
            return false;
        }
        return literal(R"(,"totals":)") && totals(out.totals) && literal("}");
    }

    const char* at_;
    const char* const end_;
};

}  // namespace

// Each name is a view of a static table entry, valid for the whole program.
std::string_view toString(CloudScanCoverage value) noexcept { return nameOf(kCoverageNames, value); }
std::string_view toString(CloudScanRowKind value) noexcept { return nameOf(kRowKindNames, value); }
std::string_view toString(CloudScanStopReason value) noexcept { return nameOf(kStopReasonNames, value); }
std::string_view toString(CloudScanDownloadStatus value) noexcept { return nameOf(kDownloadStatusNames, value); }
std::string_view toString(CloudScanEvent::Kind value) noexcept { return nameOf(kEventKindNames, value); }

std::optional<CloudScanCoverage> cloudScanCoverageFromString(std::string_view raw) noexcept {
    return fromNames<CloudScanCoverage>(kCoverageNames, raw);
}
std::optional<CloudScanRowKind> cloudScanRowKindFromString(std::string_view raw) noexcept {
    return fromNames<CloudScanRowKind>(kRowKindNames, raw);
}
std::optional<CloudScanStopReason> cloudScanStopReasonFromString(std::string_view raw) noexcept {
    return fromNames<CloudScanStopReason>(kStopReasonNames, raw);
}
std::optional<CloudScanDownloadStatus> cloudScanDownloadStatusFromString(std::string_view raw) noexcept {
    return fromNames<CloudScanDownloadStatus>(kDownloadStatusNames, raw);
}
std::optional<CloudScanEvent::Kind> cloudScanEventKindFromString(std::string_view raw) noexcept {
    return fromNames<CloudScanEvent::Kind>(kEventKindNames, raw);
}

// Each factory sets the kind and its single matching payload, the pairing encodeLine requires; the
// version stays at the event's default.
CloudScanEvent CloudScanEvent::forRow(CloudScanRow row) {
    CloudScanEvent event;
    event.kind = Kind::row;
    event.row = std::move(row);
    return event;
}

CloudScanEvent CloudScanEvent::forProgress(CloudScanProgress progress) {
    CloudScanEvent event;
    event.kind = Kind::progress;
    event.progress = std::move(progress);
    return event;
}

CloudScanEvent CloudScanEvent::forReport(CloudScanReport report) {
    CloudScanEvent event;
    event.kind = Kind::final;
    event.report = std::move(report);
    return event;
}

// ---- to_json: nlohmann objects keep their keys sorted, which is the wire order.

void to_json(json& j, const CloudByteMeasure& value) {
    // j is reset to an object so a reused json keeps no earlier keys; bytes appears only when
    // known.
    j = json::object();
    if (value.bytes) j["bytes"] = *value.bytes;
    j["knownSubtotal"] = value.knownSubtotal;
    j["missingCount"] = value.missingCount;
    j["overflowed"] = value.overflowed;
}

void to_json(json& j, const CloudScanByteTotals& value) {
    j = json::object();
    j["logicalBytes"] = value.logicalBytes;
    j["localAllocatedBytes"] = value.localAllocatedBytes;
    j["largeLogicalBytes"] = value.largeLogicalBytes;
    j["largeLocalAllocatedBytes"] = value.largeLocalAllocatedBytes;
}

void to_json(json& j, const CloudScanSyncMetadata& value) {
    j = json::object();
    putOptionalBool(j, "isRegularFile", value.isRegularFile);
    putOptionalBool(j, "isUbiquitous", value.isUbiquitous);
    j["downloadStatus"] = toString(value.downloadStatus);
    putOptionalBool(j, "isUploaded", value.isUploaded);
    putOptionalBool(j, "isUploading", value.isUploading);
    putOptionalBool(j, "isDownloading", value.isDownloading);
    putOptionalBool(j, "hasUnresolvedConflicts", value.hasUnresolvedConflicts);
}

void to_json(json& j, const CloudScanRow& value) {
    j = json::object();
    j["path"] = value.path;
    j["kind"] = toString(value.kind);
    j["totals"] = value.totals;
    j["coverage"] = toString(value.coverage);
    j["scannedEntries"] = value.scannedEntries;
    if (value.sync) j["sync"] = *value.sync;
}

void to_json(json& j, const CloudScanProgress& value) {
    putScanSummary(j, value);
    j["totals"] = value.totals;
}

void to_json(json& j, const CloudScanReport& value) {
    putScanSummary(j, value);
    j["stopReason"] = toString(value.stopReason);
    j["totals"] = value.totals;
}

void to_json(json& j, const CloudScanEvent& value) {
    j = json::object();
    j["version"] = value.version;
    j["kind"] = toString(value.kind);
    if (value.row) j["row"] = *value.row;
    if (value.progress) j["progress"] = *value.progress;
    if (value.report) j["report"] = *value.report;
}

// ---- from_json

void from_json(const json& j, CloudByteMeasure& value) {
    // objectOf only checks the type; its result is unused because j itself is read.
    objectOf(j, "measure");
    // Each from_json fills a local copy and assigns it at the end, so value is unchanged when any
    // key fails.
    CloudByteMeasure out;
    if (const json* bytes = optionalMember(j, "bytes")) out.bytes = int64Value(*bytes, "bytes");
    out.knownSubtotal = int64Value(required(j, "knownSubtotal"), "knownSubtotal");
    out.missingCount = int64Value(required(j, "missingCount"), "missingCount");
    out.overflowed = boolValue(required(j, "overflowed"), "overflowed");
    value = out;
}

void from_json(const json& j, CloudScanByteTotals& value) {
    objectOf(j, "totals");
    CloudScanByteTotals out;
    out.logicalBytes = recordValue<CloudByteMeasure>(j, "logicalBytes");
    out.localAllocatedBytes = recordValue<CloudByteMeasure>(j, "localAllocatedBytes");
    out.largeLogicalBytes = recordValue<CloudByteMeasure>(j, "largeLogicalBytes");
    out.largeLocalAllocatedBytes = recordValue<CloudByteMeasure>(j, "largeLocalAllocatedBytes");
    value = out;
}

void from_json(const json& j, CloudScanSyncMetadata& value) {
    objectOf(j, "sync");
    CloudScanSyncMetadata out;
    out.isRegularFile = optionalBool(j, "isRegularFile");
    out.isUbiquitous = optionalBool(j, "isUbiquitous");
    out.downloadStatus =
        enumValue<CloudScanDownloadStatus>(required(j, "downloadStatus"), "downloadStatus", kDownloadStatusNames);
    out.isUploaded = optionalBool(j, "isUploaded");
    out.isUploading = optionalBool(j, "isUploading");
    out.isDownloading = optionalBool(j, "isDownloading");
    out.hasUnresolvedConflicts = optionalBool(j, "hasUnresolvedConflicts");
    value = out;
}

void from_json(const json& j, CloudScanRow& value) {
    objectOf(j, "row");
    CloudScanRow out;
    out.path = stringValue(required(j, "path"), "path");
    out.kind = enumValue<CloudScanRowKind>(required(j, "kind"), "kind", kRowKindNames);
    out.totals = recordValue<CloudScanByteTotals>(j, "totals");
    out.coverage = enumValue<CloudScanCoverage>(required(j, "coverage"), "coverage", kCoverageNames);
    out.scannedEntries = int64Value(required(j, "scannedEntries"), "scannedEntries");
    // A present sync must be an object; its own from_json reports a non-object under the key
    // "sync".
    if (const json* sync = optionalMember(j, "sync")) {
        CloudScanSyncMetadata metadata;
        from_json(*sync, metadata);
        out.sync = metadata;
    }
    value = std::move(out);
}

void from_json(const json& j, CloudScanProgress& value) {
    objectOf(j, "progress");
    CloudScanProgress out;
    readScanSummary(j, out);
    out.totals = recordValue<CloudScanByteTotals>(j, "totals");
    value = std::move(out);
}

void from_json(const json& j, CloudScanReport& value) {
    objectOf(j, "report");
    CloudScanReport out;
    readScanSummary(j, out);
    out.stopReason = enumValue<CloudScanStopReason>(required(j, "stopReason"), "stopReason", kStopReasonNames);
    out.totals = recordValue<CloudScanByteTotals>(j, "totals");
    value = std::move(out);
}

void from_json(const json& j, CloudScanEvent& value) {
    objectOf(j, "event");
    CloudScanEvent out;
    // The version and kind are read but not checked against currentVersion or the payload, so a
    // line the encoder would refuse can still decode.
    out.version = int64Value(required(j, "version"), "version");
    out.kind = enumValue<CloudScanEvent::Kind>(required(j, "kind"), "kind", kEventKindNames);
    if (const json* row = optionalMember(j, "row")) {
        CloudScanRow decoded;
        from_json(*row, decoded);
        out.row = std::move(decoded);
    }
    if (const json* progress = optionalMember(j, "progress")) {
        CloudScanProgress decoded;
        from_json(*progress, decoded);
        out.progress = std::move(decoded);
    }
    if (const json* report = optionalMember(j, "report")) {
        CloudScanReport decoded;
        from_json(*report, decoded);
        out.report = std::move(decoded);
    }
    value = std::move(out);
}

// ---- Lines

std::string CloudScanWire::encodeLine(const CloudScanEvent& event) {
    // Only what the three factories make is ever written: version 1 and the one payload of the kind.
    const bool agrees = event.version == CloudScanEvent::currentVersion &&
                        event.row.has_value() == (event.kind == CloudScanEvent::Kind::row) &&
                        event.progress.has_value() == (event.kind == CloudScanEvent::Kind::progress) &&
                        event.report.has_value() == (event.kind == CloudScanEvent::Kind::final);
    // A mismatch is refused before any byte is written, such as a row kind carrying a report
    // payload, or any other version.
    if (!agrees) {
        throw CloudScanWireError(CloudScanWireError::Kind::encodingFailed,
                                 "event of kind " + std::string(toString(event.kind)) + " with another payload or version");
    }
    std::string line;
    // A capacity guess for typical lines; longer events still grow the string.
    line.reserve(640);
    try {
        // Compact, UTF-8 as it is, "/" unescaped; text that is not UTF-8 is refused, not mended.
        writeWireEvent(line, event);
    } catch (const json::exception& error) {
        // Only the library's errors are caught here; finiteSeconds already throws a
        // CloudScanWireError, which passes through unchanged.
        throw CloudScanWireError(CloudScanWireError::Kind::encodingFailed, error.what());
    }
    // The limit counts the trailing line feed, so an encoded line of exactly
    // maximumEncodedLineBytes bytes is allowed.
    line.push_back('\n');
    if (line.size() > CloudScanEvent::maximumEncodedLineBytes) {
        throw CloudScanWireError(CloudScanWireError::Kind::lineTooLong,
                                 "encoded event of " + std::to_string(line.size()) + " bytes");
    }
    return line;
}

CloudScanEvent CloudScanWire::decodeLine(std::string_view line) {
    // The line arrives without its line feed, so it must be shorter than the limit: a line encoded
    // at exactly the limit arrives one byte shorter and passes.
    if (line.size() >= CloudScanEvent::maximumEncodedLineBytes) malformed("line", "too long");
    if (line.find('\n') != std::string_view::npos) malformed("line", "holds a line feed");
    // The fast path's event lives only inside this if; a partial fill from a failed attempt is
    // dropped and the library path starts from a fresh event.
    if (CloudScanEvent event; WireLineReader(line).event(event)) return event;
    // Parsing without exceptions yields a discarded value on any syntax error, turned here into a
    // malformedLine error instead of the library's exception.
    json parsed = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) malformed("line", "not JSON");
    CloudScanEvent event;
    // The library's reading accepts forms the fast reader refuses, such as spaces, escapes, other
    // key orders, nulls for optional keys and unknown keys, which from_json ignores.
    from_json(parsed, event);
    return event;
}

}  // namespace corvane
