// Candidates of the localised name (localizationCandidates), in order, without duplicates:
//   1. when the requested language is one the application itself speaks (the same code, or the
//      same base language): the variants of its canonical identifier, then the variants of the
//      bundle's declared localisations the platform prefers for it that share its base;
//   2. the variants of the bundle's development region;
//   3. "Base".
// The variants of a valid name: with "_" written "-", with "-" written "_", and its base
// language in lower case.
#include "Corvane/Privacy/StartupItemDisplayNames.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/StartupText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/StringsFile.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

using Presentation = StartupItemPresentation;

// Joins the first `count` components without a leading slash, so
// {"Applications","X.app","Contents"} with count 2 gives "Applications/X.app".
std::string joinedPieces(const std::vector<std::string>& components, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += (i == 0 ? "" : "/") + components[i];
    return path;
}

bool isDataless(const std::string& hostPath) {
    // A flag read that fails counts as not dataless.
    const auto flags = FileFlags::read(hostPath);
    return flags && (*flags & MacFileFlag::SF_DATALESS) != 0;
}

bool isDatalessDescriptor(int fd) {
    const auto flags = FileFlags::readDescriptor(fd);
    return flags && (*flags & MacFileFlag::SF_DATALESS) != 0;
}

fsx::FD openRootFolder(const MacRoot& root) {
    // O_NOFOLLOW is applied only to the host root, so the root folder of any other root may itself
    // be reached through a link. Every later lookup is relative to this descriptor.
    const int flags = O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC | (root.isHost() ? O_NOFOLLOW : 0);
    return fsx::FD(::open(root.folder().c_str(), flags));
}

bool acceptableFile(const struct stat& st) {
    // The file must be regular, have at least one read bit set, and hold between 1 and
    // maximumFileBytes bytes; an empty file is refused.
    return S_ISREG(st.st_mode) && (st.st_mode & 0444) != 0 && st.st_size >= 1 &&
           static_cast<std::uint64_t>(st.st_size) <= Presentation::maximumFileBytes;
}

// The first piece of a language name split at "-" (and "_" when asked), lower-cased.
std::optional<std::string> baseLanguage(std::string_view language, bool splittingUnderscore) {
    // Leading separators are skipped, so "-en" gives "en". "zh_Hant-TW" gives "zh" when splitting
    // at "_" and "zh_hant" otherwise.
    std::string piece;
    for (const char c : language) {
        if (c == '-' || (splittingUnderscore && c == '_')) {
            if (!piece.empty()) break;
            continue;
        }
        piece += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    }
    if (piece.empty()) return std::nullopt;
    return piece;
}

std::string replacing(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// An ordered list without duplicates. add() drops any text that is not a valid localisation
// component, so every candidate can be used safely inside an ".lproj" file name.
class Candidates {
public:
    void add(const std::string& value) {
        if (Presentation::isLocalizationComponent(value) &&
            std::find(list_.begin(), list_.end(), value) == list_.end()) {
            list_.push_back(value);
        }
    }
    // "pt_BR" gives "pt-BR", then "pt_BR" (already present only if equal), then "pt".
    void addVariants(const std::string& value) {
        if (!Presentation::isLocalizationComponent(value)) return;
        add(replacing(value, '_', '-'));
        add(replacing(value, '-', '_'));
        if (const auto base = baseLanguage(value, true)) add(*base);
    }
    std::vector<std::string> take() { return std::move(list_); }

private:
    std::vector<std::string> list_;
};

}  // namespace

// Empty pieces from doubled or trailing slashes are skipped, while "." or ".." rejects the whole
// path. So "/Applications//X.app/" gives {"Applications","X.app"}, and "/" gives nullopt.
std::optional<std::vector<std::string>> StartupItemPresentation::absoluteComponents(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.size() > maximumPathBytes ||
        path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) {
            const std::string_view piece = path.substr(start, end - start);
            if (piece == "." || piece == "..") return std::nullopt;
            pieces.emplace_back(piece);
        }
        start = end + 1;
    }
    if (pieces.empty()) return std::nullopt;
    return pieces;
}

