#pragma once
// Values that many records hold alike (the file they were read from, its category, where it was
// found): copies share one immutable value instead of each holding its own, so a list of tens of
// thousands of records costs a pointer per record for them, not an allocation and a copy. Both
// read as the plain value and compare by value, so records keep their `= default` comparisons.
// Immutable once made: any thread may read and copy them.

#include <compare>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

// A UTF-8 text shared by its copies. Empty text holds no allocation.
class SharedText {
public:
    SharedText() noexcept = default;
    SharedText(std::string text)  // NOLINT(google-explicit-constructor): reads as a string
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    SharedText(std::string_view text) : SharedText(std::string(text)) {}  // NOLINT(google-explicit-constructor)
    SharedText(const char* text) : SharedText(std::string(text)) {}       // NOLINT(google-explicit-constructor)

    const std::string& str() const noexcept { return text_ ? *text_ : emptyText(); }
    operator const std::string&() const noexcept { return str(); }  // NOLINT(google-explicit-constructor)
    operator std::string_view() const noexcept { return str(); }    // NOLINT(google-explicit-constructor)

    bool empty() const noexcept { return str().empty(); }
    std::size_t size() const noexcept { return str().size(); }
    const char* c_str() const noexcept { return str().c_str(); }
    const char* data() const noexcept { return str().data(); }
    std::size_t find(char c, std::size_t from = 0) const noexcept { return str().find(c, from); }
    std::size_t find(std::string_view text, std::size_t from = 0) const noexcept { return str().find(text, from); }
    bool starts_with(std::string_view prefix) const noexcept { return str().starts_with(prefix); }
    bool ends_with(std::string_view suffix) const noexcept { return str().ends_with(suffix); }

    // Whether both share one value (equal then); false says nothing about their texts.
    bool sharesWith(const SharedText& other) const noexcept { return text_ == other.text_; }

    friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
        return a.text_ == b.text_ || a.str() == b.str();
    }
    friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.str() == b; }
    friend bool operator==(const SharedText& a, const std::string& b) noexcept { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) noexcept { return a.str() == b; }
    friend std::strong_ordering operator<=>(const SharedText& a, std::string_view b) noexcept {
        return a.str().compare(b) <=> 0;
    }
    friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) noexcept {
        return a.str().compare(b.str()) <=> 0;
    }
    friend std::string operator+(const SharedText& a, std::string_view b) {
        std::string joined;
        joined.reserve(a.size() + b.size());
        return joined.append(a.str()).append(b);
    }
    friend std::string operator+(std::string_view a, const SharedText& b) {
        std::string joined;
        joined.reserve(a.size() + b.size());
        return joined.append(a).append(b.str());
    }
    friend std::ostream& operator<<(std::ostream& stream, const SharedText& text) { return stream << text.str(); }

private:
    static const std::string& emptyText() noexcept {
        static const std::string empty;
        return empty;
    }

    std::shared_ptr<const std::string> text_;
};

// An optional value shared by its copies: reads like std::optional<T> (tested, dereferenced).
template <class T>
class SharedOptional {
public:
    SharedOptional() noexcept = default;
    SharedOptional(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor)
    SharedOptional(T value)                     // NOLINT(google-explicit-constructor)
        : value_(std::make_shared<const T>(std::move(value))) {}
    SharedOptional(std::optional<T> value)  // NOLINT(google-explicit-constructor)
        : value_(value ? std::make_shared<const T>(std::move(*value)) : nullptr) {}

    bool has_value() const noexcept { return value_ != nullptr; }
    void reset() noexcept { value_.reset(); }
    explicit operator bool() const noexcept { return has_value(); }
    const T& operator*() const noexcept { return *value_; }
    const T* operator->() const noexcept { return value_.get(); }
    std::optional<T> optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }
    operator std::optional<T>() const { return optional(); }  // NOLINT(google-explicit-constructor)

    // Whether both share one value (or both hold none); false says nothing about their values.
    bool sharesWith(const SharedOptional& other) const noexcept { return value_ == other.value_; }

    friend bool operator==(const SharedOptional& a, const SharedOptional& b) {
        if (a.value_ == b.value_) return true;
        return a.value_ && b.value_ && *a.value_ == *b.value_;
    }
    friend bool operator==(const SharedOptional& a, std::nullopt_t) noexcept { return !a.value_; }

private:
    std::shared_ptr<const T> value_;
};

}  // namespace corvane
