#pragma once
// Property lists (XML and binary) through libplist, as an owned value tree.
// Old-style ".strings" text files have their own reader (StringsFile).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Corvane/Shared/Date.h"

namespace corvane {

class PlistValue {
public:
    struct Data {
        std::string bytes;
        bool operator==(const Data&) const = default;
    };
    // A binary list's UID object (marker 0x8): a keyed archive's reference to one of its
    // objects, never a number.
    struct UID {
        std::uint64_t value = 0;
        bool operator==(const UID&) const = default;
    };
    // An integer above the signed 64-bit range (2^63 and more), kept unsigned; every smaller
    // non-negative integer is an std::int64_t.
    struct Unsigned {
        std::uint64_t value = 0;
        bool operator==(const Unsigned&) const = default;
    };
    // A date as the list stores it, seconds since 2001-01-01 UTC, kept whatever the year: a Date
    // holds only about 1678–2262, and lists use 0001-01-01 or 4001-01-01 for "never" or
    // "always", which must be written back as they were read.
    struct DateSeconds {
        double seconds = 0;
        bool operator==(const DateSeconds&) const = default;
    };
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;

    PlistValue() = default;  // null
    PlistValue(bool value) : value_(value) {}
    PlistValue(std::int64_t value) : value_(value) {}
    PlistValue(int value) : value_(static_cast<std::int64_t>(value)) {}
    PlistValue(double value) : value_(value) {}
    PlistValue(std::string value) : value_(std::move(value)) {}
    PlistValue(const char* value) : value_(std::string(value)) {}
    PlistValue(Data value) : value_(std::move(value)) {}
    PlistValue(Unsigned value) : value_(value) {}
    PlistValue(Date value) : value_(DateSeconds{secondsSinceReferenceDate(value)}) {}
    PlistValue(DateSeconds value) : value_(value) {}
    PlistValue(Array value) : value_(std::move(value)) {}
    PlistValue(Dictionary value) : value_(std::move(value)) {}
    PlistValue(UID value) : value_(value) {}

    bool isNull() const noexcept { return std::holds_alternative<std::monostate>(value_); }
    // Typed views: nullptr when the value has another type.
    const bool* boolean() const noexcept { return std::get_if<bool>(&value_); }
    const std::int64_t* integer() const noexcept { return std::get_if<std::int64_t>(&value_); }
    const double* real() const noexcept { return std::get_if<double>(&value_); }
    const std::string* string() const noexcept { return std::get_if<std::string>(&value_); }
    const Data* data() const noexcept { return std::get_if<Data>(&value_); }
    const Unsigned* unsignedInteger() const noexcept { return std::get_if<Unsigned>(&value_); }
    const DateSeconds* dateSeconds() const noexcept { return std::get_if<DateSeconds>(&value_); }
    // The date as a Date, clamped to the years a Date holds; nullopt when this is no date.
    std::optional<Date> date() const noexcept;
    const Array* array() const noexcept { return std::get_if<Array>(&value_); }
    const Dictionary* dictionary() const noexcept { return std::get_if<Dictionary>(&value_); }
    const UID* uid() const noexcept { return std::get_if<UID>(&value_); }

    // Dictionary member, or nullptr when this is no dictionary or the key is absent.
    const PlistValue* find(const std::string& key) const;
    // Convenience: the string member `key`, or nullopt.
    std::optional<std::string> stringForKey(const std::string& key) const;

    bool operator==(const PlistValue&) const = default;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, DateSeconds, Array, Dictionary, UID, Unsigned>
        value_;
};

struct PropertyList {
    // XML or binary property list; nullopt when the bytes are neither. XML is read in UTF-8 (a
    // byte-order mark allowed), in UTF-16 with a byte-order mark, or in ISO-8859-1 when its
    // declaration says so. Dates keep their seconds whatever the year. An integer outside what
    // the format holds (below -2^63 or above 2^64 - 1) makes the list malformed: nullopt, never a
    // number of another sign or size.
    // XML is read by a reader of our own, linear in the list's size; a list outside the plain
    // form it reads goes to libplist while it has at most 20,000 keys, and is refused above that
    // (libplist's time grows with the square of a dictionary's keys).
    static std::optional<PlistValue> parse(std::string_view bytes);
    // XML read by libplist alone, after the same checks: the reading our reader must agree with.
    static std::optional<PlistValue> parseXMLWithLibrary(std::string_view bytes);
    // Reads at most `maximumBytes` (a larger file gives nullopt) and parses it.
    static std::optional<PlistValue> readFile(const std::string& path, std::size_t maximumBytes = 16u << 20);

    // Empty when the value holds a date XML cannot write (a year outside 0000–9999): the binary
    // form holds every date.
    static std::string toXML(const PlistValue& value);
    static std::string toBinary(const PlistValue& value);
    // Writes atomically (temporary file + rename); false, writing nothing, where toXML is empty.
    static bool writeFile(const std::string& path, const PlistValue& value, bool binary = false);
};

}  // namespace corvane
