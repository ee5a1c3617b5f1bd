#pragma once
// The display name of a launch agent or daemon: the localised name of the application bundle
// holding the program it starts, else the bundle's own name, else the property list's file
// name.
//
// The files read belong to other applications and may be anything (links, cloud placeholders,
// huge files, hostile names), so every path is checked piece by piece without following links,
// dataless items are refused, and each file is opened relative to its folder's descriptor
// without following links, checked to be the object examined, and read whole only within
// 1 byte to 1 MiB. Paths are the Mac's; inside a Mac root the walk starts at the root's folder
// (its "/"), on the host at "/". Nothing is reported and nothing written: every refusal moves
// on to the next candidate or the fallback. Stateless; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/PropertyList.h"

namespace corvane {

struct StartupItemPresentation {
    static constexpr std::size_t maximumPathBytes = 1023;
    static constexpr std::size_t maximumFileBytes = 1048576;
    static constexpr std::size_t maximumNameCharacters = 512;
    static constexpr std::size_t maximumLocalizationBytes = 64;

    // The name for the property list at `plistPath` whose program is `executablePath` (a Mac
    // path), in `language`. Never fails.
    static std::string name(const std::string& plistPath, const std::optional<std::string>& executablePath,
                            const std::string& language, const MacRoot& root = MacRoot::current());

    enum class FinalType { regularFile, directory };

    // The pieces of an absolute path of at most 1,023 bytes without NUL, "." or ".." pieces.
    static std::optional<std::vector<std::string>> absoluteComponents(std::string_view path);
    // Every prefix of the path is a real (not dataless) directory, and the whole path of `type`;
    // a link anywhere refuses.
    static bool safeLocalPath(const std::vector<std::string>& components, FinalType type, const MacRoot& root);
    // The property list (any format, or a strings file) at the path, read as described above;
    // its top level must be a dictionary.
    static std::optional<PlistValue> dictionary(const std::vector<std::string>& components, const MacRoot& root);
    // "CFBundleDisplayName", then "CFBundleName": the first text that, trimmed, is not empty,
    // has at most 512 characters and no NUL, line feed or carriage return.
    static std::optional<std::string> displayName(const PlistValue& dictionary);
    // The language folders to try, in order, without duplicates (see the .cpp); `ownLanguages`
    // are the application's own localisations (L10n::supportedLanguages()).
    static std::vector<std::string> localizationCandidates(const std::string& language, const PlistValue& info,
                                                           const std::vector<std::string>& ownLanguages);
    // 1 to 64 bytes of ASCII letters, digits, "-" and "_".
    static bool isLocalizationComponent(std::string_view text) noexcept;

    // The platform's canonical identifier of a language ("pt_BR" -> "pt-BR") and its choice among
    // declared localisations for one preference (ICU stands in for both).
    static std::string canonicalLanguageIdentifier(const std::string& language);
    static std::vector<std::string> preferredLocalizations(const std::vector<std::string>& localizations,
                                                           const std::string& preference);
};

}  // namespace corvane
