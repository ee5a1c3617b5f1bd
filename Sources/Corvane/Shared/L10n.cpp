// Localisation entry points. Data flow: the resource bundle (AppBundle) gives its localisations
// and the app's Info.plist its development localisation ("bundle facts", read once); the
// catalogue table holds one LocalizationStore per localisation, built once on first use under a
// lock and then shared read-only through an atomic pointer. The language is worked out on every
// call from the preferred-language list, which the app may override. Numbers, dates and times
// come from ICU, with one formatter per language and thread.
#include "Corvane/Shared/L10n.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>
#include <unicode/plurrule.h>
#include <unicode/smpdtfmt.h>

#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/HostWording.h"
#include "Corvane/Shared/LocalizationReadAhead.h"
#include "Corvane/Shared/LocalizationStore.h"
#include "Corvane/Shared/PropertyList.h"

namespace corvane {

namespace {

// Used when Info.plist is missing or cannot be read. An Info.plist whose CFBundleDevelopmentRegion
// is empty gives no development localization instead.
constexpr const char* kBuiltInDevelopmentLocalization = "it";
// Per-thread formatter caches are cleared when they hold this many languages.
constexpr std::size_t kMaximumCachedFormatters = 32;

// Built once by bundleFacts() and then shared without changes. An empty path means there is no
// resource bundle, and then there are no localizations either.
struct BundleFacts {
    std::string path;
    std::vector<std::string> localizations;  // sorted, without "Base"
    std::optional<std::string> development;
};

// One language's store, read the first time that language is looked up: an Italian window never
// pays for reading the English catalogue and its patterns at start-up.
struct LazyStore {
    // The exact name of the .lproj directory, which is also the key in Catalogs::stores.
    std::string language;
    std::shared_ptr<const BundleFacts> facts;
    std::once_flag once;
    // Stays empty until get() runs for the first time.
    std::unique_ptr<const LocalizationStore> store;

