/*
 * Tests the localisation layer. L10n lookups run against a temporary resource bundle written by
 * FixtureBundle, and LocalizationStore's exact table and placeholder patterns are also tested on
 * their own. Other tests cover single-pass interpolation, plural blocks, the choice of language,
 * number and date formatting, and the shipped catalogues' consistency. The language is chosen from
 * preferences, the locale environment and the Info.plist. Every fixture change calls
 * L10n::resetForTesting so the next lookup rebuilds its stores from disk. FixtureBundle's
 * destructor clears each override its methods can set, so a test leaves the global localisation
 * state as it found it.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/LocalizationStore.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/StringsFile.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace l10nTests {

// A resource bundle of our own in a temporary folder; the localisation code reads it instead
// of the real one until the fixture ends.
class FixtureBundle {
public:
    // Points the bundle path at the fresh temporary folder and drops cached stores, so lookups see
    // only what the test writes.
    FixtureBundle() {
        AppBundle::setResourceBundlePathOverride(dir_.path());
        L10n::resetForTesting();
    }
    // Undoes every override the builder methods can set, whichever were used. It then resets again
    // so the next test reloads from the real bundle.
    ~FixtureBundle() {
        AppBundle::setResourceBundlePathOverride("");
        AppBundle::setContentsPathOverride("");
        L10n::clearPreferredLanguagesOverride();
        L10n::resetForTesting();
    }
    // Not copyable: a copy's destructor would clear the overrides while the original was still
    // relying on them.
    FixtureBundle(const FixtureBundle&) = delete;
    FixtureBundle& operator=(const FixtureBundle&) = delete;

    // Writes a Localizable.strings for the language, with every key and value escaped by quoted,
    // and returns *this so calls chain.
    FixtureBundle& strings(const std::string& language, const std::vector<std::pair<std::string, std::string>>& pairs) {
        std::string text = "/* fixture */\n";
        for (const auto& [key, value] : pairs) text += quoted(key) + " = " + quoted(value) + ";\n";
        return raw(language + ".lproj/Localizable.strings", text);
    }
    FixtureBundle& patterns(const std::vector<std::string>& sources) {
        // The pattern file is a JSON array of source strings. Its order is the file order that
        // breaks ties between patterns of equal literal length.
        return raw("LocalizationPatterns.json", nlohmann::json(sources).dump());
    }
    FixtureBundle& raw(const std::string& relative, const std::string& contents) {
        dir_.writeFile(relative, contents);
        // Each write resets, so the next lookup reads the file just written rather than a store
        // built from the earlier contents.
        L10n::resetForTesting();
        return *this;
    }
    FixtureBundle& folder(const std::string& relative) {
        dir_.makeDirectory(relative);
        L10n::resetForTesting();
        return *this;
    }
    // An application Info.plist (nullopt: one without a development region).
    FixtureBundle& infoPlist(const std::optional<std::string>& developmentRegion) {
        // The identifier is always written, and the development region only when one is given, so
        // tests can compare a plist with and without it.
        PlistValue::Dictionary info{{"CFBundleIdentifier", "io.corvane.app"}};
        if (developmentRegion) info.emplace("CFBundleDevelopmentRegion", *developmentRegion);
        dir_.writeFile("App/Contents/Info.plist", PropertyList::toXML(PlistValue(info)));
        // The contents override makes L10n read this Info.plist; the destructor clears it again.
        AppBundle::setContentsPathOverride(dir_ / "App/Contents");
        L10n::resetForTesting();
        return *this;
    }

private:
    // Escapes for strings-file syntax. Quotes and backslashes get a leading backslash, and a line
    // feed becomes the two characters \n; for example, the text say "hi" becomes "say \"hi\"".
    static std::string quoted(const std::string& text) {
        std::string out = "\"";
        for (const char c : text) {
            if (c == '"' || c == '\\') out.push_back('\\');
            // A line feed never takes the backslash branch above, so here it is replaced by its
            // escape instead of being copied raw.
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out.push_back(c);
        }
        return out + "\"";
    }

    // Initialised before the constructor body runs, so the override set there already names an
    // existing folder.
    testing::TempDir dir_{"corvane-l10n"};
};

struct LookupCase {
    const char* name;
    std::string language;
    std::string key;
    std::string expected;
};

// Runs each case through L10n::tr, naming the case in any failure trace.
void expectLookups(const std::vector<LookupCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(L10n::tr(c.key, c.language), c.expected);
    }
}

