// One language's catalogue. Data flow: the strings file gives the exact table; the pattern file
// gives Italian sources with placeholders, each turned into an anchored expression with one lazy
// group per placeholder and a template (the source's translation). A lookup tries the exact
// table first (never for the source language, never an empty translation), then the patterns,
// longest literal first; captured values are localised in turn, at most five pattern levels
// deep. Invariants: built once, never changed; the regular-expression engine runs only on keys
// that the literal check says do match, so a miss costs a few string comparisons per pattern.
#include "Corvane/Shared/LocalizationStore.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/RegularFile.h"
#include "Corvane/Shared/StringsFile.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

// Upper bound of regular-expression work per match attempt (ICU steps, roughly milliseconds);
// a match that runs out counts as no match.
constexpr std::int32_t kMatchTimeLimit = 200;
constexpr std::size_t kMaximumPatternFileBytes = 16u << 20;

// The next placeholder "{digits}" at or after `from` (digits: any decimal digits, as \d), as
// the span of the whole placeholder and of its digits; nothing when there is none.
struct PlaceholderSpan {
    int32_t start, end, digitsStart, digitsEnd;
};
std::optional<PlaceholderSpan> nextPlaceholder(const icu::UnicodeString& text, int32_t from) {
    for (int32_t i = text.indexOf(u'{', from); i >= 0; i = text.indexOf(u'{', i + 1)) {
        int32_t j = i + 1;
        while (j < text.length() && u_isdigit(text.char32At(j))) j = text.moveIndex32(j, 1);
        if (j > i + 1 && j < text.length() && text.charAt(j) == u'}') return PlaceholderSpan{i, j + 1, i + 1, j};
    }
    return std::nullopt;
}

std::string storeUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Appends `literal` so that it matches itself: every ASCII character that is neither a letter
// nor a digit gets a backslash; spaces and controls are literal already.
void appendEscaped(icu::UnicodeString& expression, const icu::UnicodeString& literal) {
    for (int32_t i = 0; i < literal.length(); ++i) {
        const char16_t c = literal.charAt(i);
        const bool punctuation = c >= 0x21 && c <= 0x7E && !(c >= u'0' && c <= u'9') &&
                                 !(c >= u'a' && c <= u'z') && !(c >= u'A' && c <= u'Z');
        if (punctuation) expression.append(u'\\');
        expression.append(c);
    }
}

// Base-10 digits (ASCII only) as a signed 64-bit value; nothing on overflow or other digits.
std::optional<std::int64_t> parseIndex(const icu::UnicodeString& digits) {
    if (digits.isEmpty()) return std::nullopt;
    std::int64_t value = 0;
    for (int32_t i = 0; i < digits.length(); ++i) {
        const char16_t c = digits.charAt(i);
        if (c < u'0' || c > u'9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - u'0', &value)) {
            return std::nullopt;
        }
    }
    return value;
}

std::size_t graphemeCount(const icu::UnicodeString& text) {
    if (text.isEmpty()) return 0;
    // One iterator per thread: making one loads the break rules, which every pattern of a
    // catalogue would otherwise pay again.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    if (!iterator) return static_cast<std::size_t>(text.countChar32());
    iterator->setText(text);
    std::size_t count = 0;
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

std::optional<std::string> readBoundedFile(const std::string& path, std::size_t maximumBytes) {
    const int fd = openRegularFile(path.c_str(), O_RDONLY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[64 * 1024];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            if (n < 0) return std::nullopt;
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > maximumBytes) {
            ::close(fd);
            return std::nullopt;
        }
    }
}

std::vector<std::string> readPatternSources(const std::string& path) {
    const auto bytes = readBoundedFile(path, kMaximumPatternFileBytes);
    if (!bytes) return {};
    const auto json = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    if (!json.is_array()) return {};
    std::vector<std::string> sources;
    sources.reserve(json.size());
    for (const auto& element : json) {
        if (!element.is_string()) return {};  // not an array of strings: no patterns at all
        sources.push_back(element.get<std::string>());
    }
    return sources;
}

}  // namespace