    // With call_once, concurrent first callers wait while one of them builds the store. If the
    // constructor throws, the flag stays unset and the next call tries again. The reference stays
    // valid for as long as the Catalogs that owns this LazyStore is held.
    const LocalizationStore& get() {
        std::call_once(once, [this] { store = std::make_unique<LocalizationStore>(language, facts->path, facts->development); });
        return *store;
    }
};

// Never changed after it is published, so lookups run without a lock.
struct Catalogs {
    std::unordered_map<std::string, std::unique_ptr<LazyStore>> stores;
};

// Facts and catalogs are published with double-checked locking: a lock-free acquire load first,
// and the mutex only on the first build. The language override has its own mutex, because it
// changes at any time.
struct State {
    std::mutex factsMutex;
    std::atomic<std::shared_ptr<const BundleFacts>> facts;
    std::mutex catalogsMutex;
    std::atomic<std::shared_ptr<const Catalogs>> catalogs;
    std::mutex overrideMutex;
    std::optional<std::vector<std::string>> preferredOverride;
};

// A function-local static, constructed on the first call in a thread-safe way.
State& state() {
    static State instance;
    return instance;
}

bool isLocalizationDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// For example, entries en.lproj, it.lproj, Base.lproj, and a plain file named x.lproj give ["en",
// "it"]. An entry named exactly ".lproj" is skipped by the size check.
std::vector<std::string> readLocalizations(const std::string& bundlePath) {
    std::vector<std::string> names;
    if (bundlePath.empty()) return names;
    DIR* directory = ::opendir(bundlePath.c_str());
    if (directory == nullptr) return names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        constexpr std::string_view suffix = ".lproj";
        if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
        const std::string language = name.substr(0, name.size() - suffix.size());
        // stat follows symbolic links, so a link to a directory also counts as a localization.
        if (language == "Base" || !isLocalizationDirectory(bundlePath + "/" + name)) continue;
        names.push_back(language);
    }
    ::closedir(directory);
    // Sorting makes the list the same on every run, whatever order readdir returns entries in.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<std::string> readDevelopmentLocalization() {
    const auto infoPlist = AppBundle::infoPlistPath();
    struct stat st {};
    // A missing Info.plist is treated the same way as an unreadable one: the built-in Italian.
    if (!infoPlist || ::stat(infoPlist->c_str(), &st) != 0) return kBuiltInDevelopmentLocalization;
    const auto value = PropertyList::readFile(*infoPlist);
    if (!value) return kBuiltInDevelopmentLocalization;  // unreadable: keep the app's own language
    auto region = value->stringForKey("CFBundleDevelopmentRegion");
    // An empty region and an absent key both give nullopt, and then language() falls back to "en".
    if (region && region->empty()) return std::nullopt;
    return region;
}

// The second load, under the mutex, makes sure only one thread reads the bundle. The release store
// pairs with the acquire loads, so a reader sees every field of the facts already filled in.
std::shared_ptr<const BundleFacts> bundleFacts() {
    State& s = state();
    if (auto current = s.facts.load(std::memory_order_acquire)) return current;
    std::lock_guard lock(s.factsMutex);
    if (auto current = s.facts.load(std::memory_order_acquire)) return current;
    auto facts = std::make_shared<BundleFacts>();
    facts->path = AppBundle::resourceBundlePath();
    facts->localizations = readLocalizations(facts->path);
    facts->development = readDevelopmentLocalization();
    std::shared_ptr<const BundleFacts> shared = std::move(facts);
    s.facts.store(shared, std::memory_order_release);
    return shared;
}

std::shared_ptr<const Catalogs> catalogs() {
    State& s = state();
    if (auto current = s.catalogs.load(std::memory_order_acquire)) return current;
    // Fetched before catalogsMutex is taken, so factsMutex is never locked while catalogsMutex is
    // held.
    const auto facts = bundleFacts();
    std::lock_guard lock(s.catalogsMutex);
    if (auto current = s.catalogs.load(std::memory_order_acquire)) return current;
    auto built = std::make_shared<Catalogs>();
    // One lazy entry for each localization; no catalogue file is read here.
    for (const std::string& language : facts->localizations) {
        auto lazy = std::make_unique<LazyStore>();
        lazy->language = language;
        lazy->facts = facts;
        built->stores.emplace(language, std::move(lazy));
    }
    std::shared_ptr<const Catalogs> shared = std::move(built);
    s.catalogs.store(shared, std::memory_order_release);
    return shared;
}

// "it_IT.UTF-8@euro" -> "it-it"; lower case so that "pt-BR" and "pt_br" compare equal.
std::string normalizedLanguage(std::string_view name) {
    // Removes the codeset and modifier: "C.UTF-8" becomes "C", and then "c".
    const auto cut = name.find_first_of(".@");
    if (cut != std::string_view::npos) name = name.substr(0, cut);
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        // Lower-cases one byte at a time, which only affects ASCII letters.
        out.push_back(c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

bool isPosixDefaultLocale(std::string_view name) {
    const std::string normalized = normalizedLanguage(name);
    return normalized.empty() || normalized == "c" || normalized == "posix";
}

// The localisation that serves `preferred`: an exact match, else the same language with fewer
// subtags ("zh-Hans-CN" -> "zh-Hans" -> "zh").
std::optional<std::string> matchLocalization(const std::string& preferred, const std::vector<std::string>& available) {
    // For example, "pt_BR.UTF-8" becomes "pt-br". With ["en", "pt"] available, the first pass
    // finds nothing, the tag is cut to "pt", and "pt" is returned in the spelling of the available
    // list, so it can be used as a Catalogs key.
    std::string candidate = normalizedLanguage(preferred);
    while (!candidate.empty()) {
        for (const std::string& localization : available) {
            if (normalizedLanguage(localization) == candidate) return localization;
        }
        const auto dash = candidate.find_last_of('-');
        // A tag with no dash left has no shorter form to try.
        if (dash == std::string::npos) break;
        candidate.resize(dash);
    }
    return std::nullopt;
}

icu::Locale localeFor(const std::string& language) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(language, status);
    // forLanguageTag expects dashes. Names like "pt_BR" get a second try through the constructor,
    // which accepts ICU locale ids.
    if (U_FAILURE(status) || locale.isBogus()) return icu::Locale(language.c_str());
    return locale;
}

std::string l10nUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Every user keeps its cache thread_local, so lookups and inserts take no lock.
template <typename Formatter>
using FormatterCache = std::unordered_map<std::string, std::unique_ptr<Formatter>>;

// When a miss finds 32 languages already cached, the whole map is cleared first, which frees every
// formatter handed out before. Callers use the pointer at once and never keep it. A failed make is
// not cached, so the next call tries again.
template <typename Formatter, typename Make>
Formatter* cachedFormatter(FormatterCache<Formatter>& cache, const std::string& language, Make make) {
    auto found = cache.find(language);
    if (found != cache.end()) return found->second.get();
    if (cache.size() >= kMaximumCachedFormatters) cache.clear();
    std::unique_ptr<Formatter> formatter = make(localeFor(language));
    Formatter* raw = formatter.get();
    if (raw != nullptr) cache.emplace(language, std::move(formatter));
    return raw;
}

// The skeleton names the fields; the generator orders and spells them the way the locale does. For
// example, "jm" gives hours and minutes in the locale's preferred 12- or 24-hour form.
std::unique_ptr<icu::DateFormat> makeSkeletonFormat(const icu::Locale& locale, const char16_t* skeleton) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator) return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status)) return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) return nullptr;
    return format;
}

