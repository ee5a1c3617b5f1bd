#pragma once
// A user text kept as its catalogue keys and its values rather than as a finished sentence, so
// that it reads right in whatever language it is shown later (a stored record opened after the
// language changed): counts and byte sizes are formatted, and plural forms chosen, only when the
// text is rendered. A text is one or more pieces joined by " · " (or put on a line of their own);
// each piece is a key with {0} … placeholders and the values that fill them. Any thread.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

struct LocalizedValue {
    enum class Kind {
        count,  // an integer, grouped in the language
        bytes,  // a byte count (ByteText)
        text,   // shown as it is: a name, a path
        key,    // a catalogue key, looked up
        error,  // an error (domain, code, description), told by AppErrorText in the rendering's language
        list,   // values shown one after the other, separated by ", " (the names of the parts not read)
    };
    Kind kind = Kind::text;
    std::int64_t number = 0;  // count, bytes; an error's code
    std::string text;         // text, key; an error's description
    std::string domain;       // an error's domain
    std::vector<LocalizedValue> items;  // a list's values

    static LocalizedValue count(std::int64_t value) { return {Kind::count, value, {}}; }
    static LocalizedValue bytes(std::int64_t value) { return {Kind::bytes, value, {}}; }
    static LocalizedValue verbatim(std::string value) { return {Kind::text, 0, std::move(value)}; }
    static LocalizedValue key(std::string value) { return {Kind::key, 0, std::move(value)}; }
    // An error as plain data. AppErrorText::value(error) makes one from any error (it keeps what
    // the error's dynamic type says); this takes the three fields as they are.
    static LocalizedValue error(std::string domain, std::int64_t code, std::string description) {
        return {Kind::error, code, std::move(description), std::move(domain)};
    }

    // Keys are kept as keys inside a list too, so the list reads in the rendering's language.
    static LocalizedValue list(std::vector<LocalizedValue> values) {
        LocalizedValue value{Kind::list, 0, {}, {}};
        value.items = std::move(values);
        return value;
    }

    bool operator==(const LocalizedValue&) const = default;
};

struct LocalizedText {
    struct Piece {
        std::string key;
        std::vector<LocalizedValue> values;
        bool onNewLine = false;  // joined to the piece before by a line break, not " · "
        bool operator==(const Piece&) const = default;
    };
    std::vector<Piece> pieces;

    // One piece.
    static LocalizedText of(std::string key, std::vector<LocalizedValue> values = {});
    // A name or path, shown as it is.
    static LocalizedText verbatim(std::string text);
    // This text followed by `next`'s pieces, joined by " · ".
    LocalizedText then(const LocalizedText& next) const;
    // This text followed by `next` on a line of its own (when this text is not empty).
    LocalizedText thenLine(const LocalizedText& next) const;
    bool empty() const { return pieces.empty(); }

    // The text in `language` ("it", "en"): each key looked up there, its values formatted there.
    std::string render(const std::string& language) const;
    // In L10n::language().
    std::string render() const;

    bool operator==(const LocalizedText&) const = default;
};

// The words of an error value in a language. The error texts (AppErrorText, built above this
// library) install theirs in every program linked with them, before main; without them an error
// value reads as its description. Any thread.
using LocalizedErrorWords = std::string (*)(const LocalizedValue& error, const std::string& language);
void installLocalizedErrorWords(LocalizedErrorWords words) noexcept;

// {"pieces": [{"key": text, "values": [value, …], "newLine": true when on a line of its own}]},
// a value being {"count": n} | {"bytes": n}
//   | {"text": s} | {"key": s} | {"error": {"domain": s, "code": n, "description": s}} | {"list": [value, …]}
// A reader that knows no "list" refuses the whole text (an activity record then shows its stored
// Italian detail); texts without lists are written as before. A reader that knows no "newLine"
// joins that piece by " · ".
void to_json(nlohmann::json& json, const LocalizedText& text);
// Throws std::invalid_argument for anything else.
void from_json(const nlohmann::json& json, LocalizedText& text);

}  // namespace corvane
