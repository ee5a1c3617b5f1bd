// Browser privacy sources.
//
// Data flow: per browser in order, present when an application or the data folder exists ->
// the data folder listed (a missing folder or one the system refuses is "access required", one
// there but unlistable for another reason "not read", each named; the reader is not called) ->
// the profiles chosen, those that cannot be listed named and left out -> the reader's rows ->
// state and status line.

#include "Corvane/Privacy/BrowserPrivacySources.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <set>

#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/BrowserUnreadText.h"
#include "Corvane/Privacy/ChromiumPrivacyReader.h"
#include "Corvane/Privacy/GeckoPrivacyReader.h"
#include "Corvane/Privacy/SafariPrivacyReader.h"

namespace corvane {

namespace P = PathUtilities;

namespace {

std::string iniTrimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

// Whether `path` may hold something: only a path that leads nowhere (a missing component, or
// a file where a folder belongs) holds nothing. A link loop, or a folder on the way that cannot
// be searched, hides what is there: it is named when it cannot be read, never taken for nothing.
bool somethingAt(const BrowserPrivacyEnvironment& environment, const std::string& path) {
    return !BrowserPrivacyQueries::presence(environment, path).isNotThere();
}

// Why `path`, which may hold something, was not read: what opening it says (a link there that
// loops is no folder or file of its own); or, when the way to it could not be walked, that whether
// it is there is not known, and the errno.
BrowserUnreadFile leftOutFile(const BrowserPrivacyEnvironment& environment, const std::string& path, bool folder) {
    const Presence presence = inroot::presence(environment.root, path);
    if (presence.isUnknown()) return BrowserPrivacyQueries::notKnownFile(path, presence);
    return {path, BrowserPrivacyQueries::accessProblem(environment, path, folder), false, 0, 0};
}

bool liesInsideFolder(const std::string& path, const std::string& folder) {
    const std::string inside = P::standardizedPath(folder) + "/";
    return P::standardizedPath(path).starts_with(inside);
}

}  // namespace

const char* BrowserPrivacySources::displayName(BrowserPrivacyBrowser browser) {
    switch (browser) {
        case BrowserPrivacyBrowser::safari: return "Safari";
        case BrowserPrivacyBrowser::chrome: return "Google Chrome";
        case BrowserPrivacyBrowser::firefox: return "Firefox";
        case BrowserPrivacyBrowser::zen: return "Zen";
    }
    return "Safari";
}

std::string BrowserPrivacySources::readyStatus(int profileCount) {
    return profileCount == 1 ? std::string("1 profilo letto senza stime.")
                             : std::to_string(profileCount) + " profili letti senza stime.";
}

std::string BrowserPrivacySources::partlyReadStatus(int unreadCount) {
    return unreadCount == 1 ? std::string("Letto in parte: 1 file non è stato letto per intero.")
                            : "Letto in parte: " + std::to_string(unreadCount) +
                                  " file non sono stati letti per intero.";
}

std::string BrowserPrivacySources::categoriesNotReadStatus(int categoryCount) {
    return categoryCount == 1 ? std::string("Letto in parte: 1 categoria non è letta da Corvane.")
                              : "Letto in parte: " + std::to_string(categoryCount) +
                                    " categorie non sono lette da Corvane.";
}

LocalizedText BrowserPrivacySources::profilesNotReadStatus(int profilesRead,
                                                          const std::vector<BrowserProfileNotRead>& notRead,
                                                          int unreadFileCount) {
    const LocalizedValue list = BrowserUnreadText::names(notRead);
    if (unreadFileCount > 0) {
        return LocalizedText::of(unreadFileCount == 1 ? "Letto in parte: 1 file non è stato letto per intero."
                                                      : "Letto in parte: {0} file non sono stati letti per intero.",
                                 {LocalizedValue::count(unreadFileCount)})
            .then(LocalizedText::of("Profili non letti da Corvane: {0}.", {list}));
    }
    if (profilesRead == 0) return LocalizedText::of("Non letto: profili non letti da Corvane: {0}.", {list});
    if (profilesRead == 1) return LocalizedText::of("Letto in parte: 1 profilo letto; non letti da Corvane: {0}.", {list});
    return LocalizedText::of("Letto in parte: {0} profili letti; non letti da Corvane: {1}.",
                             {LocalizedValue::count(profilesRead), list});
}

BrowserPrivacyScanState BrowserPrivacySources::readingState(bool hasProfiles, const std::vector<BrowserUnreadFile>& unread,
                                                            bool readAny, bool categoriesNotRead) {
    if (unread.empty()) {
        if (!hasProfiles) return BrowserPrivacyScanState::profileMissing;
        // Everything it reads was read; what it does not read keeps it from being read whole.
        return categoriesNotRead ? BrowserPrivacyScanState::partlyRead : BrowserPrivacyScanState::ready;
    }
    return readAny ? BrowserPrivacyScanState::partlyRead : BrowserPrivacyScanState::notRead;
}

std::vector<BrowserDataLocation> BrowserPrivacySources::locations(const BrowserPrivacyEnvironment& environment) {
    using Profiles = BrowserDataLocation::Profiles;
    const auto home = [&](std::string_view relative) { return P::appendingPathComponent(environment.home, relative); };
    std::vector<BrowserDataLocation> found;
    if (environment.root.isHost()) {
        // Debian's browsers: Google Chrome's and Chromium's folders, Firefox's old and new place.
        const std::string config = environment.configFolder();
        std::vector<std::string> chrome{P::appendingPathComponent(config, "google-chrome"),
                                        P::appendingPathComponent(config, "chromium")};
        std::vector<std::string> firefox{home(".mozilla/firefox"), P::appendingPathComponent(config, "mozilla/firefox")};
        if (P::standardizedPath(config) != P::standardizedPath(home(".config"))) {
            // Folders made before the configuration folder moved.
            chrome.push_back(home(".config/google-chrome"));
            chrome.push_back(home(".config/chromium"));
            firefox.push_back(home(".config/mozilla/firefox"));
        }
        found.push_back({BrowserPrivacyBrowser::chrome, chrome.front(), chrome, {}, chrome, Profiles::chromium});
        found.push_back({BrowserPrivacyBrowser::firefox, firefox.front(), firefox, {}, firefox, Profiles::profilesFile});
        return found;
    }
    const MacRoot& root = environment.root;
    const std::string safari = home("Library/Safari");
    found.push_back({BrowserPrivacyBrowser::safari,
                     safari,
                     {safari},
                     {root.path("/Applications/Safari.app"), root.path("/System/Applications/Safari.app")},
                     {safari, home("Library/Containers/com.apple.Safari/Data/Library")},
                     Profiles::single});
    const std::string chrome = home("Library/Application Support/Google/Chrome");
    found.push_back({BrowserPrivacyBrowser::chrome, chrome, {chrome}, {root.path("/Applications/Google Chrome.app")},
                     {chrome}, Profiles::chromium});
    const std::string firefox = home("Library/Application Support/Firefox/Profiles");
    found.push_back({BrowserPrivacyBrowser::firefox, firefox, {firefox}, {root.path("/Applications/Firefox.app")},
                     {firefox}, Profiles::listedFolders});
    const std::string zen = home("Library/Application Support/Zen/Profiles");
    found.push_back({BrowserPrivacyBrowser::zen, zen, {zen}, {root.path("/Applications/Zen.app")}, {zen},
                     Profiles::listedFolders});
    return found;
}

std::vector<std::string> BrowserPrivacySources::profilesFromIni(std::string_view ini, const std::string& dataFolder) {
    struct Section {
        bool isProfile = false;
        std::string path;
        bool isRelative = false;
    };
    std::vector<std::string> profiles;
    Section section;
    const auto finish = [&] {
        if (!section.isProfile || section.path.empty()) return;
        if (!section.isRelative) {
            if (section.path.starts_with("/") && P::standardizedPath(section.path) != "/") {
                profiles.push_back(P::standardizedPath(section.path));
            }
            return;
        }
        const std::string path = P::appendingPathComponent(dataFolder, section.path);
        if (path.starts_with("/") && liesInsideFolder(path, dataFolder)) profiles.push_back(P::standardizedPath(path));
    };
    std::size_t start = 0;
    while (start <= ini.size()) {
        std::size_t end = ini.find('\n', start);
        if (end == std::string_view::npos) end = ini.size();
        const std::string line = iniTrimmed(ini.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            finish();
            section = Section{};
            section.isProfile = line.starts_with("[Profile") && line.back() == ']';
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = iniTrimmed(std::string_view(line).substr(0, equals));
        const std::string value = iniTrimmed(std::string_view(line).substr(equals + 1));
        if (key == "Path") section.path = value;
        if (key == "IsRelative") section.isRelative = value == "1";
    }
    finish();
    return profiles;
}

std::vector<std::string> BrowserPrivacySources::registeredProfiles(const BrowserPrivacyEnvironment& environment) {
    std::vector<std::string> registered;
    for (const BrowserDataLocation& location : locations(environment)) {
        if (location.profiles != BrowserDataLocation::Profiles::profilesFile) continue;
        for (const auto& dataFolder : location.dataFolders) {
            const auto ini = BrowserPrivacyQueries::readFile(environment, P::appendingPathComponent(dataFolder, "profiles.ini"),
                                                             kBrowserFileReadLimit);
            if (!ini) continue;
            for (auto& profile : profilesFromIni(*ini, dataFolder)) {
                const bool inside = std::any_of(location.dataRoots.begin(), location.dataRoots.end(), [&](const auto& root) {
                    return liesInsideFolder(profile, root);
                });
                if (!inside && std::find(registered.begin(), registered.end(), profile) == registered.end()) {
                    registered.push_back(std::move(profile));
                }
            }
        }
    }
    return registered;
}

std::vector<BrowserPrivacySource> BrowserPrivacySources::browserPrivacySources(
    const BrowserPrivacyEnvironment& environment) {
    using Profiles = BrowserDataLocation::Profiles;
    using Q = BrowserPrivacyQueries;
    std::vector<BrowserPrivacySource> sources;
    for (const BrowserDataLocation& location : locations(environment)) {
        bool present = false;
        for (const auto& folder : location.dataFolders) present = present || somethingAt(environment, folder);
        // An application whose presence is not known adds nothing: the data folders, which are
        // what is read, answered for themselves above.
        for (const auto& application : location.applicationPaths) {
            present = present || Q::presence(environment, application).isThere();
        }
        if (!present) continue;

        BrowserPrivacySource source;
        source.browser = location.browser;
        // The profiles of every folder that can be listed; a folder reached twice (a link
        // between the old and the new place) is read once.
        std::vector<std::string> profiles;
        std::set<std::string> seen;
        // What is there but could not be listed or read: a data folder, its profiles.ini, a profile.
        std::vector<BrowserUnreadFile> leftOut;
        std::vector<BrowserProfileNotRead> notRead;
        bool listed = false;
        std::string root;
        // A folder that is itself a link comes last: the one it leads to is read by its own name,
        // as the removal reaches it (never through a link).
        std::vector<std::string> folders = location.dataFolders;
        std::stable_partition(folders.begin(), folders.end(), [&](const std::string& folder) {
            try {
                return !inroot::statPath(environment.root, folder).isSymbolicLink();
            } catch (const fsx::SystemError&) {
                return true;
            }
        });
        for (const auto& dataFolder : folders) {
            const auto resolved = Q::resolvedFile(environment, dataFolder);
            if (resolved && !seen.insert(*resolved).second) continue;
            const auto entries = Q::listFolder(environment, dataFolder, false);
            if (!entries) {
                if (somethingAt(environment, dataFolder)) leftOut.push_back(leftOutFile(environment, dataFolder, true));
                continue;
            }
            listed = true;
            const std::size_t before = profiles.size();
            for (auto& profile : folderProfiles(environment, location, dataFolder, *entries, &leftOut, &notRead)) {
                const auto real = Q::resolvedFile(environment, profile);
                if (!real || seen.insert("profile:" + *real).second) profiles.push_back(std::move(profile));
            }
            if (root.empty() && profiles.size() > before) root = dataFolder;
        }
        if (!listed) {
            // No folder listed. One the system refused, or none there at all, asks for access;
            // one that is there and was refused or failed for another reason is not read, and
            // each is named with its reason.
            const bool otherReason = !leftOut.empty() && std::none_of(leftOut.begin(), leftOut.end(), [](const auto& file) {
                const bool notSearchable = file.problem == BrowserReadProblem::notKnown &&
                                           (file.errnoValue == EACCES || file.errnoValue == EPERM);
                return file.problem == BrowserReadProblem::denied || notSearchable;
            });
            // On a Linux host no setting grants access: a refused folder is one its own permissions
            // keep closed, so it is not read, and said so without naming a setting of the Mac.
            const bool onHost = environment.root.isHost();
            source.state = otherReason || onHost ? BrowserPrivacyScanState::notRead : BrowserPrivacyScanState::accessRequired;
            source.statusDetail = otherReason || (onHost && leftOut.empty()) ? kNotRead
                                  : onHost                                    ? kFolderDenied
                                                                              : kAccessRequired;
            source.unread = std::move(leftOut);
            sources.push_back(std::move(source));
            continue;
        }
        if (root.empty()) root = location.dataFolder;

        BrowserPrivacyReading reading;
        switch (location.profiles) {
            case Profiles::single:
                reading = SafariPrivacyReader::safariPrivacyItems(environment, location.dataFolder);
                profiles = {location.dataFolder};
                break;
            case Profiles::chromium:
                reading = ChromiumPrivacyReader::chromiumPrivacyItems(environment, location.browser, profiles, root);
                break;
            case Profiles::listedFolders:
            case Profiles::profilesFile:
                reading = GeckoPrivacyReader::geckoPrivacyItems(environment, location.browser, profiles, root);
                break;
        }
        source.items = std::move(reading.items);
        source.unread = std::move(reading.unread);
        for (auto& file : leftOut) {
            if (std::find(source.unread.begin(), source.unread.end(), file) == source.unread.end()) {
                source.unread.push_back(std::move(file));
            }
        }
        const auto categoriesNotRead = static_cast<int>(std::count_if(
            source.items.begin(), source.items.end(), [](const BrowserPrivacyItem& item) { return !item.isRead(); }));
        source.profilesRead = static_cast<int>(profiles.size());
        source.profilesNotRead = std::move(notRead);
        source.state = readingState(!profiles.empty(), source.unread, reading.readAny, categoriesNotRead > 0);
        // A profile that is there and was not read keeps the browser from being read whole: its
        // traces are not in the counts, so neither "ready" nor, over an empty profile, no traces.
        if (source.state == BrowserPrivacyScanState::ready && source.hasProfilesNotRead()) {
            source.state = BrowserPrivacyScanState::partlyRead;
        }
        // No profile read, and some there: not read, never "no profile".
        if (source.state == BrowserPrivacyScanState::profileMissing && source.hasProfilesNotRead()) {
            source.state = BrowserPrivacyScanState::notRead;
        }
        switch (source.state) {
            case BrowserPrivacyScanState::ready:
                source.statusDetail = readyStatus(static_cast<int>(profiles.size()));
                break;
            case BrowserPrivacyScanState::partlyRead:
                // Files left out are told first; then the profiles not read; else the categories
                // Corvane does not read.
                if (source.hasProfilesNotRead()) {
                    source.statusDetail = profilesNotReadStatus(source.profilesRead, source.profilesNotRead,
                                                                static_cast<int>(source.unread.size()))
                                              .render("it");
                } else {
                    source.statusDetail = source.unread.empty() ? categoriesNotReadStatus(categoriesNotRead)
                                                                : partlyReadStatus(static_cast<int>(source.unread.size()));
                }
                break;
            case BrowserPrivacyScanState::notRead:
                source.statusDetail = source.hasProfilesNotRead() && source.unread.empty()
                                          ? profilesNotReadStatus(0, source.profilesNotRead).render("it")
                                          : std::string(kNotRead);
                break;
            case BrowserPrivacyScanState::profileMissing:
            case BrowserPrivacyScanState::accessRequired:
                source.statusDetail = kNoProfile;
                break;
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

std::vector<std::string> BrowserPrivacySources::folderProfiles(const BrowserPrivacyEnvironment& environment,
                                                               const BrowserDataLocation& location,
                                                               const std::string& dataFolder,
                                                               const std::vector<BrowserPrivacyQueries::Entry>& entries,
                                                               std::vector<BrowserUnreadFile>* leftOut,
                                                               std::vector<BrowserProfileNotRead>* notRead) {
    using Profiles = BrowserDataLocation::Profiles;
    using Q = BrowserPrivacyQueries;
    const auto inFolder = [&](const std::string& name) { return P::appendingPathComponent(dataFolder, name); };
    // A profile folder the data folder lists but that cannot itself be listed (closed, a link
    // loop, not a folder): named with its reason and left out, never read as a profile with
    // nothing in it.
    const auto unlisted = [&](const std::string& profile) {
        if (Q::listFolder(environment, profile, true)) return false;
        if (leftOut != nullptr) leftOut->push_back(leftOutFile(environment, profile, true));
        return true;
    };
    std::vector<std::string> profiles;
    switch (location.profiles) {
        case Profiles::single: return {};
        case Profiles::chromium: {
            std::vector<std::string> candidates;
            // Those that may be profile folders: a plain file of such a name is none.
            std::vector<std::string> folders;
            for (const auto& entry : entries) {
                if (entry.name == "Default" || entry.name.starts_with("Profile ")) {
                    candidates.push_back(inFolder(entry.name));
                    if (entry.isDirectory || entry.isLink || entry.lookupError != 0) folders.push_back(inFolder(entry.name));
                }
            }
            // A Local State that is there but cannot be read leaves the profile in use unknown:
            // the choice falls back as without one, and the file is named.
            const std::string localState = inFolder("Local State");
            if (leftOut != nullptr && !candidates.empty() && somethingAt(environment, localState) &&
                !Q::readFile(environment, localState, kBrowserFileReadLimit)) {
                leftOut->push_back(leftOutFile(environment, localState, false));
            }
            profiles = ChromiumPrivacyReader::chromiumActiveProfiles(environment, dataFolder, candidates);
            // The others are there and not read: named, with why, never left unsaid.
            if (notRead != nullptr) {
                for (auto& profile : ChromiumPrivacyReader::chromiumProfilesNotRead(environment, dataFolder, folders, profiles)) {
                    notRead->push_back(std::move(profile));
                }
            }
            std::erase_if(profiles, unlisted);
            return profiles;
        }
        case Profiles::listedFolders:
            for (const auto& entry : entries) {
                if (entry.isDirectory) {
                    profiles.push_back(inFolder(entry.name));
                    continue;
                }
                // An entry that could not be looked at, or a link whose end could not be reached
                // (a loop), may be a profile: named with why, never taken for no profile. One
                // gone since the listing is not there.
                Presence presence = Presence::notThere();
                if (entry.lookupError != 0) {
                    presence = Presence::ofFailure(entry.lookupError);
                } else if (entry.isLink) {
                    presence = Q::presence(environment, inFolder(entry.name));
                    // A link to a folder may be a profile: it is not read through the link (no
                    // removal would reach it), and is named so, never passed over in silence.
                    if (presence.isThere() && notRead != nullptr && Q::listFolder(environment, inFolder(entry.name), true)) {
                        notRead->push_back({inFolder(entry.name), entry.name, BrowserProfileNotReadReason::linkedFolder});
                    }
                }
                if (presence.isUnknown() && leftOut != nullptr) {
                    leftOut->push_back(Q::notKnownFile(inFolder(entry.name), presence));
                }
            }
            std::erase_if(profiles, unlisted);
            return profiles;
        case Profiles::profilesFile: {
            const std::string iniPath = inFolder("profiles.ini");
            const auto ini = Q::readFile(environment, iniPath, kBrowserFileReadLimit);
            if (!ini) {
                // Absent: no profile. There but unreadable: its profiles are not known, which is said.
                if (leftOut != nullptr && somethingAt(environment, iniPath)) {
                    leftOut->push_back(leftOutFile(environment, iniPath, false));
                }
                return profiles;
            }
            for (auto& profile : profilesFromIni(*ini, dataFolder)) {
                if (Q::listFolder(environment, profile, true)) {
                    profiles.push_back(std::move(profile));
                } else if (leftOut != nullptr && somethingAt(environment, profile)) {
                    leftOut->push_back(leftOutFile(environment, profile, true));
                }
            }
            return profiles;
        }
    }
    return profiles;
}

std::string BrowserPrivacySources::hostConfigHome(const std::string& home) {
    const char* configured = std::getenv("XDG_CONFIG_HOME");
    if (configured == nullptr || configured[0] != '/') return {};
    if (P::standardizedPath(home) != P::standardizedPath(currentUserHome())) return {};
    return P::standardizedPath(configured);
}

}  // namespace corvane