// The cache is keyed only by language, so each skeleton needs a cache of its own. That is why
// date, time, timeWithSeconds and dateTime each keep a separate one. If the formatter cannot be
// built, the result is an empty string.
std::string formatDate(Date date, const std::string& language, const char16_t* skeleton,
                       FormatterCache<icu::DateFormat>& cache) {
    icu::DateFormat* format = cachedFormatter(cache, language, [&](const icu::Locale& locale) {
        return makeSkeletonFormat(locale, skeleton);
    });
    if (format == nullptr) return {};
    // UDate takes milliseconds. duration_cast truncates any finer part.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString out;
    format->format(static_cast<UDate>(milliseconds), out);
    return l10nUTF8(out);
}

}  // namespace

std::vector<std::string> L10n::supportedLanguages() { return bundleFacts()->localizations; }

std::optional<std::string> L10n::developmentLocalization() { return bundleFacts()->development; }

// An override set by the app wins. Otherwise the list comes from the process locale and the
// environment, and it is worked out again on every call.
std::vector<std::string> L10n::preferredLanguages() {
    {
        State& s = state();
        std::lock_guard lock(s.overrideMutex);
        // Returns a copy, so the caller never holds the list after the lock is released.
        if (s.preferredOverride) return *s.preferredOverride;
    }
    // The process's message locale; before the program has called setlocale(LC_ALL, "") it
    // reads "C", and the environment says what setlocale would choose.
    std::string locale;
    // Passing nullptr only queries the locale; the process locale is not changed.
    if (const char* current = std::setlocale(LC_MESSAGES, nullptr)) locale = current;
    if (isPosixDefaultLocale(locale)) {
        // Checks LC_ALL, then LC_MESSAGES, then LANG, the same precedence setlocale applies to the
        // environment.
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value != nullptr && *value != '\0') {
                locale = value;
                break;
            }
        }
    }
    std::vector<std::string> languages;
    if (isPosixDefaultLocale(locale)) return languages;  // as with gettext, "C" ignores LANGUAGE
    // For example, LANGUAGE="fr:de" with LANG="it_IT.UTF-8" gives ["fr", "de", "it_IT.UTF-8"].
    // Empty entries, as in "fr::de", are skipped.
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty()) languages.emplace_back(entry);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    languages.push_back(locale);
    return languages;
}

