// Thinning eligibility: fourteen rules in a fixed order (location, nesting, links, owner and
// folder safety, identifier, architecture choices of the bundle and of the user, running code);
// the first that fails decides. Every descriptor is held by an fsx::FD and closed on all paths.
#include "CorvaneUniversalCore/UniversalThinningEligibility.h"

#include <algorithm>
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <vector>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/PropertyList.h"
#include "CorvaneUniversalCore/FS/CorvaneUniversalFS.h"
#include "CorvaneUniversalCore/UniversalBinarySlices.h"
#include "CorvaneUniversalCore/UniversalFileAccess.h"
#include "CorvaneUniversalCore/UniversalThinningError.h"

namespace corvane {

namespace {

// Longest standardized application path accepted, in bytes; one byte more is refused as
// invalidApplication.
constexpr std::size_t kMaximumApplicationPathBytes = 4095;
// Scratch space for getpwuid_r's strings; an entry that does not fit makes accountHome return
// nullopt.
constexpr std::size_t kAccountBufferBytes = 32768;

[[noreturn]] void refuse(UniversalThinningErrorCode code) { throw UniversalThinningError(code); }

// Lowercases with the root locale, so the result does not depend on the user's language settings;
// for example "Foo.APP" becomes "foo.app".
std::string eligibilityLowercased(const std::string& text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

// Compares with default Unicode case folding, so identifiers differing only in letter case count
// as equal.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

// A root accepts an application plainly inside it: directly, or below folders none of which is
// itself an application.
bool rootAccepts(const std::string& applicationPath, const std::string& rootURL) {
    // Example: root "/Applications" and "/Applications/Tools/X.app" give parts ["Tools", "X.app"],
    // accepted; "/Applications/A.app/Contents/B.app" is refused because "A.app" is an outer part.
    const std::string root = PathUtilities::standardizedPath(rootURL);
    // Matching on root + "/" keeps "/ApplicationsX/Y.app" from counting as inside "/Applications",
    // and the application can never be the root itself.
    if (root == "/" || !applicationPath.starts_with(root + "/")) return false;
    std::vector<std::string> parts;
    for (const auto& part : PathUtilities::pathComponents(applicationPath.substr(root.size() + 1))) {
        if (part != "/" && !part.empty()) parts.push_back(part);
    }
    // Fewer than two parts means the application sits directly in the root, so there is no outer
    // folder to inspect.
    if (parts.size() < 2) return true;
    // Only the folders above the application are checked; the last part is the application itself.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (eligibilityLowercased(parts[i]).ends_with(".app")) return false;
    }
    return true;
}

// A property list read through a checked descriptor; a parse failure throws like the platform's
// property-list reader does.
PlistValue parsedPropertyList(const std::string& bytes) {
    auto value = PropertyList::parse(bytes);
    if (!value) {
        throw Error(kCocoaErrorDomain, 3840, "The data couldn’t be read because it isn’t in the correct format.");
    }
    return std::move(*value);
}

// True only for a non-empty array whose every item is a string; a missing key, another type, or
// any non-string item counts as no request.
bool asksForArchitecture(const PlistValue& info) {
    const PlistValue* priority = info.find("LSArchitecturePriority");
    const auto* list = priority ? priority->array() : nullptr;
    if (list == nullptr || list->empty()) return false;
    for (const auto& item : *list) {
        if (item.string() == nullptr) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> UniversalThinningEligibility::accountHome(std::uint32_t uid, const MacRoot& root) {
    std::vector<char> buffer(kAccountBufferBytes);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
    // Inside a Mac root that is not the host, the password entry's home folder is ignored and
    // "/Users/<name>" is mapped through the root instead.
    if (!root.isHost()) {
        if (found->pw_name == nullptr || found->pw_name[0] == '\0') return std::nullopt;
        return root.path(std::string("/Users/") + found->pw_name);
    }
    if (found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
    return std::string(found->pw_dir);
}

std::string UniversalThinningEligibility::validate(const std::string& application, std::uint32_t authenticatedUID,
                                                   const std::vector<std::string>& allowedRoots,
                                                   const Environment& environment) {
    const MacRoot& root = environment.root;
    // 1–3: an application bundle path, and somewhere to look for it.
    if (application.empty() || application.front() != '/') refuse(UniversalThinningErrorCode::invalidApplication);
    const std::string app = PathUtilities::standardizedPath(application);
    // The extension is compared after lowercasing, so "Tool.APP" passes and "Tool.apps" does not.
    if (eligibilityLowercased(PathUtilities::pathExtension(app)) != "app") {
        refuse(UniversalThinningErrorCode::invalidApplication);
    }
    // The NUL and length checks run on the standardized path, which is also the form every later
    // step uses.
    if (app.find('\0') != std::string::npos || app.size() > kMaximumApplicationPathBytes) {
        refuse(UniversalThinningErrorCode::invalidApplication);
    }
    // With no roots there is nowhere the application could be accepted, so it is refused here with
    // the same code as a bad path.
    if (allowedRoots.empty()) refuse(UniversalThinningErrorCode::invalidApplication);
    // 4–6: plainly inside an allowed root, not the system's, reached without links.
    bool accepted = false;
    for (const auto& allowed : allowedRoots) {
        if (rootAccepts(app, allowed)) {
            accepted = true;
            break;
        }
    }
    if (!accepted) refuse(UniversalThinningErrorCode::invalidApplication);
    // The path is judged as the Mac root sees it when it maps into one, so a root's own "/System/"
    // is refused as well.
    if (root.macPath(app).value_or(app).starts_with("/System/")) refuse(UniversalThinningErrorCode::invalidApplication);
    // Resolving links must leave the path unchanged, so any link on the way to the bundle refuses
    // it.
    if (PathUtilities::standardizedPath(PathUtilities::resolvingSymlinksInPath(app, root)) != app) {
        refuse(UniversalThinningErrorCode::invalidApplication);
    }
    // 7: owned by root or the user, and safe to change on the user's behalf.
    {
        // The block scope closes the bundle's descriptor before the property lists are read.
        const UniversalFileAccess::FD bundle = UniversalFileAccess::openDirectory(app, root);
        const auto status = UniversalFileAccess::info(bundle.get());
        // Only root or the authenticated user may own the bundle; checkDirectory then applies the
        // shared folder rules for that user.
        if (status.uid != 0 && status.uid != authenticatedUID) refuse(UniversalThinningErrorCode::unsafeEntry);
        UniversalFileAccess::checkDirectory(bundle.get(), authenticatedUID);
    }
    // 8–10: the bundle's own identity and architecture choice.
    const PlistValue info = parsedPropertyList(UniversalFileAccess::readBounded(
        PathUtilities::appendingPathComponent(app, "Contents/Info.plist"), maximumPropertyListBytes, root));
    const auto* dictionary = info.dictionary();
    const auto identifier = info.stringForKey("CFBundleIdentifier");
    // An empty or non-dictionary Info.plist, a missing or empty identifier, or an identifier
    // starting with "io.corvane." in any letter case is refused as protected.
    if (dictionary == nullptr || dictionary->empty() || !identifier || identifier->empty() ||
        eligibilityLowercased(*identifier).starts_with("io.corvane.")) {
        refuse(UniversalThinningErrorCode::protectedApplication);
    }
    if (asksForArchitecture(info)) refuse(UniversalThinningErrorCode::architectureOverride);
    // 11–12: the user's own launch settings.
    const auto home = environment.homeDirectory ? environment.homeDirectory(authenticatedUID)
                                                : accountHome(authenticatedUID, root);
    // Without a home folder the launch settings cannot be checked, so the bundle is refused rather
    // than assumed free of overrides.
    if (!home || home->empty()) refuse(UniversalThinningErrorCode::unsafeEntry);
    const std::string settings = PathUtilities::appendingPathComponent(
        *home, "Library/Preferences/com.apple.LaunchServices/com.apple.LaunchServices.plist");
    struct stat st {};
    // lstat does not follow a link; a missing settings file means no overrides, but any other
    // failure refuses.
    if (::lstat(settings.c_str(), &st) != 0) {
        if (errno != ENOENT) refuse(UniversalThinningErrorCode::unsafeEntry);
    } else {
        // Settings owned by someone other than the user are not trusted to speak for that user and
        // refuse the bundle.
        if (st.st_uid != authenticatedUID) refuse(UniversalThinningErrorCode::unsafeEntry);
        const PlistValue launch =
            parsedPropertyList(UniversalFileAccess::readBounded(settings, maximumPropertyListBytes, root));
        // Settings that are not a dictionary cannot be checked for overrides, so they count as
        // one.
        if (launch.dictionary() == nullptr) refuse(UniversalThinningErrorCode::architectureOverride);
        // Either key may carry an override; a key that is missing or not a dictionary is skipped.
        for (const char* key : {"Architectures for arm64", "Architectures for x86_64"}) {
            const PlistValue* chosen = launch.find(key);
            const auto* byIdentifier = chosen ? chosen->dictionary() : nullptr;
            if (byIdentifier == nullptr) continue;
            for (const auto& [listed, value] : *byIdentifier) {
                // A listed identifier matching the bundle's one, ignoring case, means the user
                // chose an architecture for it.
                if (equalIgnoringCase(listed, *identifier)) refuse(UniversalThinningErrorCode::architectureOverride);
            }
        }
    }
    // 13: nothing runs from inside the bundle (undecidable counts as running).
    const bool running = environment.isRunning ? environment.isRunning(app)
                                               : corvane_universal_is_running(app.c_str()) != 0;
    if (running) refuse(UniversalThinningErrorCode::applicationRunning);
    // Returned exactly as written in Info.plist, not lowercased.
    return *identifier;
}

std::string UniversalThinningEligibility::validate(const std::string& application, std::uint32_t authenticatedUID,
                                                   const std::vector<std::string>& allowedRoots) {
    return validate(application, authenticatedUID, allowedRoots, Environment{});
}

std::optional<std::string> UniversalThinningEligibility::check(const std::string& application,
                                                               std::uint32_t authenticatedUID,
                                                               const std::vector<std::string>& allowedRoots) {
    return check(application, authenticatedUID, allowedRoots, Environment{});
}

std::optional<std::string> UniversalThinningEligibility::check(const std::string& application,
                                                               std::uint32_t authenticatedUID,
                                                               const std::vector<std::string>& allowedRoots,
                                                               const Environment& environment) {
    // Every exception, whatever its type, is turned into the refusal text by
    // universalThinningErrorText.
    try {
        (void)validate(application, authenticatedUID, allowedRoots, environment);
        return std::nullopt;
    } catch (...) {
        return universalThinningErrorText(std::current_exception());
    }
}

std::optional<std::string> UniversalThinningEligibility::checkFiles(const std::string& application,
                                                                    const UniversalCodeInventory::Assessment& assessment,
                                                                    std::uint32_t authenticatedUID, const MacRoot& root) {
    try {
        const std::string app = PathUtilities::standardizedPath(application);
        const UniversalFileAccess::FD bundle = UniversalFileAccess::openDirectory(app, root);
        for (const auto& file : assessment.files) {
            // Files with no bytes to remove are not rewritten by a thinning, so they are skipped.
            if (file.logicalAlternativeSliceBytes <= 0) continue;
            const std::string path = PathUtilities::standardizedPath(file.path);
            // Each file must lie strictly below the bundle; anything else is refused as unsafe
            // before it is opened.
            if (!path.starts_with(app + "/")) refuse(UniversalThinningErrorCode::unsafeEntry);
            const std::string relative = path.substr(app.size() + 1);
            // The file is reached through folders opened from the bundle's descriptor, with the
            // engine's own ownership rules for the user.
            const UniversalFileAccess::FD folder =
                UniversalFileAccess::parentDirectory(relative, bundle.get(), authenticatedUID);
            const UniversalFileAccess::FD opened = UniversalFileAccess::openRegular(
                folder.get(), PathUtilities::lastPathComponent(relative), authenticatedUID);
            // The size comes from the opened descriptor, so it describes the same file that is
            // then read.
            checkNoDataAfterLastSlice(opened.get(), UniversalFileAccess::info(opened.get()).size);
        }
        return std::nullopt;
    } catch (...) {
        return universalThinningErrorText(std::current_exception());
    }
}

void UniversalThinningEligibility::checkNoDataAfterLastSlice(int fd, std::int64_t size) {
    // Only the header is read: the whole file when it is smaller than the header limit.
    const std::string header = UniversalFileAccess::read(
        fd, 0, std::min<std::int64_t>(size, static_cast<std::int64_t>(UniversalBinarySlices::maximumHeaderLength)));
    const auto end = UniversalBinarySlices::slicesEnd(header);
    // No slice end (for example a file that is not universal) raises nothing. Example: a
    // 10,000-byte file whose last slice ends at 9,000 throws, and one ending at exactly 10,000
    // passes.
    if (end && size >= 0 && static_cast<std::uint64_t>(size) > *end) {
        throw Error("Corvane.Universal", 1, dataAfterLastSliceReason);
    }
}

}  // namespace corvane
