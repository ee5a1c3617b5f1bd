#pragma once
// Which localisation folders (".lproj") of one application could be moved away without breaking
// its code signature, and which belong to a language that must stay. Only the application's own
// resource seals ("_CodeSignature/CodeResources", dictionary "files2") are trusted; anything that
// cannot be read with certainty is reported, and then no folder of the application is optional.
// Static, synchronous, no state, never throws; reads the disk only. Callable from any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace corvane {

struct ApplicationLanguageResource {
    std::string applicationURL;  // the standardized application path given to read
    std::string applicationName;
    std::string url;                 // the localisation folder
    std::string languageIdentifier;  // canonical identifier of the folder name without ".lproj"
    bool isOptional = false;          // every sealed file inside is optional and the read was complete
    bool isProtectedLanguage = false;  // Base, a preferred or development language, or a nested one

    bool operator==(const ApplicationLanguageResource&) const = default;
};

struct ApplicationLanguageResources {
    struct Report {
        std::vector<ApplicationLanguageResource> resources;  // by folder path, ascending
        std::vector<std::string> unreadablePaths;            // distinct, ascending; empty = complete read
        // The read was stopped by cancellation: `unreadablePaths` then holds the bundle whose
        // seals were not finished, so the report never reads as complete.
        bool wasCancelled = false;

        bool operator==(const Report&) const = default;
    };

    // The "AppleLanguages" preference of another application; nullopt when it has none.
    using AppleLanguagesLookup = std::function<std::optional<std::vector<std::string>>(const std::string& bundleIdentifier)>;

    static constexpr int standardMaximumSeals = 256;
    static constexpr int standardMaximumEntries = 100000;
    static constexpr std::int64_t maximumPlistBytes = 32000000;

    // `appleLanguages` defaults to appleLanguagesFromPreferences.
    static Report read(const std::string& applicationURL, const std::vector<std::string>& preferredLanguages,
                       int maximumSeals, int maximumEntries, std::stop_token stop = {},
                       const AppleLanguagesLookup& appleLanguages = {});

    // True when the folder can be moved away safely: a local directory (not dataless), no link on
    // its path, the parent writable and searchable, and none of the immutable, append-only and
    // restricted flags.
    static bool isWritableLocalDirectory(const std::string& url);

    // The user's preferred languages (the application's current language for now).
    static std::vector<std::string> systemPreferredLanguages();
    // "AppleLanguages" of `~/Library/Preferences/<bundleIdentifier>.plist` in the current Mac
    // home, when it is a list of strings. Identifiers that could leave that folder give nullopt.
    static std::optional<std::vector<std::string>> appleLanguagesFromPreferences(const std::string& bundleIdentifier);

    // Canonical language identifier of a folder name ("pt_BR" → "pt-BR", "English" → "en").
    static std::string canonicalLanguageIdentifier(const std::string& name);
    // The language without region or script ("pt_BR", "pt-PT", "PT" → "pt").
    static std::string baseLanguage(const std::string& language);
    // False for grammatical-gender variants ("fr-feminine", "de_neuter").
    static bool isApplicationLanguageIdentifier(const std::string& identifier);
    // Development languages of the bundles (framework, plug-in …) that enclose `folder` inside
    // the application, as base languages.
    static std::set<std::string> nestedDevelopmentLanguages(const std::string& folder, const std::string& applicationURL);
};

}  // namespace corvane