// Replaces the whole list. Because language() reads the list again on every call, the next lookup
// already uses it. An empty list makes language() fall back to the development localization.
void L10n::setPreferredLanguagesOverride(std::vector<std::string> languages) {
    State& s = state();
    std::lock_guard lock(s.overrideMutex);
    s.preferredOverride = std::move(languages);
}

void L10n::clearPreferredLanguagesOverride() {
    State& s = state();
    std::lock_guard lock(s.overrideMutex);
    s.preferredOverride.reset();
}

// Existing holders keep their shared_ptr copies alive, and the next call reads the bundle again.
// The override is left as it is. scoped_lock takes both mutexes without risk of deadlock.
void L10n::resetForTesting() {
    State& s = state();
    std::scoped_lock lock(s.factsMutex, s.catalogsMutex);
    s.facts.store(nullptr);
    s.catalogs.store(nullptr);
}

// For example, with preferences ["fr", "it_IT.UTF-8"] and localizations ["en", "it"], "fr" finds
// nothing, "it-it" is cut to "it", and the result is "it".
std::string L10n::language() {
    const auto facts = bundleFacts();
    for (const std::string& preferred : preferredLanguages()) {
        if (auto match = matchLocalization(preferred, facts->localizations)) return *match;
    }
    if (facts->development) return *facts->development;
    return "en";
}

// Loads the current language's store ahead of time and builds the expression of its first pattern.
// Stores of other languages stay unread. It returns without doing anything when the chosen
// language has no store, for example the "en" fallback in a bundle without English.
void readLocalizationAhead() {
    const auto table = catalogs();
    const auto found = table->stores.find(L10n::language());
    if (found == table->stores.end()) return;
    const LocalizationStore& store = found->second->get();
    if (!store.patterns().empty()) (void)store.patterns().front().expression();
}

namespace {

std::atomic<bool>& hostWordingFlag() {
    // Starts true. Relaxed ordering is enough because no other data is published through this
    // flag.
    static std::atomic<bool> flag{true};
    return flag;
}

}  // namespace

bool L10n::hostWording() noexcept { return hostWordingFlag().load(std::memory_order_relaxed); }

void L10n::setHostWording(bool host) noexcept { hostWordingFlag().store(host, std::memory_order_relaxed); }

std::string L10n::tr(std::string_view key, const std::string& language) {
    // The host wording is swapped in before the lookup, so a catalogue entry has to exist under
    // the host key as well.
    if (hostWording()) key = HostWording::key(key);
    const auto table = catalogs();
    const auto found = table->stores.find(language);
    // With no store for the language, the key itself is the text, in its host wording when that
    // applies.
    if (found == table->stores.end()) return std::string(key);
    return found->second->get().localized(key, 0);
}

namespace {

// The plural rules of a language, made once per language and shared (const use only).
const icu::PluralRules* pluralRules(const std::string& language) {
    // One map for all threads, guarded by the mutex. Entries are never erased, so a returned
    // pointer stays valid. A locale that yields no rules leaves a null slot and is tried again on
    // later calls.
    static std::mutex mutex;
    static std::unordered_map<std::string, std::unique_ptr<icu::PluralRules>> rules;
    std::scoped_lock lock(mutex);
    auto& slot = rules[language];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale = icu::Locale::forLanguageTag(language, status);
        // ICU functions return at once when the incoming status already shows a failure, so a
        // failed tag parse must not stop forLocale from running.
        status = U_ZERO_ERROR;
        slot.reset(icu::PluralRules::forLocale(locale, status));
        if (U_FAILURE(status)) slot.reset();
    }
    return slot.get();
}

