#pragma once
// Every user text is written in Italian in the code and looked up by that text. Thread-safe:
// the catalogues (one LocalizationStore per localisation of the resource bundle) are built
// once, on first use, and only read afterwards; every operation may be called from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Corvane/Shared/Date.h"

namespace corvane {

struct L10n {
    // The current language code ("it", "en"): the first of the user's preferred languages that
    // the resource bundle has, else the bundle's development localisation, else "en".
    static std::string language();
    // The bundle's localisations (its "*.lproj" folders) without "Base", sorted.
    static std::vector<std::string> supportedLanguages();
    // The development localisation: the app's Info.plist CFBundleDevelopmentRegion; "it" when
    // the program has no Info.plist (test programs); nullopt when the Info.plist names none.
    static std::optional<std::string> developmentLocalization();

    // The user's preferred languages, most preferred first: the override when one is set, else
    // the process's locale ("LANGUAGE" list, then the LC_MESSAGES locale) as POSIX names.
    static std::vector<std::string> preferredLanguages();
    // Set by the app's "--language" switch and by tests; an empty list means "no preference".
    static void setPreferredLanguagesOverride(std::vector<std::string> languages);
    static void clearPreferredLanguagesOverride();
    // Drops the cached bundle facts and catalogues, so the next call reads the (possibly
    // overridden) resource bundle again. Tests only; not safe while other threads translate.
    static void resetForTesting();

    // Whether texts take their words for a Linux host (HostWording): true while Corvane runs on
    // the host, false inside a Mac root. MacRoot::setCurrent keeps it in step; until then it
    // holds, as the current Mac root is the host.
    static bool hostWording() noexcept;
    static void setHostWording(bool host) noexcept;

    // The key translated into `language` (the key itself when there is no translation); on the
    // host, a text with a host wording is looked up by that.
    static std::string tr(std::string_view key, const std::string& language);
    static std::string tr(std::string_view key) { return tr(key, language()); }

    // Formatting form: the translated key with {0}, {1} … replaced by the arguments' texts.
    template <typename... Args>
    static std::string trFormat(std::string_view key, const std::string& language, const Args&... args) {
        const std::vector<std::string> arguments{argumentText(args)...};
        return interpolate(resolvePlurals(tr(key, language), arguments, language), arguments);
    }
    template <typename... Args>
    static std::string format(std::string_view key, const Args&... args) {
        return trFormat(key, language(), args...);
    }

    // Single pass: an argument that itself holds "{1}" is not substituted again. A placeholder
    // whose index has no argument stays as it is.
    static std::string interpolate(std::string_view templateText, const std::vector<std::string>& arguments);

    // Counts in the catalogue's plural forms: every block "{N, plural, one {…} other {…}}" of a
    // template becomes the branch that the plural rules (ICU) of `language` give the number in
    // argument N, with "#" standing for the argument ("{N}", filled by the interpolation that
    // follows). An exact branch "=2 {…}" wins over the keywords; "other" is the fallback, also
    // for an argument that is no number (digit grouping is read). An argument that is itself a
    // lone placeholder "{K}" keeps the block, as "{K, plural, …}", for a later interpolation;
    // a block without its argument, or one that does not parse, stays as written.
    static std::string resolvePlurals(std::string_view templateText, const std::vector<std::string>& arguments,
                                      const std::string& language);
    // The plural keyword ("one", "other", …) of `count` in `language`.
    static std::string pluralCategory(std::int64_t count, const std::string& language);

    // One fraction digit, no grouping, the locale's decimal separator.
    static std::string decimal(double value, const std::string& language);
    // An integer with the locale's grouping ("1.234" in Italian); without a language, the
    // current one. Counts shown to the user take this form, so that they read alike everywhere.
    static std::string groupedInteger(std::int64_t value, const std::string& language);
    static std::string groupedInteger(std::int64_t value) { return groupedInteger(value, language()); }
    // A count of things (a container's size), grouped in the current language.
    static std::string groupedCount(std::size_t count) { return groupedInteger(static_cast<std::int64_t>(count)); }
    // Day, abbreviated month, year in the locale's order.
    static std::string date(Date date, const std::string& language);
    // Hour and minute in the locale's form.
    static std::string time(Date date, const std::string& language);
    // Hour, minute and second in the locale's form.
    static std::string timeWithSeconds(Date date, const std::string& language);
    // Day, abbreviated month, year, hour and minute in one piece, in the locale's form.
    static std::string dateTime(Date date, const std::string& language);

    // Plain textual description of a formatting argument.
    static std::string argumentText(const std::string& text) { return text; }
    static std::string argumentText(std::string_view text) { return std::string(text); }
    static std::string argumentText(const char* text) { return text; }
    template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer>>>
    static std::string argumentText(Integer value) {
        return std::to_string(value);
    }
};

}  // namespace corvane
