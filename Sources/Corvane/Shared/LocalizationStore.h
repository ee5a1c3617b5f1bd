#pragma once
// One language's catalogue: exact translations keyed by the Italian text, and the patterns that
// translate texts with values already filled in. Internal to the localisation code (L10n owns
// one store per language); exposed for tests and benchmarks. Immutable after construction, so
// any thread may call localized() at any time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unicode/regex.h>

namespace corvane {

class LocalizationStore {
public:
    // A pattern's regular expression, compiled the first time a key passes its literal checks:
    // most patterns never meet one, and compiling them all made the first lookup of every launch
    // slow. Shared by copies of the pattern; any thread.
    struct LazyExpression;

    struct Pattern {
        // Anchored, dot-matches-all expression with one lazy group per placeholder; null when it
        // does not compile (escaping makes every literal plain, so in practice it always does).
        const icu::RegexPattern* expression() const;
        std::shared_ptr<LazyExpression> lazyExpression;
        std::string localizedTemplate;
        // N of each placeholder of the source, in order; group i+1 belongs to entry i.
        std::vector<std::int64_t> placeholderIndices;
        // Grapheme clusters of the source without its placeholders.
        std::size_t literalLength = 0;
        // The source's literal pieces around the placeholders (placeholders + 1 entries). A key
        // matches the expression exactly when it starts with the first, ends with the last
        // and holds the others in order between them, so this rules keys out without the
        // regular-expression engine.
        std::vector<std::string> literals;

        bool couldMatch(std::string_view key) const noexcept;
    };

    // Pattern recursion: depths 0 … maximumPatternDepth try patterns, deeper only exact lookups.
    static constexpr int maximumPatternDepth = 4;
    // A pattern's argument list never grows past this; placeholders with a larger index are
    // left unfilled rather than sizing an allocation from the pattern file.
    static constexpr std::size_t maximumArgumentCount = 64;
    // Keys longer than this (UTF-8 bytes) get the exact lookup only, which bounds the work of
    // the lazy groups over very long texts.
    static constexpr std::size_t maximumPatternKeyBytes = 16 * 1024;

    // Reads "<bundlePath>/<language>.lproj/Localizable.strings" and
    // "<bundlePath>/LocalizationPatterns.json"; missing or malformed files give empty tables.
    LocalizationStore(const std::string& language, const std::string& bundlePath,
                      const std::optional<std::string>& developmentLocalization);
    // From memory: the same construction rules over given tables; `language` chooses the plural
    // rules of the templates' plural blocks (L10n::resolvePlurals).
    LocalizationStore(bool isSourceLanguage, std::unordered_map<std::string, std::string> translations,
                      const std::vector<std::string>& patternSources, std::string language = "it");

    // The key in this store's language; depth counts pattern levels already entered. A pattern's
    // template has its plural blocks resolved for the captured values.
    std::string localized(std::string_view key, int depth = 0) const;

    // Nothing for a source without placeholders or with an index that is no 64-bit integer.
    static std::optional<Pattern> makePattern(std::string_view source, std::string_view localized);

    bool isSourceLanguage() const noexcept { return isSourceLanguage_; }
    const std::vector<Pattern>& patterns() const noexcept { return patterns_; }
    std::size_t translationCount() const noexcept { return translations_.size(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    using Table = std::unordered_map<std::string, std::string, Hash, std::equal_to<>>;

    // A compact first look at each pattern (same order as patterns_): the key's length, first
    // and last byte; scanning these contiguous records keeps a miss cheap.
    struct QuickCheck {
        std::uint32_t minimumBytes = 0;
        std::int16_t firstByte = -1;  // -1: any
        std::int16_t lastByte = -1;   // -1: any
    };

    void buildPatterns(const std::vector<std::string>& sources);

    Table translations_;
    std::vector<Pattern> patterns_;
    std::vector<QuickCheck> quickChecks_;
    // For each possible last byte of a key, the patterns (indices, in order) that may end with
    // it: those whose source ends with that byte or with a placeholder.
    std::vector<std::vector<std::uint32_t>> byLastByte_;
    bool isSourceLanguage_ = false;
    std::string language_;
};

}  // namespace corvane