// A count as a text shows it: digits, maybe grouped ("1.234", "1,234", "1 234"); nothing else.
std::optional<std::int64_t> countInText(std::string_view text) {
    // For example, "1.234", "1,234" and "1'234" all give 1234. "-5", ",5", "12," and "12 files"
    // give nothing, and so does a value that overflows int64.
    std::int64_t value = 0;
    bool digits = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= '0' && c <= '9') {
            if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) return std::nullopt;
            digits = true;
            continue;
        }
        // A grouping mark between digits: ".", ",", "'", a space, or a non-breaking space.
        const bool between = digits && i + 1 < text.size();
        if (between && (c == '.' || c == ',' || c == '\'' || c == ' ')) continue;
        // U+00A0 is two bytes in UTF-8, so one extra byte is skipped.
        if (between && text.substr(i).starts_with("\u00a0")) {
            ++i;
            continue;
        }
        // U+202F and U+2019 are three bytes each, so two extra bytes are skipped.
        if (between && (text.substr(i).starts_with("\u202f") || text.substr(i).starts_with("\u2019"))) {
            i += 2;
            continue;
        }
        return std::nullopt;
    }
    if (!digits) return std::nullopt;
    return value;
}

// "{digits}" exactly: the index, else nothing.
std::optional<std::size_t> lonePlaceholder(std::string_view text) {
    // "{0}" gives 0, while "{}", "{a}" and "{0" give nothing. The cap is checked before each
    // multiplication, so the index cannot overflow.
    if (text.size() < 3 || text.front() != '{' || text.back() != '}') return std::nullopt;
    std::size_t index = 0;
    for (const char c : text.substr(1, text.size() - 2)) {
        if (c < '0' || c > '9' || index > 1'000'000) return std::nullopt;
        index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    return index;
}

struct PluralBlock {
    std::size_t end = 0;  // one past the block's closing brace
    std::size_t index = 0;
    std::string head;  // "{N, plural," as written up to the first branch
    std::vector<std::pair<std::string, std::string>> branches;  // selector, text
};

// The plural block that starts at `start` ("{" digits "," "plural" ","), parsed; nothing when
// the text there is none or does not close.
std::optional<PluralBlock> parsePluralBlock(std::string_view text, std::size_t start) {
    // Reads "{" digits "," "plural" "," and then the branches "selector {body}" until the closing
    // "}". Only spaces are skipped between parts, not tabs. For example, "{0, plural, one {# file}
    // other {# files}}" gives index 0 and the branches one → "# file" and other → "# files".
    std::size_t i = start + 1;
    std::size_t index = 0;
    const std::size_t digitsStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (index > 1'000'000) return std::nullopt;
        index = index * 10 + static_cast<std::size_t>(text[i] - '0');
        ++i;
    }
    if (i == digitsStart) return std::nullopt;
    const auto skipSpaces = [&] {
        while (i < text.size() && text[i] == ' ') ++i;
    };
    skipSpaces();
    if (i >= text.size() || text[i] != ',') return std::nullopt;
    ++i;
    skipSpaces();
    // substr stops at the end of the text, so a template too short to hold "plural" just fails to
    // match.
    if (text.substr(i, 6) != "plural") return std::nullopt;
    i += 6;
    skipSpaces();
    if (i >= text.size() || text[i] != ',') return std::nullopt;
    ++i;
    PluralBlock block;
    block.index = index;
    while (true) {
        skipSpaces();
        if (i >= text.size()) return std::nullopt;
        if (text[i] == '}') {
            block.end = i + 1;
            // A block that closes without any branch is not a plural block.
            return block.branches.empty() ? std::nullopt : std::optional<PluralBlock>(std::move(block));
        }
        const std::size_t selectorStart = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '{' && text[i] != '}') ++i;
        const std::string selector(text.substr(selectorStart, i - selectorStart));
        skipSpaces();
        if (selector.empty() || i >= text.size() || text[i] != '{') return std::nullopt;
        // The scan starts on the body's own "{", so depth is 1 there. Nested braces, such as a
        // "{1}" inside the body, are kept in the body.
        int depth = 0;
        const std::size_t bodyStart = i + 1;
        for (; i < text.size(); ++i) {
            if (text[i] == '{') ++depth;
            if (text[i] == '}' && --depth == 0) break;
        }
        if (i >= text.size()) return std::nullopt;
        block.branches.emplace_back(selector, std::string(text.substr(bodyStart, i - bodyStart)));
        ++i;
    }
}

}  // namespace

