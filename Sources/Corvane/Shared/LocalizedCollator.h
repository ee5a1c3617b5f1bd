#pragma once
// Orders names that the user sees the way the user's language sorts them (ICU collation), in the
// two flavours the Mac offers: case-insensitive ("Zeta" after "alpha", "abc" equal to "ABC",
// accents still count) and standard (the same, with runs of digits compared by their value, so
// "Foto 9" comes before "Foto 10").
//
// Thread-safe: `forLanguage` hands out a collator owned by the calling thread, made on its first
// use there and kept for the life of the thread. Use it only on the thread that asked for it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class LocalizedCollator {
public:
    enum class Kind { caseInsensitive, standard };

    // `language` is a language code as L10n gives it ("it", "en", "pt-BR", "pt_BR"); a code that
    // ICU does not know sorts in the root (language-neutral) order.
    static const LocalizedCollator& forLanguage(const std::string& language, Kind kind);
    // The collator of L10n::language().
    static const LocalizedCollator& current(Kind kind);

    // Negative, zero or positive as `a` sorts before, together with or after `b`.
    // Malformed UTF-8 sorts as U+FFFD.
    int compare(std::string_view a, std::string_view b) const;
    bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

    // A byte string whose plain order (std::string's `<`) is this collator's order: two keys are
    // equal exactly when `compare` says the texts are equal. Sorting many texts by their keys is
    // much cheaper than comparing them pairwise.
    std::string sortKey(std::string_view text) const;
    // Appends the sort key of `text` to `out` (for packing many keys into one buffer).
    void appendSortKey(std::string_view text, std::string& out) const;

    // The order of many texts at once: much cheaper than sorting them with `compare` when most
    // are ASCII. `order` lists the indices of the texts sorted by `compare`, texts it holds equal
    // in plain byte order. `classes[i]` is the number of distinct places before text i, so it is
    // equal exactly for texts that `compare` holds equal.
    struct Ranking {
        std::vector<std::uint32_t> order;
        std::vector<std::uint32_t> classes;
    };
    Ranking rank(std::span<const std::string_view> texts) const;

    // Whether ASCII texts are compared without ICU (an implementation detail, for tests).
    bool hasAsciiShortcut() const;

    ~LocalizedCollator();
    LocalizedCollator(const LocalizedCollator&) = delete;
    LocalizedCollator& operator=(const LocalizedCollator&) = delete;

private:
    LocalizedCollator(const std::string& language, Kind kind);

    struct Impl;
    const Impl* impl() const;  // null when ICU could not open a collator: plain byte order

    std::string language_;
    Kind kind_;
    mutable bool opened_ = false;
    mutable std::unique_ptr<Impl> impl_;
};

}  // namespace corvane
