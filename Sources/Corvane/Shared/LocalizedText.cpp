/*
 * Turns a stored, language-independent message into text for one language, and converts it to and
 * from JSON. A LocalizedText is a list of pieces, each a key with typed values. Rendering formats
 * every value by its kind: counts are grouped, bytes go through ByteText, keys are translated,
 * errors use the installed hook, and lists are joined recursively. It then translates the key,
 * resolves its plural blocks against those argument texts and fills in the placeholders. Reading
 * JSON checks every member and throws std::invalid_argument on the first mismatch.
 */
#include "Corvane/Shared/LocalizedText.h"

#include <atomic>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

using nlohmann::json;

namespace {

// Goes between pieces that are not marked to start on a new line.
constexpr const char* kSeparator = " · ";
constexpr const char* kListSeparator = ", ";
// Lists inside lists are refused past this depth: a stored text is outside input.
constexpr int kDeepestList = 4;

// Null until installLocalizedErrorWords runs. The release store pairs with the acquire load in
// errorText, so a reader that sees the function also sees what was set up before it was stored.
std::atomic<LocalizedErrorWords> errorWords{nullptr};

// Without a hook, the fallback is the description, or the domain and number when the description
// is empty: domain "net", number 5 and empty text give "net 5".
std::string errorText(const LocalizedValue& value, const std::string& language) {
    if (const LocalizedErrorWords words = errorWords.load(std::memory_order_acquire)) return words(value, language);
    return value.text.empty() ? value.domain + " " + std::to_string(value.number) : value.text;
}

// A key value is translated on its own, without arguments. List items are formatted one by one and
// joined with ", ", so a nested list is flattened into the same run. Count 3 followed by text "x"
// gives "3, x", and an empty list gives "".
std::string valueText(const LocalizedValue& value, const std::string& language) {
    switch (value.kind) {
        case LocalizedValue::Kind::count: return L10n::groupedInteger(value.number, language);
        case LocalizedValue::Kind::bytes: return ByteText::format(value.number, language);
        case LocalizedValue::Kind::key: return L10n::tr(value.text, language);
        case LocalizedValue::Kind::error: return errorText(value, language);
        case LocalizedValue::Kind::list: {
            std::string joined;
            for (const LocalizedValue& item : value.items) {
                if (!joined.empty()) joined += kListSeparator;
                joined += valueText(item, language);
            }
            return joined;
        }
        case LocalizedValue::Kind::text: break;
    }
    return value.text;
}

// These names are the single member name of each value in JSON, so changing one breaks reading
// texts that were already stored.
const char* kindName(LocalizedValue::Kind kind) {
    switch (kind) {
        case LocalizedValue::Kind::count: return "count";
        case LocalizedValue::Kind::bytes: return "bytes";
        case LocalizedValue::Kind::key: return "key";
        case LocalizedValue::Kind::error: return "error";
        case LocalizedValue::Kind::list: return "list";
        case LocalizedValue::Kind::text: break;
    }
    return "text";
}

[[noreturn]] void fail(const std::string& problem) { throw std::invalid_argument("localized text: " + problem); }

// depth counts the lists around this value. A list is refused once depth reaches kDeepestList, so
// at most four lists can nest. The outermost is read at depth 0 and its items at depth 1.
LocalizedValue valueFromJSON(const json& j, int depth = 0) {
    if (!j.is_object() || j.size() != 1) fail("a value is not an object of one member");
    const auto first = j.begin();
    const std::string& name = first.key();
    const json& member = first.value();
    for (const auto kind : {LocalizedValue::Kind::count, LocalizedValue::Kind::bytes}) {
        if (name != kindName(kind)) continue;
        if (!member.is_number_integer()) fail("a number value is not an integer");
        // A list's items are left empty.
        return {kind, member.get<std::int64_t>(), {}};
    }
    for (const auto kind : {LocalizedValue::Kind::text, LocalizedValue::Kind::key}) {
        if (name != kindName(kind)) continue;
        if (!member.is_string()) fail("a text value is not a string");
        return {kind, 0, member.get<std::string>()};
    }
    if (name == kindName(LocalizedValue::Kind::error)) {
        if (!member.is_object()) fail("an error value is not an object");
        const auto domain = member.find("domain");
        const auto code = member.find("code");
        const auto description = member.find("description");
        if (domain == member.end() || !domain->is_string() || code == member.end() || !code->is_number_integer() ||
            description == member.end() || !description->is_string()) {
            fail("an error value lacks its domain, code or description");
        }
        // The description becomes the value's text and the code its number, which is the layout
        // valueToJSON writes back.
        return LocalizedValue::error(domain->get<std::string>(), code->get<std::int64_t>(),
                                     description->get<std::string>());
    }
    if (name == kindName(LocalizedValue::Kind::list)) {
        if (!member.is_array()) fail("a list value is not an array");
        if (depth >= kDeepestList) fail("lists nested too deep");
        std::vector<LocalizedValue> items;
        for (const auto& item : member) items.push_back(valueFromJSON(item, depth + 1));
        return LocalizedValue::list(std::move(items));
    }
    // fail never returns, so control never reaches the end of the function.
    fail("unknown value kind");
}

}  // namespace