bool LocalizationStore::Pattern::couldMatch(std::string_view key) const noexcept {
    if (literals.size() < 2) return true;
    const std::string& prefix = literals.front();
    const std::string& suffix = literals.back();
    if (key.size() < prefix.size() + suffix.size()) return false;
    if (!key.starts_with(prefix) || !key.ends_with(suffix)) return false;
    std::size_t cursor = prefix.size();
    const std::size_t end = key.size() - suffix.size();
    for (std::size_t i = 1; i + 1 < literals.size(); ++i) {
        const std::string& middle = literals[i];
        if (middle.empty()) continue;
        const auto found = key.find(middle, cursor);
        if (found == std::string_view::npos || found + middle.size() > end) return false;
        cursor = found + middle.size();
    }
    return true;
}

LocalizationStore::LocalizationStore(const std::string& language, const std::string& bundlePath,
                                     const std::optional<std::string>& developmentLocalization)
    : isSourceLanguage_(developmentLocalization.has_value() && *developmentLocalization == language), language_(language) {
    try {
        for (auto& [key, value] : StringsFile::readFile(bundlePath + "/" + language + ".lproj/Localizable.strings")) {
            translations_.emplace(key, std::move(value));
        }
    } catch (const Error&) {
        translations_.clear();  // missing or malformed: no exact translations
    }
    buildPatterns(readPatternSources(bundlePath + "/LocalizationPatterns.json"));
}

LocalizationStore::LocalizationStore(bool isSourceLanguage, std::unordered_map<std::string, std::string> translations,
                                     const std::vector<std::string>& patternSources, std::string language)
    : isSourceLanguage_(isSourceLanguage), language_(std::move(language)) {
    for (auto& [key, value] : translations) translations_.emplace(key, std::move(value));
    buildPatterns(patternSources);
}

void LocalizationStore::buildPatterns(const std::vector<std::string>& sources) {
    for (const std::string& source : sources) {
        const auto found = translations_.find(source);
        const std::string_view localizedText = found != translations_.end() ? std::string_view(found->second)
                                                                             : std::string_view(source);
        if (auto pattern = makePattern(source, localizedText)) patterns_.push_back(std::move(*pattern));
    }
    std::stable_sort(patterns_.begin(), patterns_.end(),
                     [](const Pattern& a, const Pattern& b) { return a.literalLength > b.literalLength; });
    quickChecks_.reserve(patterns_.size());
    for (const Pattern& pattern : patterns_) {
        QuickCheck check;
        std::size_t bytes = 0;
        for (const std::string& literal : pattern.literals) bytes += literal.size();
        check.minimumBytes = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, UINT32_MAX));
        const std::string& prefix = pattern.literals.front();
        const std::string& suffix = pattern.literals.back();
        if (!prefix.empty()) check.firstByte = static_cast<unsigned char>(prefix.front());
        if (!suffix.empty()) check.lastByte = static_cast<unsigned char>(suffix.back());
        quickChecks_.push_back(check);
    }
    byLastByte_.assign(256, {});
    for (std::uint32_t p = 0; p < quickChecks_.size(); ++p) {
        const int last = quickChecks_[p].lastByte;
        for (int byte = 0; byte < 256; ++byte) {
            if (last < 0 || last == byte) byLastByte_[static_cast<std::size_t>(byte)].push_back(p);
        }
    }
}

struct LocalizationStore::LazyExpression {
    icu::UnicodeString source;
    std::once_flag once;
    std::unique_ptr<const icu::RegexPattern> compiled;
};

const icu::RegexPattern* LocalizationStore::Pattern::expression() const {
    if (!lazyExpression) return nullptr;
    LazyExpression& lazy = *lazyExpression;
    std::call_once(lazy.once, [&lazy] {
        UParseError parseError{};
        UErrorCode status = U_ZERO_ERROR;
        lazy.compiled.reset(icu::RegexPattern::compile(lazy.source, UREGEX_DOTALL, parseError, status));
        if (U_FAILURE(status)) lazy.compiled.reset();
    });
    return lazy.compiled.get();
}

