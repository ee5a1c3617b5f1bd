// Browser privacy sources.
//
// Data flow: per browser in order, present when an application or the data folder exists ->
// the data folder listed (a failure, a missing folder included, is "access required" and the
// reader is not called) -> the profiles chosen -> the reader's rows -> state and status line.

#include "Corvane/Privacy/BrowserPrivacySources.h"

#include "Corvane/Platform/PathUtilities.h"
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

std::vector<BrowserDataLocation> BrowserPrivacySources::locations(const BrowserPrivacyEnvironment& environment) {
    using Profiles = BrowserDataLocation::Profiles;
    const auto home = [&](std::string_view relative) { return P::appendingPathComponent(environment.home, relative); };
    std::vector<BrowserDataLocation> found;
    if (environment.root.isHost()) {
        // Debian's browsers: Google's package, else Chromium's, for the one Chrome source.
        const std::string chrome = home(".config/google-chrome");
        const std::string chromium = home(".config/chromium");
        const bool chromeFirst = BrowserPrivacyQueries::fileExists(environment, chrome) ||
                                 !BrowserPrivacyQueries::fileExists(environment, chromium);
        found.push_back({BrowserPrivacyBrowser::chrome, chromeFirst ? chrome : chromium, {}, {chrome, chromium},
                         Profiles::chromium});
        const std::string firefox = home(".mozilla/firefox");
        found.push_back({BrowserPrivacyBrowser::firefox, firefox, {}, {firefox}, Profiles::profilesFile});
        return found;
    }
    const MacRoot& root = environment.root;
    const std::string safari = home("Library/Safari");
    found.push_back({BrowserPrivacyBrowser::safari,
                     safari,
                     {root.path("/Applications/Safari.app"), root.path("/System/Applications/Safari.app")},
                     {safari, home("Library/Containers/com.apple.Safari/Data/Library")},
                     Profiles::single});
    const std::string chrome = home("Library/Application Support/Google/Chrome");
    found.push_back({BrowserPrivacyBrowser::chrome, chrome, {root.path("/Applications/Google Chrome.app")}, {chrome},
                     Profiles::chromium});
    const std::string firefox = home("Library/Application Support/Firefox/Profiles");
    found.push_back({BrowserPrivacyBrowser::firefox, firefox, {root.path("/Applications/Firefox.app")}, {firefox},
                     Profiles::listedFolders});
    const std::string zen = home("Library/Application Support/Zen/Profiles");
    found.push_back(
        {BrowserPrivacyBrowser::zen, zen, {root.path("/Applications/Zen.app")}, {zen}, Profiles::listedFolders});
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
        const std::string path = section.isRelative ? P::appendingPathComponent(dataFolder, section.path) : section.path;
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

std::vector<BrowserPrivacySource> BrowserPrivacySources::browserPrivacySources(
    const BrowserPrivacyEnvironment& environment) {
    using Profiles = BrowserDataLocation::Profiles;
    using Q = BrowserPrivacyQueries;
    std::vector<BrowserPrivacySource> sources;
    for (const BrowserDataLocation& location : locations(environment)) {
        bool present = Q::fileExists(environment, location.dataFolder);
        for (const auto& application : location.applicationPaths) present = present || Q::fileExists(environment, application);
        if (!present) continue;

        BrowserPrivacySource source;
        source.browser = location.browser;
        const auto entries = Q::listFolder(environment, location.dataFolder, false);
        if (!entries) {
            source.state = BrowserPrivacyScanState::accessRequired;
            source.statusDetail = kAccessRequired;
            sources.push_back(std::move(source));
            continue;
        }

        const auto inFolder = [&](const std::string& name) { return P::appendingPathComponent(location.dataFolder, name); };
        std::size_t profileCount = 0;
        switch (location.profiles) {
            case Profiles::single:
                source.items = SafariPrivacyReader::safariPrivacyItems(environment, location.dataFolder);
                profileCount = 1;
                break;
            case Profiles::chromium: {
                std::vector<std::string> candidates;
                for (const auto& entry : *entries) {
                    if (entry.name == "Default" || entry.name.starts_with("Profile ")) candidates.push_back(inFolder(entry.name));
                }
                const auto profiles =
                    ChromiumPrivacyReader::chromiumActiveProfiles(environment, location.dataFolder, candidates);
                source.items = ChromiumPrivacyReader::chromiumPrivacyItems(environment, location.browser, profiles,
                                                                           location.dataFolder);
                profileCount = profiles.size();
                break;
            }
            case Profiles::listedFolders:
            case Profiles::profilesFile: {
                std::vector<std::string> profiles;
                if (location.profiles == Profiles::listedFolders) {
                    for (const auto& entry : *entries) {
                        if (entry.isDirectory) profiles.push_back(inFolder(entry.name));
                    }
                } else if (const auto ini = Q::readFile(environment, inFolder("profiles.ini"), kBrowserFileReadLimit)) {
                    for (auto& profile : profilesFromIni(*ini, location.dataFolder)) {
                        const auto listed = Q::listFolder(environment, profile, true);
                        if (listed) profiles.push_back(std::move(profile));
                    }
                }
                source.items = GeckoPrivacyReader::geckoPrivacyItems(environment, location.browser, profiles,
                                                                     location.dataFolder);
                profileCount = profiles.size();
                break;
            }
        }
        if (profileCount >= 1) {
            source.state = BrowserPrivacyScanState::ready;
            source.statusDetail = readyStatus(static_cast<int>(profileCount));
        } else {
            source.state = BrowserPrivacyScanState::profileMissing;
            source.statusDetail = kNoProfile;
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

}  // namespace corvane
