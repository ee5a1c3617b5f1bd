// Language resources reader.
//
// Data flow: application checks → protected languages (preferred, the application's own
// "AppleLanguages", its development region, "en") → a stack of bundles, each read through its
// resource seal: every sealed entry inside a ".lproj" folder updates that folder's "all optional"
// value, nested code with a seal of its own is pushed → one record per folder.
// Invariants: entries whose keys could leave the application are never followed; a path that
// cannot be read with certainty (and a read cut short by a limit or by cancellation) makes every
// record non-optional; links are never followed to a folder.
#include "Corvane/Applications/ApplicationLanguageResources.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <sys/stat.h>
#include <unicode/uloc.h>
#include <unistd.h>

#include "Corvane/Applications/ApplicationInventory.h"
#include "Corvane/Applications/ApplicationPaths.h"
#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/CleanupItem.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/PropertyList.h"

namespace corvane {

namespace {

namespace Paths = ApplicationPaths;

// The two entry types isLocal can be asked to require.
enum class LocalKind { directory, regularFile };

std::string languageLowercased(std::string text) {
    // Lowercases byte by byte with tolower; the result is compared only against ASCII words and
    // suffixes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<std::uint32_t> languageFlagsOf(const std::string& path) { return FileFlags::read(path); }

bool languageFolderIsDataless(const std::string& path) {
    // If the flags cannot be read, the entry counts as not dataless.
    const auto flags = languageFlagsOf(path);
    return flags && (*flags & MacFileFlag::SF_DATALESS) != 0;
}

// lstat succeeds, the type is the requested one, and the contents are not only in the cloud.
bool isLocal(const std::string& path, LocalKind kind, struct stat* out = nullptr) {
    if (!Paths::isFileURL(path)) return false;
    struct stat st {};
    // Uses lstat, so a symbolic link is neither a directory nor a regular file here and is always
    // rejected.
    if (::lstat(path.c_str(), &st) != 0) return false;
    const bool typeMatches = kind == LocalKind::directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    if (!typeMatches || languageFolderIsDataless(path)) return false;
    if (out) *out = st;
    return true;
}

std::optional<PlistValue::Dictionary> readPlist(const std::string& path) {
    struct stat st {};
    if (!isLocal(path, LocalKind::regularFile, &st)) return std::nullopt;
    // The size is checked before reading, and the same limit is also passed to the reader.
    if (st.st_size > ApplicationLanguageResources::maximumPlistBytes) return std::nullopt;
    auto value = PropertyList::readFile(path, static_cast<std::size_t>(ApplicationLanguageResources::maximumPlistBytes));
    // A property list whose root is not a dictionary is treated as unreadable.
    if (!value || value->dictionary() == nullptr) return std::nullopt;
    return *value->dictionary();
}

bool isOptionalEntry(const PlistValue::Dictionary* attributes) {
    if (attributes == nullptr) return false;
    const auto found = attributes->find("optional");
    // An entry is optional only when its attributes are a dictionary with "optional" set to
    // boolean true. A missing key, a non-boolean value or a bare (non-dictionary) entry counts as
    // required.
    return found != attributes->end() && found->second.boolean() && *found->second.boolean();
}

// Empty pieces are kept so that unsafe keys can be detected: "a//b" gives "a", "", "b"; "a/" gives
// "a", ""; an empty text gives one empty piece.
std::vector<std::string> splitKeepingEmpty(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool isHiddenName(const std::string& directory, const std::string& name) {
    // A name is hidden if it starts with a dot or carries UF_HIDDEN; unreadable flags count as not
    // hidden.
    if (!name.empty() && name.front() == '.') return true;
    const auto flags = languageFlagsOf(Paths::appending(directory, name));
    return flags && (*flags & MacFileFlag::UF_HIDDEN) != 0;
}

// Old localisation folders are named after the language in English.
const std::map<std::string, std::string>& legacyLanguageNames() {
    // Lookups lowercase the folder name first, so "English" and "english" both map to "en".
    static const std::map<std::string, std::string> names{
        {"arabic", "ar"},     {"catalan", "ca"},    {"chinese", "zh"},    {"croatian", "hr"},
        {"czech", "cs"},      {"danish", "da"},     {"dutch", "nl"},      {"english", "en"},
        {"estonian", "et"},   {"finnish", "fi"},    {"french", "fr"},     {"german", "de"},
        {"greek", "el"},      {"hebrew", "he"},     {"hindi", "hi"},      {"hungarian", "hu"},
        {"icelandic", "is"},  {"indonesian", "id"}, {"italian", "it"},    {"japanese", "ja"},
        {"korean", "ko"},     {"latvian", "lv"},    {"lithuanian", "lt"}, {"malay", "ms"},
        {"norwegian", "nb"},  {"polish", "pl"},     {"portuguese", "pt"}, {"romanian", "ro"},
        {"russian", "ru"},    {"slovak", "sk"},     {"slovenian", "sl"},  {"spanish", "es"},
        {"swedish", "sv"},    {"thai", "th"},       {"turkish", "tr"},    {"ukrainian", "uk"},
        {"vietnamese", "vi"},
    };
    return names;
}

}  // namespace

namespace {

bool isGenderWord(const std::string& piece) {
    const std::string lower = languageLowercased(piece);
    return lower == "feminine" || lower == "masculine" || lower == "neuter";
}

}  // namespace

std::string ApplicationLanguageResources::canonicalLanguageIdentifier(const std::string& name) {
    if (name.empty()) return name;
    // A grammatical-gender suffix is kept as the last piece whatever the locale rules make of it,
    // so such variants stay recognisable.
    const auto separator = name.find_last_of("-_");
    // separator > 0 stops a name such as "-feminine" from being split into an empty language.
    // Example: "de_DE-feminine" becomes the canonical form of "de_DE" followed by "-feminine".
    if (separator != std::string::npos && separator > 0 && isGenderWord(name.substr(separator + 1))) {
        return canonicalLanguageIdentifier(name.substr(0, separator)) + "-" + languageLowercased(name.substr(separator + 1));
    }
    // Legacy English names are checked before ICU, so "French" becomes "fr".
    const auto legacy = legacyLanguageNames().find(languageLowercased(name));
    if (legacy != legacyLanguageNames().end()) return legacy->second;
    // ICU receives a C string, so a name containing NUL, or one longer than 150 bytes, is returned
    // unchanged rather than passed in.
    if (name.find('\0') != std::string::npos || name.size() > 150) return name;
    char canonical[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    // The name is canonicalised, then converted to a BCP-47 tag. Any failure or truncation returns
    // the name unchanged, as does an empty or "und" result.
    uloc_canonicalize(name.c_str(), canonical, sizeof canonical, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return name;
    char tag[ULOC_FULLNAME_CAPACITY] = {};
    status = U_ZERO_ERROR;
    uloc_toLanguageTag(canonical, tag, sizeof tag, false, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return name;
    const std::string result = tag;
    if (result.empty() || result == "und") return name;
    return result;
}

std::string ApplicationLanguageResources::baseLanguage(const std::string& language) {
    std::string canonical = canonicalLanguageIdentifier(language);
    // Takes the first non-empty piece of the canonical form, lowercased, so "zh-Hant" gives "zh".
    // If every piece is empty, it falls back to the lowercased input.
    std::replace(canonical.begin(), canonical.end(), '_', '-');
    for (const auto& piece : splitKeepingEmpty(canonical, '-')) {
        if (!piece.empty()) return languageLowercased(piece);
    }
    return languageLowercased(language);
}

bool ApplicationLanguageResources::isApplicationLanguageIdentifier(const std::string& identifier) {
    std::string last;
    std::string current;
    // Tracks the last non-empty piece, so trailing separators are ignored. "fr-feminine" is
    // rejected, while "fr--" is judged by "fr".
    for (char c : languageLowercased(identifier)) {
        if (c == '-' || c == '_') {
            if (!current.empty()) last = current;
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) last = current;
    return last != "feminine" && last != "masculine" && last != "neuter";
}

std::set<std::string> ApplicationLanguageResources::nestedDevelopmentLanguages(const std::string& folder,
                                                                                const std::string& applicationURL) {
    std::set<std::string> languages;
    const std::string root = Paths::standardized(applicationURL);
    std::string directory = Paths::parent(folder);
    // Walks up from the folder's parent while the directory is strictly inside the application.
    // The application itself is excluded because read() adds its own region separately.
    while (Paths::isStrictlyUnder(directory, root)) {
        const std::string extension = lowercasePathExtension(directory);
        if (extension == "bundle" || extension == "framework" || extension == "app" || extension == "appex" ||
            extension == "xpc") {
            // Every Info.plist location found in a bundle-like folder is read, and every region
            // found is collected.
            for (const char* relative : {"Contents/Info.plist", "Resources/Info.plist", "Info.plist"}) {
                const auto info = readPlist(Paths::appending(directory, relative));
                if (!info) continue;
                const auto region = info->find("CFBundleDevelopmentRegion");
                if (region != info->end() && region->second.string()) {
                    languages.insert(baseLanguage(*region->second.string()));
                }
            }
        }
        directory = Paths::parent(directory);
    }
    return languages;
}

// A single language: the program's current one.
std::vector<std::string> ApplicationLanguageResources::systemPreferredLanguages() { return {L10n::language()}; }

std::optional<std::vector<std::string>> ApplicationLanguageResources::appleLanguagesFromPreferences(
    const std::string& bundleIdentifier) {
    // Rejects empty identifiers, a leading dot, and any slash or NUL, so the composed path names
    // one file directly in the Preferences folder.
    if (bundleIdentifier.empty() || bundleIdentifier.front() == '.' ||
        bundleIdentifier.find('/') != std::string::npos || bundleIdentifier.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const std::string path = MacRoot::current().homePath("Library/Preferences/" + bundleIdentifier + ".plist");
    const auto preferences = readPlist(path);
    if (!preferences) return std::nullopt;
    const auto found = preferences->find("AppleLanguages");
    if (found == preferences->end() || found->second.array() == nullptr) return std::nullopt;
    std::vector<std::string> languages;
    for (const auto& value : *found->second.array()) {
        // All or nothing: a single non-string element discards the whole list.
        if (value.string() == nullptr) return std::nullopt;
        languages.push_back(*value.string());
    }
    return languages;
}

bool ApplicationLanguageResources::isWritableLocalDirectory(const std::string& url) {
    // Requires all of the following: the standardized path is a local directory; resolving links
    // leaves it unchanged; its parent is writable and searchable, as a move needs; and its flags
    // are readable and carry none of the immutable bits.
    const std::string path = Paths::standardized(url);
    if (!isLocal(path, LocalKind::directory)) return false;
    if (Paths::resolvingSymlinks(path) != path) return false;
    if (::access(Paths::parent(path).c_str(), W_OK | X_OK) != 0) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    const auto flags = languageFlagsOf(path);
    if (!flags) return false;
    return (*flags & MacFileFlag::kImmutableMask) == 0;
}

ApplicationLanguageResources::Report ApplicationLanguageResources::read(
    const std::string& applicationURL, const std::vector<std::string>& preferredLanguages, int maximumSeals,
    int maximumEntries, std::stop_token stop, const AppleLanguagesLookup& appleLanguages) {
    Report report;
    const std::string root = Paths::standardized(applicationURL);

    // 1. The application itself.
    std::optional<ApplicationInventory::BundleMetadata> metadata;
    // The root must be a file path ending in .app that is itself a local directory.
    if (Paths::isFileURL(root) && lowercasePathExtension(root) == "app" && isLocal(root, LocalKind::directory)) {
        metadata = ApplicationInventory::bundleMetadata(root);
    }
    // A wrapped iOS application, unreadable metadata, or a root reached through a link yields only
    // the root as unreadable and no resources.
    if (!metadata || metadata->isWrappedIOSApplication || Paths::resolvingSymlinks(root) != root) {
        report.unreadablePaths.push_back(root);
        return report;
    }
    const std::string applicationName = metadata->name();

    // 2. Its Info.plist.
    PlistValue::Dictionary info;
    // The bundled layout is tried before the flat one. If neither is readable, info stays empty
    // and the development region defaults to "en".
    if (auto contents = readPlist(Paths::appending(root, "Contents/Info.plist"))) {
        info = std::move(*contents);
    } else if (auto flat = readPlist(Paths::appending(root, "Info.plist"))) {
        info = std::move(*flat);
    }

    // 3. Protected languages.
    std::vector<std::string> protectedList = preferredLanguages;
    if (const auto identifier = metadata->bundleIdentifier()) {
        // The injected lookup is used when set, otherwise the preference file. A missing list adds
        // nothing.
        const auto own = appleLanguages ? appleLanguages(*identifier) : appleLanguagesFromPreferences(*identifier);
        if (own) protectedList.insert(protectedList.end(), own->begin(), own->end());
    }
    const auto region = info.find("CFBundleDevelopmentRegion");
    // The development region, or "en" when absent, is protected, and "en" is always added as well.
    protectedList.push_back(region != info.end() && region->second.string() ? *region->second.string()
                                                                             : std::string("en"));
    protectedList.push_back("en");
    std::set<std::string> protectedLanguages;
    // Protection compares base languages: a preferred "pt-BR" protects both "pt.lproj" and
    // "pt_PT.lproj".
    for (const auto& language : protectedList) protectedLanguages.insert(baseLanguage(language));

    // 4–5. The walk of seals.
    std::vector<std::string> stack{root};
    std::set<std::string> sealsRead;
    // A folder starts true at its first sealed optional file and turns false for good at any
    // required one. Folders of unsealed bundles are set false outright.
    std::map<std::string, bool> folders;  // folder path → all sealed files optional so far
    std::set<std::string> unreadable;
    long long entryCount = 0;
    bool stopped = false;

    // stopped is set when the entry loop hits the entry limit or a cancellation.
    while (!stack.empty() && !stopped) {
        const std::string bundle = stack.back();
        stack.pop_back();
        // Cancellation marks the bundle unreadable, which makes every record non-optional.
        if (stop.stop_requested()) {
            unreadable.insert(bundle);
            report.wasCancelled = true;
            break;
        }
        // Example: with maximumSeals 1, the root's seal is read, then the first nested bundle
        // popped is marked unreadable and the walk ends.
        if (static_cast<long long>(sealsRead.size()) >= maximumSeals) {
            unreadable.insert(bundle);
            break;
        }

        std::optional<std::string> seal;
        // The bundled, flat and versioned-framework seal locations are tried in turn. The first
        // one that resolves strictly inside the root and is a local regular file wins.
        for (const char* relative : {"Contents/_CodeSignature/CodeResources", "_CodeSignature/CodeResources",
                                     "Versions/Current/_CodeSignature/CodeResources"}) {
            const std::string candidate = Paths::resolvingSymlinks(Paths::appending(bundle, relative));
            if (Paths::isStrictlyUnder(Paths::standardized(candidate), root) &&
                isLocal(candidate, LocalKind::regularFile)) {
                seal = candidate;
                break;
            }
        }

        // A bundle without a seal contributes the visible .lproj folders of Contents/Resources and
        // of the bundle itself, all non-optional. An unlistable directory is recorded as
        // unreadable.
        if (!seal) {
            for (const std::string& directory : {Paths::appending(bundle, "Contents/Resources"), bundle}) {
                if (!isLocal(directory, LocalKind::directory)) continue;
                const auto names = Paths::directoryNames(directory);
                if (!names) {
                    unreadable.insert(directory);
                    continue;
                }
                for (const auto& name : *names) {
                    if (isHiddenName(directory, name) || lowercasePathExtension(name) != "lproj") continue;
                    const std::string item = Paths::appending(directory, name);
                    if (isLocal(item, LocalKind::directory)) folders[item] = false;
                }
            }
            continue;
        }

        // A seal reached twice, for example through two links to the same nested code, is read
        // only once.
        if (!sealsRead.insert(*seal).second) continue;
        const auto sealDictionary = readPlist(*seal);
        const PlistValue::Dictionary* files2 = nullptr;
        if (sealDictionary) {
            const auto found = sealDictionary->find("files2");
            if (found != sealDictionary->end()) files2 = found->second.dictionary();
        }
        // A seal that is unreadable or has no "files2" dictionary makes its bundle unreadable.
        if (files2 == nullptr) {
            unreadable.insert(bundle);
            continue;
        }

        // Keys are relative to the folder holding _CodeSignature. Example:
        // App.app/Contents/_CodeSignature/CodeResources gives App.app/Contents.
        const std::string base = Paths::parent(Paths::parent(*seal));
        for (const auto& [key, value] : *files2) {
            if (stop.stop_requested()) {
                unreadable.insert(bundle);
                report.wasCancelled = true;
                stopped = true;
                break;
            }
            // The entry count runs across all seals, not per seal.
            if (++entryCount > maximumEntries) {
                unreadable.insert(bundle);
                stopped = true;
                break;
            }
            const auto pieces = splitKeepingEmpty(key, '/');
            // Unsafe keys are empty, absolute, contain NUL, or have an empty, "." or ".." piece,
            // for example "a//b", "../x" or "a/".
            const bool unsafeKey = key.empty() || key.front() == '/' || key.find('\0') != std::string::npos ||
                                   std::any_of(pieces.begin(), pieces.end(), [](const std::string& piece) {
                                       return piece.empty() || piece == "." || piece == "..";
                                   });
            if (unsafeKey) {
                unreadable.insert(bundle);
                continue;
            }
            const std::string entry = Paths::standardized(Paths::appending(base, key));
            // Even a safe key must still lie strictly inside the root after standardizing.
            if (!Paths::isStrictlyUnder(entry, root)) {
                unreadable.insert(bundle);
                continue;
            }
            const PlistValue::Dictionary* attributes = value.dictionary();

            struct stat st {};
            if (::lstat(entry.c_str(), &st) != 0) {
                const int error = errno;
                // A missing file is tolerated only if it is sealed as optional. ENOTDIR covers a
                // path component that is not a folder. Any other failure makes the entry
                // unreadable.
                if ((error == ENOENT || error == ENOTDIR) && isOptionalEntry(attributes)) continue;
                unreadable.insert(entry);
                continue;
            }
            // Contents held only remotely cannot be judged, so the entry is marked unreadable.
            if (languageFolderIsDataless(entry)) {
                unreadable.insert(entry);
                continue;
            }

            // Finds the first piece ending in ".lproj", ignoring case. Only a key with something
            // beneath that piece affects a folder; a key naming the folder itself is skipped.
            std::size_t lprojIndex = pieces.size();
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (languageLowercased(pieces[i]).ends_with(".lproj")) {
                    lprojIndex = i;
                    break;
                }
            }
            if (lprojIndex + 1 < pieces.size()) {
                std::string folder = base;
                // Example: key "Resources/fr.lproj/Localizable.strings" gives the folder
                // base/Resources/fr.lproj.
                for (std::size_t i = 0; i <= lprojIndex; ++i) folder = Paths::appending(folder, pieces[i]);
                folder = Paths::standardized(folder);
                const std::string resolved = Paths::resolvingSymlinks(folder);
                // The folder must stay inside the root after resolving, be a local directory, and
                // be reached through no link.
                if (!Paths::isStrictlyUnder(Paths::standardized(resolved), root) ||
                    !isLocal(folder, LocalKind::directory) || resolved != folder) {
                    unreadable.insert(folder);
                    continue;
                }
                const auto existing = folders.find(folder);
                const bool earlier = existing == folders.end() || existing->second;
                folders[folder] = isOptionalEntry(attributes) && earlier;
            }

            // A "cdhash" or "requirement" attribute marks nested code with its own seal. Its
            // resolved path is pushed for walking if it is a local directory inside the root.
            if (attributes && (attributes->count("cdhash") != 0 || attributes->count("requirement") != 0)) {
                const std::string nested = Paths::standardized(Paths::resolvingSymlinks(entry));
                if (Paths::isStrictlyUnder(nested, root) && isLocal(nested, LocalKind::directory)) {
                    stack.push_back(nested);
                }
            }
        }
    }

    // 6–8. One record per folder, gender variants dropped; the table and set are ordered.
    for (const auto& [path, allOptional] : folders) {
        const std::string folderName = Paths::lastComponent(path);
        // Drops the six characters of ".lproj"; every collected folder ends in that suffix, so
        // "pt_BR.lproj" gives "pt_BR".
        const std::string language = folderName.size() >= 6 ? folderName.substr(0, folderName.size() - 6) : folderName;
        ApplicationLanguageResource resource;
        resource.applicationURL = root;
        resource.applicationName = applicationName;
        resource.url = path;
        resource.languageIdentifier = canonicalLanguageIdentifier(language);
        // Any unreadable path anywhere in the walk makes every record non-optional.
        resource.isOptional = allOptional && unreadable.empty();
        const std::string base = baseLanguage(language);
        // A folder is protected if it is "Base", if its base language is protected, or if it is
        // the development region of an enclosing nested bundle.
        resource.isProtectedLanguage = languageLowercased(language) == "base" || protectedLanguages.count(base) != 0 ||
                                       nestedDevelopmentLanguages(path, root).count(base) != 0;
        // Gender variants are dropped only after their flags have been computed, so they never
        // appear in the report.
        if (!isApplicationLanguageIdentifier(resource.languageIdentifier)) continue;
        report.resources.push_back(std::move(resource));
    }
    // Unreadable paths come from a set, so the list is sorted and has no duplicates.
    report.unreadablePaths.assign(unreadable.begin(), unreadable.end());
    return report;
}

}  // namespace corvane