TEST(L10nTests, ExactLookupComesFirstAndPatternsTranslateFilledInTexts) {
    FixtureBundle bundle;
    bundle.strings("en", {{"Copie cloud", "Cloud Copies"},
                          {"Cestino", "Trash"},
                          {"{0} elementi selezionati", "{0} items selected"},
                          {"3 elementi selezionati", "Three items selected"},
                          {"{0} vuoto", "{0} empty"},
                          {"Cestino vuoto", ""},
                          {"{0} nel {1}", "{0} in the {1}"}})
        .strings("it", {{"Copie cloud", "Non usata"}, {"{0} vuoto", "{0} è vuoto"}})
        .patterns({"{0} elementi selezionati", "{0} vuoto", "{0} nel {1}"});

    // Worked trace: "7 elementi selezionati nel Cestino" matches "{0} nel {1}". Each capture is
    // looked up again: "7 elementi selezionati" via its pattern becomes "7 items selected", and
    // "Cestino" exactly becomes "Trash". Both then fill "{0} in the {1}". In the same way,
    // "Cestino vuoto" has an empty exact entry, so "{0} vuoto" decides with "Cestino" becoming
    // "Trash".
    expectLookups({
        {"exact translation", "en", "Copie cloud", "Cloud Copies"},
        {"pattern with the value inserted", "en", "12 elementi selezionati", "12 items selected"},
        {"an exact translation never reaches the patterns", "en", "3 elementi selezionati", "Three items selected"},
        {"an empty translation is ignored and the pattern decides", "en", "Cestino vuoto", "Trash empty"},
        {"captured values are translated in turn", "en", "7 elementi selezionati nel Cestino",
         "7 items selected in the Trash"},
        {"no translation and no pattern", "en", "Nessuna corrispondenza", "Nessuna corrispondenza"},
        {"a trailing line feed is part of the key", "en", "3 elementi selezionati\n", "3 elementi selezionati\n"},
        {"source language ignores exact entries", "it", "Copie cloud", "Copie cloud"},
        {"source language keeps a filled-in text", "it", "12 elementi selezionati", "12 elementi selezionati"},
        {"source language templates come from its own strings file", "it", "Cestino vuoto", "Cestino è vuoto"},
        {"a language without a store gives the key", "fr", "Copie cloud", "Copie cloud"},
        {"the language code must be exact", "en-GB", "Copie cloud", "Copie cloud"},
    });
}