// Returns an ICU keyword such as "one" or "other". When no rules exist for the language, the
// result is "other".
std::string L10n::pluralCategory(std::int64_t count, const std::string& language) {
    const icu::PluralRules* rules = pluralRules(language);
    if (rules == nullptr) return "other";
    std::string keyword;
    rules->select(static_cast<double>(count)).toUTF8String(keyword);
    return keyword;
}

// Replaces each "{N, plural, …}" with the branch chosen for argument N. A block that does not
// parse, or whose N has no argument, stays as literal text. For example, "{0, plural, one {# file}
// other {# files}}" with ["1"] in "it" gives "{0} file", and interpolate then makes it "1 file".
std::string L10n::resolvePlurals(std::string_view templateText, const std::vector<std::string>& arguments,
                                 const std::string& language) {
    if (templateText.find("plural") == std::string_view::npos) return std::string(templateText);
    std::string out;
    std::size_t cursor = 0;
    for (std::size_t i = templateText.find('{'); i != std::string_view::npos; i = templateText.find('{', i + 1)) {
        // Skips any "{" inside a block that has already been replaced.
        if (i < cursor) continue;
        const std::optional<PluralBlock> block = parsePluralBlock(templateText, i);
        if (!block || block->index >= arguments.size()) continue;
        out.append(templateText.substr(cursor, i - cursor));
        const std::string& argument = arguments[block->index];
        // When the argument is itself a placeholder such as "{3}", there is no count yet. The
        // block is written back with index 3, so a later pass over the filled text can resolve it.
        if (const auto kept = lonePlaceholder(argument)) {
            // Filled later: the block stays, renumbered to the placeholder it will meet.
            out += "{" + std::to_string(*kept) + ", plural,";
            for (const auto& [selector, body] : block->branches) out += " " + selector + " {" + body + "}";
            out += "}";
        } else {
            const std::optional<std::int64_t> count = countInText(argument);
            // A count that cannot be read falls back to the "other" branch.
            const std::string keyword = count ? pluralCategory(*count, language) : "other";
            const std::string exact = count ? "=" + std::to_string(*count) : std::string();
            const std::string* chosen = nullptr;
            // An exact "=N" branch comes first, then the ICU keyword, then "other". If none of
            // them exists, the whole block is dropped.
            for (const auto& [selector, body] : block->branches) {
                if (!exact.empty() && selector == exact) chosen = &body;
            }
            for (const auto& [selector, body] : block->branches) {
                if (chosen == nullptr && selector == keyword) chosen = &body;
            }
            for (const auto& [selector, body] : block->branches) {
                if (chosen == nullptr && selector == "other") chosen = &body;
            }
            if (chosen != nullptr) {
                // "#" is the count itself, as the argument writes it.
                std::string text;
                for (const char c : *chosen) {
                    if (c == '#') {
                        // Writing "{N}" instead of the number lets interpolate insert the argument
                        // exactly as it is spelled, for example "1.234" with its grouping.
                        text += "{" + std::to_string(block->index) + "}";
                    } else {
                        text += c;
                    }
                }
                out += text;
            }
        }
        cursor = block->end;
        // find starts at i + 1, so this moves the next search to the first character after the
        // block.
        i = cursor - 1;
    }
    out.append(templateText.substr(cursor));
    return out;
}

