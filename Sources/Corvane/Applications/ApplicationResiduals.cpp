// Leftovers and orphans in the user's Library.
//
// Leftovers: each of the ten folders is listed once (hidden names skipped); a child is recorded
// when its normalized name contains the application's identifier or (for names of 4 or more
// characters) its name; a directory that only shares an identity token with the application is
// a vendor folder whose children are tested against the tokens, one level deep. All finds are
// measured in one batch. A match by name or token alone never claims a system application's
// item ("com.apple.…"): an application called Notes must not take com.apple.Notes.
// Orphans: names without their extension that look like bundle identifiers, owned by no
// installed identifier (either may extend the other by dotted parts), symbolic links skipped.
// Whatever could not be read (a searched folder, an entry, a size) is named with the system's
// error beside the list, never dropped: an empty list then says nothing about those places.
#include "Corvane/Applications/ApplicationResiduals.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "Corvane/Applications/ApplicationPaths.h"
#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/Presence.h"

namespace corvane {

namespace {

namespace Paths = ApplicationPaths;

const std::array<std::string_view, 5> kExcludedIdentifierPieces{"com", "org", "net", "app", "macos"};

std::string residualLowercased(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

bool isResidualLetterOrNumber(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Calls `visit(codePoint, bytes)` for each code point of valid UTF-8 text (malformed bytes as U+FFFD).
template <typename Visit>
void forEachResidualCodePoint(std::string_view text, Visit visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        const int32_t start = offset;
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        visit(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
}

std::size_t residualCharacterCount(std::string_view text) {
    std::size_t count = 0;
    forEachResidualCodePoint(text, [&](UChar32, std::string_view) { ++count; });
    return count;
}

bool isResidualHidden(const std::string& folder, const std::string& name) {
    if (!name.empty() && name.front() == '.') return true;
    const auto flags = FileFlags::read(Paths::appending(folder, name));
    return flags && (*flags & MacFileFlag::UF_HIDDEN) != 0;
}

// The visible entries of a folder (links to the folder followed), as paths. A folder that is
// there but cannot be listed (anything but a missing one: refused, a link loop, a file in its
// place, a failing read) is added to `unread` with the system's error, never taken for empty.
std::vector<std::string> residualChildren(const std::string& folder, std::vector<UnreadStartupFolder>& unread) {
    DIR* stream = ::opendir(folder.c_str());
    if (stream == nullptr) {
        const int error = errno;
        if (error != ENOENT) unread.push_back({PathUtilities::standardizedPath(folder), error});
        return {};
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    const int failure = errno;
    ::closedir(stream);
    if (failure != 0) {
        unread.push_back({PathUtilities::standardizedPath(folder), failure});
        return {};
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> children;
    for (const auto& name : names) {
        if (!isResidualHidden(folder, name)) children.push_back(Paths::appending(folder, name));
    }
    return children;
}

// Why `path` could not be measured: the error of looking at it (links not followed) or, for a
// folder, of opening it for listing; 0 when both succeed.
int residualMeasurementError(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return 0;
    DIR* stream = ::opendir(path.c_str());
    if (stream == nullptr) return errno;
    ::closedir(stream);
    return 0;
}

// The first folder below `path` (links not followed, depth first in name order) that cannot be
// listed, with the system's error: the part a measurement had to leave out. None when every
// folder opens (the measurement then left out something the walk cannot name).
std::optional<UnreadStartupFolder> firstUnlistedPart(const std::string& path, std::stop_token stop, int depth = 0) {
    constexpr int kDeepest = 256;
    if (depth > kDeepest || stop.stop_requested()) return std::nullopt;
    if (depth == 0) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            const int error = errno;
            return UnreadStartupFolder{PathUtilities::standardizedPath(path), error};
        }
        if (!S_ISDIR(st.st_mode)) return std::nullopt;  // a file has no part to leave out
    }
    DIR* stream = ::opendir(path.c_str());
    if (stream == nullptr) {
        const int error = errno;
        return UnreadStartupFolder{PathUtilities::standardizedPath(path), error};
    }
    std::vector<std::string> folders;
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            errno = 0;
            continue;
        }
        const std::string child = Paths::appending(path, name);
        struct stat st {};
        if (::lstat(child.c_str(), &st) != 0) {
            const int error = errno;
            ::closedir(stream);
            return UnreadStartupFolder{PathUtilities::standardizedPath(child), error};
        }
        if (S_ISDIR(st.st_mode)) folders.push_back(child);
        errno = 0;
    }
    const int failure = errno;
    ::closedir(stream);
    if (failure != 0) return UnreadStartupFolder{PathUtilities::standardizedPath(path), failure};
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
        if (auto found = firstUnlistedPart(folder, stop, depth + 1)) return found;
    }
    return std::nullopt;
}

// A folder that is no link: there as one; not there, or something else; or not known, with
// the errno that stopped the look.
Presence plainDirectoryPresence(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Presence::ofFailure(errno);
    return S_ISDIR(st.st_mode) ? Presence::there() : Presence::notThere();
}

std::optional<Date> residualModificationDate(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                           std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

const std::array<ApplicationResiduals::Folder, 10>& ApplicationResiduals::folders() {
    static const std::array<Folder, 10> table{{
        {AppResidualKind::applicationSupport, "Library/Application Support", "Supporto applicazione"},
        {AppResidualKind::cache, "Library/Caches", "Cache"},
        {AppResidualKind::preferences, "Library/Preferences", "Preferenze"},
        {AppResidualKind::logs, "Library/Logs", "Log"},
        {AppResidualKind::savedState, "Library/Saved Application State", "Stato salvato"},
        {AppResidualKind::httpStorage, "Library/HTTPStorages", "Archivio HTTP"},
        {AppResidualKind::webKit, "Library/WebKit", "WebKit"},
        {AppResidualKind::cookies, "Library/Cookies", "Cookie"},
        {AppResidualKind::container, "Library/Containers", "Container"},
        {AppResidualKind::launchAgent, "Library/LaunchAgents", "Agente di avvio"},
    }};
    return table;
}

std::string_view ApplicationResiduals::label(AppResidualKind kind) {
    for (const auto& folder : folders()) {
        if (folder.kind == kind) return folder.label;
    }
    return "Da verificare";
}

std::string ApplicationResiduals::normalizedToken(std::string_view text) {
    std::string token;
    forEachResidualCodePoint(residualLowercased(text), [&](UChar32 c, std::string_view bytes) {
        if (c == '.' || c == '-' || isResidualLetterOrNumber(c)) token.append(bytes);
    });
    return token;
}

std::set<std::string> ApplicationResiduals::identityTokens(const ApplicationItem& application) {
    std::set<std::string> tokens;
    std::string run;
    const auto endRun = [&] {
        if (residualCharacterCount(run) >= 4) tokens.insert(run);
        run.clear();
    };
    forEachResidualCodePoint(residualLowercased(application.name), [&](UChar32 c, std::string_view bytes) {
        if (isResidualLetterOrNumber(c)) run.append(bytes);
        else endRun();
    });
    endRun();
    if (application.bundleIdentifier) {
        const std::string identifier = residualLowercased(*application.bundleIdentifier);
        std::size_t start = 0;
        while (start <= identifier.size()) {
            std::size_t end = identifier.find('.', start);
            if (end == std::string::npos) end = identifier.size();
            const std::string piece = identifier.substr(start, end - start);
            if (residualCharacterCount(piece) >= 4 &&
                std::find(kExcludedIdentifierPieces.begin(), kExcludedIdentifierPieces.end(), piece) ==
                    kExcludedIdentifierPieces.end()) {
                tokens.insert(piece);
            }
            start = end + 1;
        }
    }
    return tokens;
}

bool ApplicationResiduals::tokenMatches(std::string_view candidate, std::string_view token) {
    if (residualCharacterCount(token) < 4) return false;
    if (candidate == token) return true;
    if (candidate.size() > token.size() && candidate.starts_with(token) && candidate[token.size()] == '.') return true;
    return candidate.size() > token.size() && candidate.ends_with(token) &&
           candidate[candidate.size() - token.size() - 1] == '.';
}

bool ApplicationResiduals::isSystemName(std::string_view normalizedName) {
    return normalizedName.starts_with("com.apple.") || normalizedName.starts_with("group.com.apple.");
}

ApplicationResidualScan ApplicationResiduals::scan(const ApplicationItem& application, const std::string& home,
                                                   const DiskUsage& diskUsage, std::stop_token stop) {
    const std::optional<std::string> identifierNeedle =
        application.bundleIdentifier ? std::optional(normalizedToken(residualLowercased(*application.bundleIdentifier)))
                                     : std::nullopt;
    const std::string nameToken = normalizedToken(application.name);
    const bool nameMatches = residualCharacterCount(nameToken) >= 4;
    const std::set<std::string> tokens = identityTokens(application);
    const auto anyToken = [&](const std::string& candidate) {
        return std::any_of(tokens.begin(), tokens.end(),
                           [&](const std::string& token) { return tokenMatches(candidate, token); });
    };

    ApplicationResidualScan result;
    std::map<std::string, std::pair<std::string, AppResidualKind>> found;  // standardized path -> (listed path, kind)
    const auto record = [&](const std::string& path, AppResidualKind kind) {
        found.insert_or_assign(PathUtilities::standardizedPath(path), std::make_pair(path, kind));
    };
    for (const auto& folder : folders()) {
        if (stop.stop_requested()) break;
        for (const auto& child : residualChildren(Paths::appending(home, folder.relativePath), result.unreadFolders)) {
            if (stop.stop_requested()) break;
            const std::string candidate = normalizedToken(Paths::lastComponent(child));
            const bool byIdentifier =
                identifierNeedle && !identifierNeedle->empty() && candidate.find(*identifierNeedle) != std::string::npos;
            if (byIdentifier) {
                record(child, folder.kind);
                continue;
            }
            if (isSystemName(candidate)) continue;
            if (nameMatches && candidate.find(nameToken) != std::string::npos) {
                record(child, folder.kind);
                continue;
            }
            if (!anyToken(candidate)) continue;
            // A folder nobody could look at is named as not read, never passed over as no folder.
            if (const Presence inner = plainDirectoryPresence(child); !inner.isThere()) {
                if (inner.isUnknown()) result.unreadFolders.push_back({PathUtilities::standardizedPath(child), inner.errnoValue()});
                continue;
            }
            for (const auto& grandchild : residualChildren(child, result.unreadFolders)) {
                if (stop.stop_requested()) break;
                const std::string inner = normalizedToken(Paths::lastComponent(grandchild));
                if (!isSystemName(inner) && anyToken(inner)) record(grandchild, folder.kind);
            }
        }
    }

    std::vector<std::pair<std::string, AppResidualKind>> listed;  // (listed path, kind) by listed path
    for (const auto& entry : found) listed.push_back(entry.second);
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> paths;
    for (const auto& [path, kind] : listed) paths.push_back(path);
    const auto measurements =
        paths.empty() || !diskUsage ? std::map<std::string, DiskUsageMeasurement>{} : diskUsage(paths, stop);
    for (const auto& [path, kind] : listed) {
        AppResidual residual;
        residual.path = PathUtilities::standardizedPath(path);
        residual.reason = std::string(label(kind));
        residual.kind = kind;
        residual.measurementState = DiskMeasurementState::unavailable;
        if (const auto measured = measurements.find(path); measured != measurements.end()) {
            residual.size = measured->second.size;
            residual.measurementState = measured->second.state;
        }
        result.items.push_back(std::move(residual));
    }
    std::stable_sort(result.items.begin(), result.items.end(),
                     [](const AppResidual& a, const AppResidual& b) { return a.size > b.size; });
    return result;
}

ToolItemsReading ApplicationResiduals::scanOrphans(const std::vector<ApplicationItem>& installedApplications,
                                                  const std::string& home, const DiskUsage& diskUsage,
                                                  std::stop_token stop) {
    std::set<std::string> installed;
    for (const auto& application : installedApplications) {
        if (application.bundleIdentifier) installed.insert(residualLowercased(*application.bundleIdentifier));
    }
    const auto owned = [&](const std::string& name) {
        return std::any_of(installed.begin(), installed.end(), [&](const std::string& identifier) {
            return identifier == name || name.starts_with(identifier + ".") || identifier.starts_with(name + ".");
        });
    };

    ToolItemsReading reading;
    std::map<std::string, std::pair<std::string, AppResidualKind>> kept;  // standardized path -> (listed, kind)
    for (std::size_t index = 0; index < orphanFolderCount; ++index) {
        if (stop.stop_requested()) break;
        const Folder& folder = folders()[index];
        for (const auto& entry : residualChildren(Paths::appending(home, folder.relativePath), reading.unreadPlaces)) {
            if (stop.stop_requested()) break;
            const std::string name = residualLowercased(PathUtilities::deletingPathExtension(Paths::lastComponent(entry)));
            if (name.find('.') == std::string::npos || name.starts_with("com.apple") ||
                name.starts_with("group.com.apple") || owned(name)) {
                continue;
            }
            struct stat st {};
            if (::lstat(entry.c_str(), &st) != 0) {
                // Gone since the listing: nothing left. Anything else may hide a leftover.
                const int error = errno;
                if (error != ENOENT) reading.unreadPlaces.push_back({PathUtilities::standardizedPath(entry), error});
                continue;
            }
            if (S_ISLNK(st.st_mode)) continue;
            kept.try_emplace(PathUtilities::standardizedPath(entry), entry, folder.kind);
        }
    }

    std::vector<std::string> paths;
    for (const auto& entry : kept) paths.push_back(entry.first);
    const auto measurements =
        paths.empty() || !diskUsage ? std::map<std::string, DiskUsageMeasurement>{} : diskUsage(paths, stop);
    for (const auto& [path, pair] : kept) {
        const auto measured = measurements.find(path);
        if (measured == measurements.end() || measured->second.state == DiskMeasurementState::unavailable) {
            // Not measured: named with the reason, not taken for empty (a stop names nothing).
            if (!stop.stop_requested()) reading.unreadPlaces.push_back({path, residualMeasurementError(pair.first)});
            continue;
        }
        if (measured->second.state == DiskMeasurementState::partial && !stop.stop_requested()) {
            // Measured without a part it could not read: that part is named; what was measured is
            // listed below.
            reading.unreadPlaces.push_back(firstUnlistedPart(pair.first, stop).value_or(UnreadStartupFolder{path, 0}));
        }
        if (measured->second.size <= 0) continue;
        ToolItem item;
        item.path = path;
        item.size = measured->second.size;
        item.kind = ToolKind::orphanResiduals;
        item.detail = std::string(label(pair.second));
        item.modifiedAt = residualModificationDate(pair.first);
        item.residualKind = pair.second;
        reading.items.push_back(std::move(item));
    }
    std::stable_sort(reading.items.begin(), reading.items.end(),
                     [](const ToolItem& a, const ToolItem& b) { return a.size > b.size; });
    return reading;
}

}  // namespace corvane