std::optional<LocalizationStore::Pattern> LocalizationStore::makePattern(std::string_view source,
                                                                         std::string_view localized) {
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), static_cast<int32_t>(source.size())));
    Pattern pattern;
    icu::UnicodeString expression(u"^");
    icu::UnicodeString literalText;
    int32_t cursor = 0;
    for (auto span = nextPlaceholder(text, 0); span; span = nextPlaceholder(text, span->end)) {
        const int32_t start = span->start;
        const int32_t end = span->end;
        const auto index = parseIndex(text.tempSubStringBetween(span->digitsStart, span->digitsEnd));
        if (!index) return std::nullopt;
        const icu::UnicodeString literal = text.tempSubStringBetween(cursor, start);
        appendEscaped(expression, literal);
        expression.append(u"(.*?)");
        pattern.placeholderIndices.push_back(*index);
        pattern.literals.push_back(storeUTF8(literal));
        literalText.append(literal);
        cursor = end;
    }
    if (pattern.placeholderIndices.empty()) return std::nullopt;
    const icu::UnicodeString rest = text.tempSubString(cursor);
    appendEscaped(expression, rest);
    expression.append(u'$');
    pattern.literals.push_back(storeUTF8(rest));
    literalText.append(rest);

    pattern.lazyExpression = std::make_shared<LazyExpression>();
    pattern.lazyExpression->source = std::move(expression);
    pattern.literalLength = graphemeCount(literalText);
    pattern.localizedTemplate = std::string(localized);
    return pattern;
}

std::string LocalizationStore::localized(std::string_view key, int depth) const {
    if (!isSourceLanguage_) {
        const auto found = translations_.find(key);
        if (found != translations_.end() && !found->second.empty()) return found->second;
    }
    if (depth > maximumPatternDepth || patterns_.empty() || key.size() > maximumPatternKeyBytes) {
        return std::string(key);
    }
    // The literal check works on UTF-8 bytes: an ill-formed key is checked in the form the
    // engine sees, its bad bytes replaced by U+FFFD.
    std::optional<icu::UnicodeString> input;
    std::string repaired;
    std::string_view checked = key;
    if (!isValidUTF8(key)) {
        input = icu::UnicodeString::fromUTF8(icu::StringPiece(key.data(), static_cast<int32_t>(key.size())));
        repaired = storeUTF8(*input);
        checked = repaired;
    }
    // An empty key can only match patterns made of placeholders, which every bucket holds.
    const auto last = checked.empty() ? 0 : static_cast<unsigned char>(checked.back());
    const int first = checked.empty() ? -2 : static_cast<unsigned char>(checked.front());
    for (const std::uint32_t p : byLastByte_[last]) {
        const QuickCheck& quick = quickChecks_[p];
        if (checked.size() < quick.minimumBytes || (quick.firstByte >= 0 && quick.firstByte != first)) continue;
        const Pattern& pattern = patterns_[p];
        if (!pattern.couldMatch(checked)) continue;
        if (!input) input = icu::UnicodeString::fromUTF8(icu::StringPiece(key.data(), static_cast<int32_t>(key.size())));
        const icu::RegexPattern* expression = pattern.expression();
        if (expression == nullptr) continue;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(expression->matcher(*input, status));
        if (U_FAILURE(status) || !matcher) continue;
        matcher->setTimeLimit(kMatchTimeLimit, status);
        // Whole-key match: a key with a trailing line feed is not matched by dropping it.
        const bool matched = matcher->matches(status);
        if (U_FAILURE(status) || !matched) continue;

        const std::int64_t largest =
            *std::max_element(pattern.placeholderIndices.begin(), pattern.placeholderIndices.end());
        const std::size_t count =
            std::min<std::size_t>(static_cast<std::size_t>(largest) + 1, maximumArgumentCount);
        std::vector<std::string> arguments(count);
        for (std::size_t i = 0; i < pattern.placeholderIndices.size(); ++i) {
            const auto index = static_cast<std::size_t>(pattern.placeholderIndices[i]);
            if (index >= count) continue;  // beyond the cap: the placeholder stays unfilled
            UErrorCode groupStatus = U_ZERO_ERROR;
            const auto group = static_cast<int32_t>(i + 1);
            if (matcher->start(group, groupStatus) < 0 || U_FAILURE(groupStatus)) continue;
            const icu::UnicodeString captured = matcher->group(group, groupStatus);
            if (U_FAILURE(groupStatus)) continue;
            arguments[index] = captured == *input ? storeUTF8(captured) : localized(storeUTF8(captured), depth + 1);
        }
        return L10n::interpolate(L10n::resolvePlurals(pattern.localizedTemplate, arguments, language_), arguments);
    }
    return std::string(key);
}

}  // namespace corvane