void installLocalizedErrorWords(LocalizedErrorWords words) noexcept {
    errorWords.store(words, std::memory_order_release);
}

LocalizedText LocalizedText::of(std::string key, std::vector<LocalizedValue> values) {
    return LocalizedText{{Piece{std::move(key), std::move(values)}}};
}

LocalizedText LocalizedText::verbatim(std::string text) {
    // The caller's text travels as a verbatim value for placeholder {0}.
    return of("{0}", {LocalizedValue::verbatim(std::move(text))});
}

LocalizedText LocalizedText::then(const LocalizedText& next) const {
    LocalizedText joined = *this;
    joined.pieces.insert(joined.pieces.end(), next.pieces.begin(), next.pieces.end());
    return joined;
}

// Only the first piece of next is marked to start on a new line, and only when this text already
// has pieces. The later pieces of next keep their own flags.
LocalizedText LocalizedText::thenLine(const LocalizedText& next) const {
    LocalizedText joined = *this;
    for (std::size_t i = 0; i < next.pieces.size(); ++i) {
        joined.pieces.push_back(next.pieces[i]);
        if (i == 0 && !empty()) joined.pieces.back().onNewLine = true;
    }
    return joined;
}

// Arguments are rendered first because resolvePlurals picks plural forms from their texts before
// interpolate places them. A separator is added only once something has been rendered, so a first
// piece that renders empty leaves the next piece without a leading separator or line break.
std::string LocalizedText::render(const std::string& language) const {
    std::string rendered;
    for (const Piece& piece : pieces) {
        std::vector<std::string> arguments;
        arguments.reserve(piece.values.size());
        for (const auto& value : piece.values) arguments.push_back(valueText(value, language));
        if (!rendered.empty()) rendered += piece.onNewLine ? "\n" : kSeparator;
        rendered += L10n::interpolate(L10n::resolvePlurals(L10n::tr(piece.key, language), arguments, language), arguments);
    }
    return rendered;
}

std::string LocalizedText::render() const { return render(L10n::language()); }

namespace {

json valueToJSON(const LocalizedValue& value) {
    json member = json::object();
    // Counts and bytes are stored as JSON integers. Text and key values fall through to the last
    // branch and are stored as strings.
    if (value.kind == LocalizedValue::Kind::count || value.kind == LocalizedValue::Kind::bytes) {
        member[kindName(value.kind)] = value.number;
    } else if (value.kind == LocalizedValue::Kind::error) {
        member[kindName(value.kind)] = json{{"domain", value.domain}, {"code", value.number}, {"description", value.text}};
    } else if (value.kind == LocalizedValue::Kind::list) {
        json items = json::array();
        for (const auto& item : value.items) items.push_back(valueToJSON(item));
        member[kindName(value.kind)] = std::move(items);
    } else {
        member[kindName(value.kind)] = value.text;
    }
    return member;
}

}  // namespace

void to_json(json& j, const LocalizedText& text) {
    json pieces = json::array();
    for (const auto& piece : text.pieces) {
        json values = json::array();
        for (const auto& value : piece.values) values.push_back(valueToJSON(value));
        json written{{"key", piece.key}, {"values", std::move(values)}};
        // newLine is written only when true. When it is absent, from_json leaves the piece's own
        // default.
        if (piece.onNewLine) written["newLine"] = true;
        pieces.push_back(std::move(written));
    }
    j = json{{"pieces", std::move(pieces)}};
}

// Pieces are collected in a local and assigned only at the end, so a throw part-way through leaves
// text as it was.
void from_json(const json& j, LocalizedText& text) {
    if (!j.is_object()) fail("not an object");
    const auto pieces = j.find("pieces");
    if (pieces == j.end() || !pieces->is_array()) fail("no pieces");
    LocalizedText out;
    for (const auto& piece : *pieces) {
        if (!piece.is_object()) fail("a piece is not an object");
        const auto key = piece.find("key");
        const auto values = piece.find("values");
        if (key == piece.end() || !key->is_string()) fail("a piece has no key");
        if (values == piece.end() || !values->is_array()) fail("a piece has no values");
        LocalizedText::Piece read{key->get<std::string>(), {}};
        for (const auto& value : *values) read.values.push_back(valueFromJSON(value));
        if (const auto newLine = piece.find("newLine"); newLine != piece.end()) {
            if (!newLine->is_boolean()) fail("a piece's line break is not a boolean");
            read.onNewLine = newLine->get<bool>();
        }
        out.pieces.push_back(std::move(read));
    }
    text = std::move(out);
}

}  // namespace corvane