// Checks each prefix relative to the root descriptor without following links, so a link anywhere
// fails the directory or regular-file test. Each prefix must also hold local data. This only
// inspects; dictionary() checks again while it opens.
bool StartupItemPresentation::safeLocalPath(const std::vector<std::string>& components, FinalType type,
                                            const MacRoot& root) {
    if (components.empty()) return false;
    const fsx::FD rootFolder = openRootFolder(root);
    if (!rootFolder) return false;
    for (std::size_t count = 1; count <= components.size(); ++count) {
        const std::string relative = joinedPieces(components, count);
        struct stat st {};
        if (::fstatat(rootFolder.get(), relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (isDataless(root.path("/" + relative))) return false;
        const bool last = count == components.size();
        const bool wantsDirectory = !last || type == FinalType::directory;
        if (wantsDirectory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
    }
    return true;
}

std::optional<PlistValue> StartupItemPresentation::dictionary(const std::vector<std::string>& components,
                                                              const MacRoot& root) {
    if (!safeLocalPath(components, FinalType::regularFile, root)) return std::nullopt;
    // Walks one component at a time by descriptor. Each opened object must match the device and
    // inode of the lstat just before, so a component swapped between the look and the open is
    // refused.
    fsx::FD current = openRootFolder(root);
    if (!current) return std::nullopt;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        const std::string& piece = components[i];
        struct stat seen {};
        if (::fstatat(current.get(), piece.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        if (isDataless(root.path("/" + joinedPieces(components, i + 1)))) return std::nullopt;
        if (last ? !acceptableFile(seen) : !S_ISDIR(seen.st_mode)) return std::nullopt;
        // The file itself only once it is seen to be one: a FIFO or device is never opened.
        fsx::FD next;
        if (last) {
            try {
                next = fsx::openRegularAt(current.get(), piece, O_RDONLY);
            } catch (const fsx::SystemError&) {
                return std::nullopt;
            }
        } else {
            // Intermediate folders are opened with O_NOFOLLOW and O_DIRECTORY, so neither a link
            // nor a non-directory can stand in for one.
            next.reset(::openat(current.get(), piece.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY));
        }
        if (!next) return std::nullopt;
        struct stat opened {};
        if (::fstat(next.get(), &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino ||
            isDatalessDescriptor(next.get())) {
            return std::nullopt;
        }
        current = std::move(next);
    }
    struct stat last {};
    // The size is taken again from the opened file and read exactly; a file that shrank since
    // gives nullopt.
    if (::fstat(current.get(), &last) != 0 || !acceptableFile(last) || isDatalessDescriptor(current.get())) {
        return std::nullopt;
    }
    const auto read = fsx::readExactly(current.get(), static_cast<std::size_t>(last.st_size));
    if (!read) return std::nullopt;
    const std::string& bytes = *read;
    // A property list is tried first. One that parses but is not a dictionary is refused outright
    // rather than tried as a strings file.
    if (auto value = PropertyList::parse(bytes)) {
        if (value->dictionary()) return value;
        return std::nullopt;
    }
    try {
        PlistValue::Dictionary strings;
        // The strings file's values are wrapped as property-list strings, so callers look them up
        // the same way as in Info.plist.
        for (auto& [key, text] : StringsFile::parse(bytes)) strings.emplace(key, PlistValue(std::move(text)));
        return PlistValue(std::move(strings));
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<std::string> StartupItemPresentation::displayName(const PlistValue& dictionary) {
    // CFBundleDisplayName wins. A value that is empty after trimming, contains NUL, a newline or a
    // carriage return, or is too long is skipped in favour of the next key.
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        const auto value = dictionary.stringForKey(key);
        if (!value) continue;
        std::string name = startupText::trimmed(*value);
        // The view is built with length 3 so the NUL byte is part of the searched set.
        if (name.empty() || name.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos) continue;
        std::size_t characters = 0;
        // Characters are counted as UTF-8 bytes that are not continuation bytes, so "é" (two
        // bytes) counts as 1.
        for (const char c : name) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        if (characters > maximumNameCharacters) continue;
        return name;
    }
    return std::nullopt;
}

bool StartupItemPresentation::isLocalizationComponent(std::string_view text) noexcept {
    if (text.empty() || text.size() > maximumLocalizationBytes) return false;
    // Only ASCII letters, digits, "-" and "_" are allowed, so a component can never contain "/" or
    // ".".
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::string StartupItemPresentation::canonicalLanguageIdentifier(const std::string& language) {
    UErrorCode status = U_ZERO_ERROR;
    // Underscores become hyphens before ICU parses the tag. On failure, a bogus locale or an "und"
    // result, the input comes back unchanged.
    const icu::Locale locale = icu::Locale::forLanguageTag(replacing(language, '_', '-'), status);
    if (U_FAILURE(status) || locale.isBogus()) return language;
    std::string tag = locale.toLanguageTag<std::string>(status);
    if (U_FAILURE(status) || tag.empty() || tag == "und") return language;
    return tag;
}

std::vector<std::string> StartupItemPresentation::preferredLocalizations(const std::vector<std::string>& localizations,
                                                                         const std::string& preference) {
    // The closest declared localisations: the same language, script and region first, then the
    // same language without a region, then the same language in another region.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale wanted = icu::Locale::forLanguageTag(replacing(preference, '_', '-'), status);
    if (U_FAILURE(status)) return {};
    // The score is 0 for another language, or for another script the declared tag names. It is 3
    // for the same region (both empty included), 2 when the declared tag has no region, and 1
    // otherwise. Wanting "pt-BR": "pt-BR" scores 3, "pt" 2, "pt-PT" 1, "en" 0.
    const auto score = [&](const std::string& declared) {
        UErrorCode error = U_ZERO_ERROR;
        const icu::Locale locale = icu::Locale::forLanguageTag(replacing(declared, '_', '-'), error);
        if (U_FAILURE(error) || std::string_view(locale.getLanguage()) != wanted.getLanguage()) return 0;
        if (std::string_view(locale.getScript()) != wanted.getScript() && *locale.getScript() != '\0') return 0;
        if (std::string_view(locale.getCountry()) == wanted.getCountry()) return 3;
        return *locale.getCountry() == '\0' ? 2 : 1;
    };
    int best = 0;
    for (const auto& declared : localizations) best = std::max(best, score(declared));
    std::vector<std::string> preferred;
    if (best == 0) return preferred;
    // Only the localisations with the top score are kept, in their declared order.
    for (const auto& declared : localizations) {
        if (score(declared) == best) preferred.push_back(declared);
    }
    return preferred;
}

std::vector<std::string> StartupItemPresentation::localizationCandidates(const std::string& language,
                                                                         const PlistValue& info,
                                                                         const std::vector<std::string>& ownLanguages) {
    Candidates candidates;
    // Underscores are already hyphens here, so the base needs no split at "_".
    const std::string requested = replacing(startupText::trimmed(language), '_', '-');
    const auto requestedBase = baseLanguage(requested, false);
    bool spoken = false;
    for (const auto& own : ownLanguages) {
        const std::string ownLanguage = replacing(own, '_', '-');
        // The requested language counts as spoken when it equals one of ownLanguages ignoring
        // case, or shares its base language.
        if (equalIgnoringCase(ownLanguage, requested) || baseLanguage(ownLanguage, false) == requestedBase) {
            spoken = true;
            break;
        }
    }
    // The requested text must itself be a valid component; otherwise step 1 is skipped entirely.
    if (isLocalizationComponent(requested) && spoken) {
        const std::string canonical = canonicalLanguageIdentifier(requested);
        candidates.addVariants(canonical);
        std::vector<std::string> declared;
        if (const PlistValue* localizations = info.find("CFBundleLocalizations")) {
            if (const auto* array = localizations->array()) {
                for (const auto& value : *array) {
                    if (value.string() && isLocalizationComponent(*value.string())) declared.push_back(*value.string());
                }
            }
        }
        for (const auto& localization : preferredLocalizations(declared, canonical)) {
            const auto base = baseLanguage(canonicalLanguageIdentifier(localization), true);
            // A preferred localisation is kept only when its canonical base matches the requested
            // base. If the request has no base, all preferred localisations are kept.
            if (!requestedBase || base == requestedBase) candidates.addVariants(localization);
        }
    }
    // The development region and "Base" are added whatever the language, so they always follow the
    // language-specific candidates.
    if (const auto region = info.stringForKey("CFBundleDevelopmentRegion")) candidates.addVariants(*region);
    candidates.add("Base");
    return candidates.take();
}

std::string StartupItemPresentation::name(const std::string& plistPath, const std::optional<std::string>& executablePath,
                                          const std::string& language, const MacRoot& root) {
    // Every refusal below returns the property list's own file name.
    const std::string fallback = PathUtilities::lastPathComponent(plistPath);
    if (!executablePath) return fallback;
    const auto pieces = absoluteComponents(*executablePath);
    if (!pieces) return fallback;
    // bundleEnd is the index just past the first component whose extension is "app", ignoring
    // case. For /Applications/X.app/Contents/MacOS/X it is 2, giving the bundle
    // {"Applications","X.app"}.
    std::size_t bundleEnd = pieces->size();
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        if (equalIgnoringCase(PathUtilities::pathExtension((*pieces)[i]), "app")) {
            bundleEnd = i + 1;
            break;
        }
    }
    if (bundleEnd >= pieces->size()) return fallback;  // no bundle, or the program is the bundle itself
    // Both the program (as a regular file) and the bundle (as a directory) must pass the path
    // checks before anything is read.
    if (!safeLocalPath(*pieces, FinalType::regularFile, root)) return fallback;
    std::vector<std::string> bundle(pieces->begin(), pieces->begin() + static_cast<std::ptrdiff_t>(bundleEnd));
    if (!safeLocalPath(bundle, FinalType::directory, root)) return fallback;

    auto infoPath = bundle;
    infoPath.insert(infoPath.end(), {"Contents", "Info.plist"});
    const auto info = dictionary(infoPath, root);
    if (!info) return fallback;
    // dictionary() only returns values with a dictionary, so the dereference holds. A package type
    // that is present but not "APPL" falls back, while a missing one is accepted.
    if (!info->dictionary()->empty()) {
        if (const PlistValue* type = info->find("CFBundlePackageType")) {
            if (!type->string() || *type->string() != "APPL") return fallback;
        }
    }
    // Each candidate's InfoPlist.strings is tried in order, and the first with a usable name wins.
    // Failing all of them, Info.plist's own names are used, then the fallback.
    for (const auto& candidate : localizationCandidates(language, *info, L10n::supportedLanguages())) {
        auto stringsPath = bundle;
        stringsPath.insert(stringsPath.end(), {"Contents", "Resources", candidate + ".lproj", "InfoPlist.strings"});
        if (const auto strings = dictionary(stringsPath, root)) {
            if (auto localized = displayName(*strings)) return *localized;
        }
    }
    return displayName(*info).value_or(fallback);
}

}  // namespace corvane