// For example, "{0} di {1}" with ["3", "5"] gives "3 di 5". "{2}" with two arguments, "{x}", an
// overflowing index, and a "{" with no closing brace are all kept as they are. Inserted arguments
// are never scanned again, so braces inside them come out literally.
std::string L10n::interpolate(std::string_view templateText, const std::vector<std::string>& arguments) {
    std::string out;
    out.reserve(templateText.size());
    std::size_t cursor = 0;  // start of the template text not yet copied
    std::size_t i = 0;
    while (i < templateText.size()) {
        if (templateText[i] != '{') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::uint64_t index = 0;
        bool overflow = false;
        while (j < templateText.size() && templateText[j] >= '0' && templateText[j] <= '9') {
            overflow = overflow || __builtin_mul_overflow(index, 10u, &index) ||
                       __builtin_add_overflow(index, static_cast<unsigned>(templateText[j] - '0'), &index);
            ++j;
        }
        if (j == i + 1 || j >= templateText.size() || templateText[j] != '}') {
            ++i;  // not a placeholder: copied with the literal text
            continue;
        }
        out.append(templateText.substr(cursor, i - cursor));
        if (!overflow && index < arguments.size()) {
            out.append(arguments[static_cast<std::size_t>(index)]);
        } else {
            out.append(templateText.substr(i, j + 1 - i));  // no such argument: left in place
        }
        i = j + 1;
        cursor = i;
    }
    out.append(templateText.substr(cursor));
    return out;
}

// Uses the locale's default grouping, for example 1234 in "en" gives "1,234". No cache is kept
// here. If ICU fails, the result is plain digits from to_string.
std::string L10n::groupedInteger(std::int64_t value, const std::string& language) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(language, status);
    if (U_FAILURE(status) || locale.isBogus()) {
        status = U_ZERO_ERROR;
        locale = icu::Locale(language.c_str());
    }
    const icu::UnicodeString text =
        icu::number::NumberFormatter::withLocale(locale).formatInt(value, status).toString(status);
    if (U_FAILURE(status)) return std::to_string(value);
    return l10nUTF8(text);
}

// Always exactly one decimal, with no grouping, rounding half to even: 2.25 gives "2.2" and
// 1234.56 gives "1234.6". If no formatter can be made, snprintf "%.1f" is used instead.
std::string L10n::decimal(double value, const std::string& language) {
    thread_local FormatterCache<icu::NumberFormat> cache;
    icu::NumberFormat* format = cachedFormatter(cache, language, [](const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::NumberFormat> made(icu::NumberFormat::createInstance(locale, status));
        if (U_FAILURE(status) || !made) return std::unique_ptr<icu::NumberFormat>();
        made->setGroupingUsed(false);
        made->setMinimumFractionDigits(1);
        made->setMaximumFractionDigits(1);
        made->setRoundingMode(icu::NumberFormat::kRoundHalfEven);
        return made;
    });
    if (format == nullptr) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
        return buffer;
    }
    icu::UnicodeString out;
    format->format(value, out);
    return l10nUTF8(out);
}

std::string L10n::date(Date date, const std::string& language) {
    thread_local FormatterCache<icu::DateFormat> cache;
    // The skeleton asks for day, abbreviated month and year; the locale decides their order and
    // separators.
    return formatDate(date, language, u"dMMMy", cache);
}

std::string L10n::time(Date date, const std::string& language) {
    thread_local FormatterCache<icu::DateFormat> cache;
    // Hours and minutes, in the locale's preferred hour cycle.
    return formatDate(date, language, u"jm", cache);
}

std::string L10n::timeWithSeconds(Date date, const std::string& language) {
    thread_local FormatterCache<icu::DateFormat> cache;
    // The same as time, with seconds added.
    return formatDate(date, language, u"jms", cache);
}

std::string L10n::dateTime(Date date, const std::string& language) {
    thread_local FormatterCache<icu::DateFormat> cache;
    // The date and the time together, combined in the locale's own way.
    return formatDate(date, language, u"dMMMyjm", cache);
}

}  // namespace corvane