// Patterns with more literal characters are tried first; at equal counts, the order of the source
// list decides.
TEST(L10nTests, LongestLiteralWinsAndTiesKeepFileOrder) {
    const std::unordered_map<std::string, std::string> translations{
        {"{0} per {1}", "short:{0}|{1}"}, {"Spazio {0} per {1}", "long:{0}|{1}"},
        {"Ab{0}", "A<{0}>"},             {"{0}cd", "C<{0}>"},
        {"e\u0301{0}", "accent:{0}"},    {"{0}zz", "zz:{0}"},
    };
    struct Case {
        const char* name;
        std::vector<std::string> sources;
        std::string key;
        std::string expected;
    };
    // "Abcd" matches both "Ab{0}" (capturing "cd") and "{0}cd" (capturing "Ab"). Whichever comes
    // first wins. Its capture then matches the other pattern with an empty capture, giving
    // "A<C<>>" or "C<A<>>".
    const std::vector<Case> cases = {
        {"longer literal first, whatever the file order", {"{0} per {1}", "Spazio {0} per {1}"}, "Spazio X per Y",
         "long:X|Y"},
        {"the same with the file order reversed", {"Spazio {0} per {1}", "{0} per {1}"}, "Spazio X per Y",
         "long:X|Y"},
        {"equal literal lengths: the first in the file wins", {"Ab{0}", "{0}cd"}, "Abcd", "A<C<>>"},
        {"equal literal lengths, other file order", {"{0}cd", "Ab{0}"}, "Abcd", "C<A<>>"},
        // "e" + combining acute is one character, so "{0}zz" has the longer literal.
        {"literal length counts characters, not bytes", {"e\u0301{0}", "{0}zz"}, "e\u0301zz", "zz:accent:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built straight from in-memory tables, with no bundle on disk.
        const LocalizationStore store(false, translations, c.sources);
        EXPECT_EQ(store.localized(c.key), c.expected);
    }
}

TEST(L10nTests, PatternLevelsStopAtTheDepthLimit) {
    const LocalizationStore store(false, {{"<{0}>", "[{0}]"}, {"<<x>>", "deep"}}, {"<{0}>"});
    // Five pattern levels (depths 0 to 4) apply; the text captured at depth 5 is only looked
    // up exactly.
    EXPECT_EQ(store.localized("<<<<<<<x>>>>>>>"), "[[[[[deep]]]]]");
    // Trace: the first key has 7 bracket pairs, and five pattern levels strip five of them,
    // leaving "<<x>>", which has an exact entry. The second has 8 pairs, leaving "<<<y>>>", which
    // has none, so it is kept verbatim inside five brackets.
    EXPECT_EQ(store.localized("<<<<<<<<y>>>>>>>>"), "[[[[[<<<y>>>]]]]]");
    EXPECT_EQ(store.localized("<<x>>"), "deep");
    EXPECT_EQ(store.localized("<z>"), "[z]");
}

TEST(L10nTests, LonePlaceholderPatternMatchesEveryKeyWithoutRecursion) {
    // A pattern made only of a placeholder has no literal to consume, so it matches any key, the
    // empty one too. Its capture is the whole key and is not looked up again; only the exact table
    // comes first.
    const LocalizationStore store(false, {{"{0}", "«{0}»"}, {"abc", "exact"}}, {"{0}"});
    EXPECT_EQ(store.localized("xyz"), "«xyz»");
    EXPECT_EQ(store.localized(""), "«»");
    EXPECT_EQ(store.localized("abc"), "exact");
    EXPECT_EQ(store.localized("a\nb"), "«a\nb»");  // "." matches line feeds
}

TEST(L10nTests, PatternsThatCannotBeBuiltAreDropped) {
    struct Case {
        const char* name;
        std::string source;
        bool built;
    };
    const std::vector<Case> cases = {
        {"no placeholder", "Panoramica", false},
        {"index overflowing 64 bits", "{99999999999999999999} file", false},
        {"non-ASCII digits", "{\u0663} file", false},
        {"regular-expression characters are literal", "(a+b)*[c]{0}.^$|\\?", true},
        {"largest 64-bit index", "{9223372036854775807} x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A source is rejected when it has no placeholder, or an index that is beyond a signed
        // 64-bit value or written in non-ASCII digits. Regular-expression characters are accepted
        // and treated as plain text.
        EXPECT_EQ(LocalizationStore::makePattern(c.source, c.source).has_value(), c.built);
    }
    const LocalizationStore store(false, {{"(a+b)*[c]{0}.^$|\\?", "ok {0}"}}, {"(a+b)*[c]{0}.^$|\\?"});
    EXPECT_EQ(store.localized("(a+b)*[c]7.^$|\\?"), "ok 7");
    // If "a+" were a quantifier, "aab" would match; as literal text it does not, and the key comes
    // back unchanged.
    EXPECT_EQ(store.localized("(aab)*[c]7.^$|\\?"), "(aab)*[c]7.^$|\\?");
}

// A placeholder whose index has no matching capture is left as written in the translation.
TEST(L10nTests, HugePlaceholderIndicesStayUnfilled) {
    const LocalizationStore store(false,
                                  {{"Voce {999999999}", "Entry {999999999}"},
                                   {"Voce {0} di {9223372036854775807}", "Entry {0} of {9223372036854775807}"}},
                                  {"Voce {999999999}", "Voce {0} di {9223372036854775807}"});
    // "Voce 1 di 2" gives captures "1" and "2" as arguments 0 and 1. No argument has index
    // 9223372036854775807, so that placeholder stays while {0} becomes 1.
    EXPECT_EQ(store.localized("Voce 1 di 2"), "Entry 1 of {9223372036854775807}");
    // The single capture "7" is argument 0, so {999999999} finds nothing to fill it.
    EXPECT_EQ(store.localized("Voce 7"), "Entry {999999999}");
}

TEST(L10nTests, LongKeysStayCheap) {
    const LocalizationStore store(false, {{"{0}/{1}/{2}:{3}", "{3} in {2} of {1} under {0}"}},
                                  {"{0}/{1}/{2}:{3}"});
    // Many separators but no ":" anywhere: a classic blow-up for lazy groups.
    std::string noMatch;
    while (noMatch.size() + 2 < LocalizationStore::maximumPatternKeyBytes) noMatch += "a/";
    // The key grows in "a/" steps until two more bytes would reach maximumPatternKeyBytes, so it
    // stays under the bound and is still pattern-matched. With no ":" in it, the match must fail
    // and the key must come back unchanged.
    EXPECT_EQ(store.localized(noMatch), noMatch);

    // 4000 bytes of "a/" then "b:c". The ":" splits off {3} as "c", so the translation must begin
    // with "c in ".
    std::string matching = noMatch.substr(0, 4000) + "b:c";
    const std::string translated = store.localized(matching);
    EXPECT_TRUE(translated.starts_with("c in ")) << translated.substr(0, 40);

    // Above the bound only the exact table is consulted.
    const std::string huge = std::string(LocalizationStore::maximumPatternKeyBytes, 'x') + "/y/z:w";
    // The suffix pushes the key past the bound, so even though it has the pattern's shape it comes
    // back untranslated.
    EXPECT_EQ(store.localized(huge), huge);

    // Ill-formed UTF-8 does not confuse the literal check.
    const LocalizationStore bytes(false, {{"{0} file", "{0} files"}}, {"{0} file"});
    // The two invalid bytes come back as U+FFFD replacement characters, while " file" still
    // matches as the literal.
    EXPECT_EQ(bytes.localized("\xFF\xFE file"), "\uFFFD\uFFFD files");
}

TEST(L10nTests, InterpolationIsSinglePass) {
    struct Case {
        const char* name;
        std::string templateText;
        std::vector<std::string> arguments;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"missing argument stays", "{0} e {1}", {"a"}, "a e {1}"},
        {"any order", "{1}{0}", {"x", "y"}, "yx"},
        {"an argument holding a placeholder is not substituted again", "{0} / {1}", {"{1}", "z"}, "{1} / z"},
        {"leading zeros", "{00}", {"a"}, "a"},
        {"not placeholders", "{}{a}{-1}{ 0}{0", {"a"}, "{}{a}{-1}{ 0}{0"},
        {"overflowing index", "{99999999999999999999}", {"a"}, "{99999999999999999999}"},
        {"braces around a placeholder", "{{0}}", {"a"}, "{a}"},
        {"non-ASCII text around", "é{0}é", {"ü"}, "éüé"},
        {"no arguments", "{0}", {}, "{0}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each "{digits}" is replaced once from the argument list, and an argument's own text is
        // not scanned again. So "{1}" passed as argument 0 stays literal, and in "{{0}}" only the
        // inner braces form a placeholder.
        EXPECT_EQ(L10n::interpolate(c.templateText, c.arguments), c.expected);
    }
    // A language without a store still interpolates: the key comes back with -72 filled in.
    EXPECT_EQ(L10n::trFormat("Segnale {0}%", "fr", -72), "Segnale -72%");
}

TEST(L10nTests, LanguageFollowsPreferencesThenDevelopmentLocalization) {
    FixtureBundle bundle;
    bundle.folder("Base.lproj").folder("en.lproj").folder("it.lproj").folder("pt-BR.lproj").folder("zh-Hans.lproj");
    bundle.raw("notes.lproj.txt", "not a localisation");
    // Only the .lproj folders count as languages; Base.lproj does not, and neither does a plain
    // file whose name merely contains ".lproj".
    EXPECT_EQ(L10n::supportedLanguages(), (std::vector<std::string>{"en", "it", "pt-BR", "zh-Hans"}));

    struct Case {
        std::vector<std::string> preferred;
        std::string expected;
    };
    // Each preference is reduced to a supported language. Encoding and modifier suffixes are
    // dropped and case is ignored. "pt_BR" maps to pt-BR, and "zh-Hans-CN" to zh-Hans. "pt_PT",
    // "C", "Base" and an empty list map to nothing and fall back to the development localization,
    // "it". The first entry that maps wins, so "fr_FR" is passed over for "en_GB".
    const std::vector<Case> cases = {
        {{"fr_FR.UTF-8", "en_GB.UTF-8"}, "en"},
        {{"it_IT.UTF-8@euro"}, "it"},
        {{"pt_BR"}, "pt-BR"},
        {{"pt_PT"}, "it"},
        {{"zh-Hans-CN"}, "zh-Hans"},
        {{"EN"}, "en"},
        {{"C"}, "it"},
        {{"Base"}, "it"},
        {{}, "it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preferred.empty() ? "(none)" : c.preferred.front());
        L10n::setPreferredLanguagesOverride(c.preferred);
        EXPECT_EQ(L10n::language(), c.expected);
    }
}

// Without an Info.plist the development localization is "it". With one, it is the plist's
// CFBundleDevelopmentRegion, or nullopt when that key is absent.
TEST(L10nTests, DevelopmentLocalizationComesFromTheInfoPlist) {
    FixtureBundle bundle;
    bundle.strings("en", {{"Cestino", "Trash"}}).strings("it", {});
    L10n::setPreferredLanguagesOverride({"fr"});
    EXPECT_EQ(L10n::developmentLocalization(), "it");  // no Info.plist: built in
    EXPECT_EQ(L10n::tr("Cestino", "en"), "Trash");

    bundle.infoPlist("en");
    EXPECT_EQ(L10n::developmentLocalization(), "en");
    EXPECT_EQ(L10n::language(), "en");
    // With en as the development language, English becomes the source: its exact entries are
    // skipped and the key comes back unchanged.
    EXPECT_EQ(L10n::tr("Cestino", "en"), "Cestino");  // now the source language

    bundle.infoPlist(std::nullopt);
    EXPECT_EQ(L10n::developmentLocalization(), std::nullopt);
    // No development localization and no preference gives "en", while an explicit "it" preference
    // is still honoured.
    L10n::setPreferredLanguagesOverride({});
    EXPECT_EQ(L10n::language(), "en");
    L10n::setPreferredLanguagesOverride({"it"});
    EXPECT_EQ(L10n::language(), "it");
}

TEST(L10nTests, PreferredLanguagesComeFromTheProcessLocale) {
    struct SavedVariable {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<SavedVariable> saved;
    // The four locale variables are saved and unset first so the machine's environment cannot
    // affect the result; they are restored at the end.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        ::unsetenv(name);
    }
    FixtureBundle bundle;
    bundle.folder("en.lproj").folder("it.lproj");
    // Clearing the override makes L10n read the environment instead of a list set by a test.
    L10n::clearPreferredLanguagesOverride();

    ::setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(L10n::language(), "en");
    ::setenv("LANGUAGE", "fr:it", 1);
    // LANGUAGE's colon-separated list comes first, then LANG's value exactly as given. fr has no
    // store, so language() moves on to it.
    EXPECT_EQ(L10n::preferredLanguages(), (std::vector<std::string>{"fr", "it", "en_US.UTF-8"}));
    EXPECT_EQ(L10n::language(), "it");
    ::setenv("LC_ALL", "C", 1);  // the "C" locale: no preference at all, as with gettext
    EXPECT_TRUE(L10n::preferredLanguages().empty());
    // With no preference at all, the development localization "it" is chosen.
    EXPECT_EQ(L10n::language(), "it");

    // Restored exactly: a variable that was absent is unset again rather than set to an empty
    // value.
    for (const auto& variable : saved) {
        if (variable.value) ::setenv(variable.name, variable.value->c_str(), 1);
        else ::unsetenv(variable.name);
    }
}

// A malformed strings or pattern file gives an empty table for that file. The lookup then falls
// back to the key instead of failing.
TEST(L10nTests, MalformedResourcesGiveEmptyTables) {
    struct Case {
        const char* name;
        std::string strings;
        std::string patterns;
        std::string expected;  // for the key "5 file"
    };
    const std::string strings = R"("{0} file" = "{0} files"; "5 file" = "five files";)";
    // Only the valid case has the exact "5 file" entry. Each other case breaks one of the two
    // files, so the pattern can no longer translate, and the key comes back unchanged.
    const std::vector<Case> cases = {
        {"valid", strings, R"(["{0} file"])", "five files"},
        {"pattern file is an object", R"("{0} file" = "{0} files";)", R"({"patterns": ["{0} file"]})", "5 file"},
        {"pattern file holds a number", R"("{0} file" = "{0} files";)", R"(["{0} file", 3])", "5 file"},
        {"pattern file is not JSON", R"("{0} file" = "{0} files";)", "[\"{0} file\"", "5 file"},
        {"strings file is garbage", "\"{0} file\" = ", R"(["{0} file"])", "5 file"},
        {"strings file has the wrong shape", R"(("a"))", R"(["{0} file"])", "5 file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureBundle bundle;
        bundle.raw("en.lproj/Localizable.strings", c.strings).raw("LocalizationPatterns.json", c.patterns);
        EXPECT_EQ(L10n::tr("5 file", "en"), c.expected);
    }

    // With a bundle path that does not exist there are no languages, the language is "it", and
    // every lookup returns its key.
    FixtureBundle missing;
    AppBundle::setResourceBundlePathOverride("/nonexistent/Corvane_Corvane.bundle");
    L10n::resetForTesting();
    L10n::setPreferredLanguagesOverride({"en"});
    EXPECT_TRUE(L10n::supportedLanguages().empty());
    EXPECT_EQ(L10n::language(), "it");
    EXPECT_EQ(L10n::tr("5 file", "en"), "5 file");
}

// Eight threads make their first lookups while no store is built yet. Each must get the full
// translation, whichever thread ends up building the store.
TEST(L10nTests, CataloguesAreBuiltOnceUnderConcurrentFirstUse) {
    FixtureBundle bundle;
    bundle.strings("en", {{"{0} elementi", "{0} items"}}).patterns({"{0} elementi"});
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Captured by reference, but each thread writes only its own slot i, so no two threads
        // share a string.
        threads.emplace_back([&results, i] {
            for (int round = 0; round < 200; ++round) results[i] = L10n::tr("42 elementi", "en");
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, "42 items");
}

struct FormatCase {
    const char* name;
    std::string actual;
    std::string expected;
};

// timegm reads the fields as UTC, ignoring the local zone, so the result is the same instant on
// every machine; tm_sec stays 0 from the zero-initialisation.
Date utcDate(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return std::chrono::system_clock::from_time_t(::timegm(&tm));
}

TEST(L10nTests, NumbersDatesAndTimesFollowTheLanguage) {
    const Date noon = utcDate(2024, 3, 5, 12, 0);
    // The formatters are expected to show local time, so the expected day, hour and minutes are
    // derived from this machine's zone rather than fixed.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(noon);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char minutes[3];
    std::snprintf(minutes, sizeof minutes, "%02d", local.tm_min);
    const std::string day = std::to_string(local.tm_mday);  // 5 unless the zone is far from UTC
    // 12-hour clock: hours 0 and 12 both show as 12, and 13 shows as 1.
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char italianTime[8];
    std::snprintf(italianTime, sizeof italianTime, "%02d:%s", local.tm_hour, minutes);

    const std::vector<FormatCase> cases = {
        {"it decimal comma, one digit", L10n::decimal(1.5, "it"), "1,5"},
        {"en decimal point", L10n::decimal(1.5, "en"), "1.5"},
        {"no grouping", L10n::decimal(12345.67, "it"), "12345,7"},
        {"no grouping in en", L10n::decimal(1234567.0, "en"), "1234567.0"},
        {"ties to even", L10n::decimal(0.25, "en"), "0.2"},
        {"exactly one digit", L10n::decimal(3.0, "it"), "3,0"},
        {"it integer grouping", L10n::groupedInteger(1234567, "it"), "1.234.567"},
        {"en integer grouping", L10n::groupedInteger(12345, "en"), "12,345"},
        {"an unknown tag still groups", L10n::groupedInteger(42, "zz-not-a-tag"), "42"},
        {"it date: day, abbreviated month, year", L10n::date(noon, "it"), day + " mar 2024"},
        {"en date", L10n::date(noon, "en"), "Mar " + day + ", 2024"},
        {"it time: 24 hours", L10n::time(noon, "it"), italianTime},
        {"en time: 12 hours with marker", L10n::time(noon, "en"),
         std::to_string(hour12) + ":" + minutes + "\u202F" + (local.tm_hour < 12 ? "AM" : "PM")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

// The shipped resources: every pattern builds, and every English text keeps the placeholders
// of its Italian key.
TEST(L10nTests, ShippedResourcesAreConsistent) {
    // The empty override selects the real bundle shipped with the tests.
    AppBundle::setResourceBundlePathOverride("");
    L10n::resetForTesting();
    const std::string bundle = AppBundle::resourceBundlePath();
    EXPECT_EQ(L10n::supportedLanguages(), (std::vector<std::string>{"en", "it"}));

    // The placeholder indices a text fills: "{N}", or "{N, plural, …}" (whose branches use "#").
    const auto placeholders = [](const std::string& text) {
        std::set<std::string> found;
        for (std::size_t i = text.find('{'); i != std::string::npos; i = text.find('{', i + 1)) {
            std::size_t end = i + 1;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
            // At least one digit right after "{", followed by "}" or ",", counts. So "{0}" and
            // "{1, plural, …}" yield "0" and "1", while "{}" and "{a}" yield nothing.
            if (end > i + 1 && end < text.size() && (text[end] == '}' || text[end] == ',')) found.insert(text.substr(i + 1, end - i - 1));
        }
        return found;
    };
    const auto english = StringsFile::readFile(bundle + "/en.lproj/Localizable.strings");
    // The Italian file is only checked to parse here; its entries are covered by the next test.
    EXPECT_NO_THROW(StringsFile::readFile(bundle + "/it.lproj/Localizable.strings"));
    for (const auto& [key, value] : english) {
        EXPECT_FALSE(value.empty()) << key;
        // Compared as sets: the English text may reorder or repeat placeholders, but it must use
        // exactly the key's indices.
        EXPECT_EQ(placeholders(key), placeholders(value)) << key;
    }

    std::ifstream patternFile(bundle + "/LocalizationPatterns.json");
    const auto sources = nlohmann::json::parse(patternFile).get<std::vector<std::string>>();
    for (const auto& source : sources) {
        // Each source must build as a pattern and have an English text. The store's pattern count
        // must then equal the file's, so none was dropped while loading.
        EXPECT_TRUE(LocalizationStore::makePattern(source, source).has_value()) << source;
        EXPECT_TRUE(english.contains(source)) << "no English text for " << source;
    }
    const LocalizationStore en("en", bundle, L10n::developmentLocalization());
    EXPECT_EQ(en.patterns().size(), sources.size());
    EXPECT_EQ(L10n::tr("12 elementi selezionati", "en"), "12 items selected");
    EXPECT_EQ(L10n::tr("Tempo massimo superato per /usr/bin/du.", "en"), "Time limit exceeded for /usr/bin/du.");
}

// Italian is the source language: its store skips the exact table, so an Italian entry takes
// effect only through a pattern. Every Italian entry (they exist for plural forms) must be reached,
// or the window shows "1 completati" while the catalogue holds "1 completato".
TEST(L10nTests, EveryItalianEntryIsApplied) {
    AppBundle::setResourceBundlePathOverride("");
    L10n::resetForTesting();
    const std::string bundle = AppBundle::resourceBundlePath();
    ASSERT_EQ(L10n::developmentLocalization(), std::optional<std::string>("it"));
    const LocalizationStore italian("it", bundle, L10n::developmentLocalization());
    const auto entries = StringsFile::readFile(bundle + "/it.lproj/Localizable.strings");
    ASSERT_FALSE(entries.empty());
    // An entry counts as applied when looking up its own key through the Italian store gives
    // something other than the key.
    for (const auto& [key, value] : entries) {
        EXPECT_NE(italian.localized(key, 0), key) << "the Italian entry is never used: " << key;
    }
    // The count 1 selects the singular branch of the Italian entry, and 3 keeps the plural.
    EXPECT_EQ(L10n::trFormat("{0} completati", "it", 1), "1 completato");
    EXPECT_EQ(L10n::trFormat("{0} completati", "it", 3), "3 completati");
}

// ---- Plural forms ----

TEST(L10nPlurals, BlocksTakeTheBranchOfTheLanguagesRules) {
    const std::string items = "{0, plural, one {# elemento} other {# elementi}}";
    struct Case {
        const char* name;
        std::string templateText;
        std::vector<std::string> arguments;
        std::string language;
        std::string expected;  // after interpolation
    };
    const std::vector<Case> cases{
        {"Italian one", items, {"1"}, "it", "1 elemento"},
        {"Italian other", items, {"2"}, "it", "2 elementi"},
        {"Italian zero is plural", items, {"0"}, "it", "0 elementi"},
        {"English one", "{0, plural, one {# path} other {# paths}}", {"1"}, "en", "1 path"},
        {"English zero", "{0, plural, one {# path} other {# paths}}", {"0"}, "en", "0 paths"},
        {"a grouped count is read", items, {"1.234"}, "it", "1.234 elementi"},
        {"an exact branch wins", "{0, plural, =0 {Nessuno} one {Uno} other {#}}", {"0"}, "it", "Nessuno"},
        {"no number: other", items, {"molti"}, "it", "molti elementi"},
        {"a later placeholder in a branch", "{0, plural, one {# copia} other {# copie}} · {1}", {"1", "3 MB"}, "it",
         "1 copia · 3 MB"},
        {"two blocks", "{0, plural, one {# app} other {# apps}} · {1, plural, one {# copy} other {# copies}}",
         {"2", "1"}, "en", "2 apps · 1 copy"},
        {"without its argument the block stays", items, {}, "it", items},
        {"an unclosed block stays as written", "{0, plural, one {# x}", {"1"}, "it", "{0, plural, one {# x}"},
        {"an argument that is itself a placeholder keeps the block",
         items, {"{3}"}, "it", "{3, plural, one {# elemento} other {# elementi}}"},
        {"an argument holding a placeholder is not filled again", items, {"{1} x"}, "it", "{1} x elementi"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each block is replaced by the branch its argument selects, with "#" standing for the
        // count, before interpolation fills the rest. A grouped "1.234" is read as a number, a
        // non-number falls to other, "=0" beats the language's category, and a block without its
        // argument or closing brace is left as written.
        EXPECT_EQ(L10n::interpolate(L10n::resolvePlurals(entry.templateText, entry.arguments, entry.language), entry.arguments),
                  entry.expected);
    }
}

TEST(L10nPlurals, FormattedAndFilledInTextsTakeTheirSingular) {
    FixtureBundle bundle;
    bundle.strings("en", {{"{0} elementi selezionati", "{0, plural, one {# item selected} other {# items selected}}"},
                          {"{0} gruppi · {1}", "{0, plural, one {# group} other {# groups}} · {1}"}})
        .strings("it", {{"{0} elementi selezionati", "{0, plural, one {# elemento selezionato} other {# elementi selezionati}}"}})
        .patterns({"{0} elementi selezionati", "{0} gruppi · {1}"});
    // The pattern's capture is the count: "1 elementi selezionati" captures "1", which selects the
    // singular branch of the English template. Italian takes the same branch from its own file's
    // template.
    expectLookups({
        {"a filled-in English text", "en", "1 elementi selezionati", "1 item selected"},
        {"a filled-in English plural", "en", "4 elementi selezionati", "4 items selected"},
        {"the Italian source takes its own singular", "it", "1 elementi selezionati", "1 elemento selezionato"},
        {"and keeps its plural", "it", "2 elementi selezionati", "2 elementi selezionati"},
        {"a second placeholder is filled", "en", "1 gruppi · 3 MB", "1 group · 3 MB"},
    });
    // trFormat takes the branch from its numeric argument in the source and in the translated
    // language alike.
    EXPECT_EQ(L10n::trFormat("{0} elementi selezionati", "it", 1), "1 elemento selezionato");
    EXPECT_EQ(L10n::trFormat("{0} elementi selezionati", "it", 5), "5 elementi selezionati");
    EXPECT_EQ(L10n::trFormat("{0} elementi selezionati", "en", 1), "1 item selected");
    EXPECT_EQ(L10n::trFormat("{0} gruppi · {1}", "en", 1, "2 KB"), "1 group · 2 KB");
}

// Every count of the shipped catalogue has its singular in both languages: a placeholder
// followed by one of the nouns (or participles) that count something is a count, unless it is
// listed here with what it holds instead.
TEST(L10nPlurals, EveryCountOfTheCatalogueHasASingularInItalianAndEnglish) {
    AppBundle::setResourceBundlePathOverride("");
    L10n::resetForTesting();
    const std::string bundle = AppBundle::resourceBundlePath();
    const std::set<std::string> countWords{
        "aggiornamenti", "altri",   "app",      "applicazioni", "cache",    "collegamenti", "complessivi",
        "copie",         "disponibili", "download", "elementi", "esclusi",  "file",         "gruppi",
        "immagini",      "installazioni", "installer", "log",   "percorsi", "presenti",     "profili",
        "rimossi",       "runtime",  "servizi",  "strumenti", "trovati"};
    const std::set<std::pair<std::string, int>> notCounts{
        {"{0} disponibili su {1}", 0},  // a size
    };
    std::ifstream patternFile(bundle + "/LocalizationPatterns.json");
    const auto sources = nlohmann::json::parse(patternFile).get<std::vector<std::string>>();
    const auto italian = StringsFile::readFile(bundle + "/it.lproj/Localizable.strings");
    const auto english = StringsFile::readFile(bundle + "/en.lproj/Localizable.strings");
    std::size_t counts = 0;
    for (const std::string& source : sources) {
        // A placeholder counts as a count when one space and then one of countWords follow it. For
        // example, in "{0} gruppi · {1}" the word after {0} is "gruppi", so both catalogues must
        // hold "{0, plural, one {" in that entry.
        for (std::size_t i = source.find('{'); i != std::string::npos; i = source.find('{', i + 1)) {
            const std::size_t close = source.find('}', i);
            // Skips a placeholder with no closing brace, one that ends the text, or one not
            // followed by a space.
            if (close == std::string::npos || close + 2 >= source.size() || source[close + 1] != ' ') continue;
            // The word runs up to the next space or listed punctuation. When none follows,
            // find_first_of gives npos and substr takes the rest of the text.
            std::string word = source.substr(close + 2, source.find_first_of(" .,:;?", close + 2) - close - 2);
            if (!countWords.contains(word)) continue;
            // The index is the digits between the braces.
            const int index = std::atoi(source.substr(i + 1, close - i - 1).c_str());
            if (notCounts.contains({source, index})) continue;
            ++counts;
            const std::string block = "{" + std::to_string(index) + ", plural, one {";
            // The block must be in both the Italian and the English entry; a missing entry fails
            // as well.
            for (const auto* table : {&italian, &english}) {
                const auto found = table->find(source);
                const bool has = found != table->end() && found->second.find(block) != std::string::npos;
                EXPECT_TRUE(has) << (table == &italian ? "it" : "en") << ": no singular for {" << index << "} in \""
                                 << source << "\"";
            }
        }
    }
    // A floor on how many counts were found, so a wording change that hides counts from the scan
    // fails the test instead of letting it pass with nothing checked.
    EXPECT_GT(counts, 50U) << "the scan no longer finds the catalogue's counts";
    // Spot checks on the shipped catalogues: a count of 1 takes the singular in both languages,
    // also when it sits inside a longer text.
    EXPECT_EQ(L10n::tr("1 percorsi in 2 s", "it"), "1 percorso in 2 s");
    EXPECT_EQ(L10n::tr("Trovati 1 aggiornamenti.", "en"), "Found 1 update.");
    EXPECT_EQ(L10n::tr("1 disponibili", "it"), "1 disponibile");
    EXPECT_EQ(L10n::tr(" · 1 percorsi non accessibili", "en"), " · 1 path not accessible");
}

}  // namespace l10nTests
}  // namespace
}  // namespace corvane
