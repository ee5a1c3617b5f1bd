// The Chromium reader.
//
// Data flow, per profile in the order given: six steps over four databases (cookies; History
// three times: visits by host, downloads by host, search terms; Login Data; Web Data), then the
// "Session_" files of "Sessions". Each existing file adds its size to its category, once per
// category it feeds, so History counts in three. NULL and empty texts are grouped together
// (IFNULL in GROUP BY): both decode to the empty key, and one key must be one record.

#include "Corvane/Privacy/ChromiumPrivacyReader.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/BrowserUnreadText.h"

namespace corvane {

namespace P = PathUtilities;

// Each query returns its grouped text as hex together with a row count. Grouping on IFNULL(...,'')
// gives a NULL host and an empty host one shared row. Cookies are sorted by lowercased host, so
// case does not split the alphabetical order.
const char* const ChromiumPrivacyReader::kCookiesQuery =
    "SELECT hex(IFNULL(host_key,'')), count(*) FROM cookies GROUP BY IFNULL(host_key,'') "
    "ORDER BY lower(IFNULL(host_key,''));";
const char* const ChromiumPrivacyReader::kHistoryQuery =
    "SELECT hex(IFNULL(u.url,'')), count(v.id) FROM visits v JOIN urls u ON u.id=v.url "
    "WHERE u.url LIKE 'http://%' OR u.url LIKE 'https://%' GROUP BY u.url ORDER BY count(v.id) DESC;";
// A download is keyed by its tab URL, else its site URL when that is empty, else its referrer. The
// same CASE expression is used in SELECT and GROUP BY, so the key a row shows is the key it was
// grouped by.
const char* const ChromiumPrivacyReader::kDownloadsQuery =
    "SELECT hex(IFNULL(CASE WHEN tab_url<>'' THEN tab_url WHEN site_url<>'' THEN site_url ELSE referrer END,'')), "
    "count(*) FROM downloads GROUP BY IFNULL(CASE WHEN tab_url<>'' THEN tab_url WHEN site_url<>'' THEN site_url "
    "ELSE referrer END,'') ORDER BY count(*) DESC;";
// Search terms are grouped by their text, the most frequent first.
const char* const ChromiumPrivacyReader::kSearchTermsQuery =
    "SELECT hex(IFNULL(term,'')), count(*) FROM keyword_search_terms GROUP BY IFNULL(term,'') "
    "ORDER BY count(*) DESC;";
// Only rows whose blacklisted_by_user is 0 are counted. They are grouped by realm and sorted
// alphabetically without regard to case.
const char* const ChromiumPrivacyReader::kLoginsQuery =
    "SELECT hex(IFNULL(signon_realm,'')), count(*) FROM logins WHERE blacklisted_by_user=0 "
    "GROUP BY IFNULL(signon_realm,'') ORDER BY lower(IFNULL(signon_realm,''));";
// Form entries are grouped by field name and sorted alphabetically without regard to case.
const char* const ChromiumPrivacyReader::kAutofillQuery =
    "SELECT hex(IFNULL(name,'')), count(*) FROM autofill GROUP BY IFNULL(name,'') ORDER BY lower(IFNULL(name,''));";


// With allow_exceptions false, malformed bytes parse to a discarded value, which is not an object.
// Bad or truncated Local State therefore gives nothing instead of throwing.
std::optional<std::string> ChromiumPrivacyReader::chromiumActiveProfileName(std::string_view localState) {
    const nlohmann::json document = nlohmann::json::parse(localState.begin(), localState.end(), nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto profile = document.find("profile");
    if (profile == document.end() || !profile->is_object()) return std::nullopt;
    const auto lastUsed = profile->find("last_used");
    if (lastUsed == profile->end() || !lastUsed->is_string()) return std::nullopt;
    std::string name = lastUsed->get<std::string>();
    // An empty last_used counts as no name, so chromiumActiveProfiles falls back to "Default".
    if (name.empty()) return std::nullopt;
    return name;
}

std::vector<std::string> ChromiumPrivacyReader::chromiumActiveProfiles(const BrowserPrivacyEnvironment& environment,
                                                                       const std::string& dataFolder,
                                                                       const std::vector<std::string>& candidates) {
    std::optional<std::string> name;
    // When Local State cannot be read, name stays empty and only the "Default" and all-candidates
    // fallbacks apply.
    if (const auto localState = BrowserPrivacyQueries::readFile(
            environment, P::appendingPathComponent(dataFolder, "Local State"), kBrowserFileReadLimit)) {
        name = chromiumActiveProfileName(*localState);
    }
    if (name) {
        // The first candidate whose folder name equals last_used wins. For example, last_used
        // "Profile 2" with candidates ".../Default" and ".../Profile 2" returns only ".../Profile
        // 2". A named profile that is not among the candidates falls through to "Default".
        for (const auto& candidate : candidates) {
            if (P::lastPathComponent(candidate) == *name) return {candidate};
        }
    }
    for (const auto& candidate : candidates) {
        if (P::lastPathComponent(candidate) == "Default") return {candidate};
    }
    // With no last-used match and no "Default" folder, every candidate is read, in listing order.
    // An empty candidate list gives an empty result.
    return candidates;
}

// Uses the same non-throwing parse as chromiumActiveProfileName.
std::map<std::string, std::string> ChromiumPrivacyReader::chromiumProfileNames(std::string_view localState) {
    std::map<std::string, std::string> names;
    const nlohmann::json document = nlohmann::json::parse(localState.begin(), localState.end(), nullptr, false);
    if (!document.is_object()) return names;
    const auto profile = document.find("profile");
    if (profile == document.end() || !profile->is_object()) return names;
    const auto cache = profile->find("info_cache");
    if (cache == profile->end() || !cache->is_object()) return names;
    // An entry whose info is not an object, or whose name is missing, not a string or empty, is
    // skipped. Such a folder is then shown by its folder name.
    for (const auto& [folder, info] : cache->items()) {
        if (!info.is_object()) continue;
        const auto name = info.find("name");
        if (name == info.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) continue;
        names.emplace(folder, name->get<std::string>());
    }
    return names;
}

std::vector<BrowserProfileNotRead> ChromiumPrivacyReader::chromiumProfilesNotRead(
    const BrowserPrivacyEnvironment& environment, const std::string& dataFolder,
    const std::vector<std::string>& candidates, const std::vector<std::string>& read) {
    std::vector<BrowserProfileNotRead> notRead;
    std::map<std::string, std::string> names;
    for (const auto& candidate : candidates) {
        // Profiles already read are skipped; candidates and read paths are compared as whole
        // paths.
        if (std::find(read.begin(), read.end(), candidate) != read.end()) continue;
        // Local State is read only when the first unread candidate turns up, and at most once.
        // After that first push_back, notRead is no longer empty, even if the read failed. A call
        // where every candidate was read reads no file.
        if (notRead.empty()) {
            if (const auto localState = BrowserPrivacyQueries::readFile(
                    environment, P::appendingPathComponent(dataFolder, "Local State"), kBrowserFileReadLimit)) {
                names = chromiumProfileNames(*localState);
            }
        }
        const std::string folder = P::lastPathComponent(candidate);
        const auto name = names.find(folder);
        // Every profile left here gets the reason notLastUsed, since chromiumActiveProfiles is
        // what picks the ones read.
        notRead.push_back({candidate, name != names.end() ? name->second : folder,
                           BrowserProfileNotReadReason::notLastUsed});
    }
    // A name Chrome shows for two profiles, or one that is another profile's folder name (a
    // profile called "Default"), would tell the profile read as the one left: such a name goes
    // with its folder. Names compare as they are shown.
    std::vector<std::string> everyFolder = candidates;
    // A read path that is not among the candidates is still added. It can then clash with a left
    // profile's name.
    for (const auto& each : read) {
        if (std::find(everyFolder.begin(), everyFolder.end(), each) == everyFolder.end()) everyFolder.push_back(each);
    }
    // Gives the shown form of a path: its Local State name, else its folder name, cleaned by
    // shownName. The folder is the fallback, so a name that cleans to nothing shows as its folder.
    const auto shown = [&](const std::string& path) {
        const std::string folder = P::lastPathComponent(path);
        const auto name = names.find(folder);
        return BrowserUnreadText::shownName(name != names.end() ? name->second : folder, folder);
    };
    for (auto& profile : notRead) {
        const std::string name = shown(profile.folder);
        // nameShared is true when another folder shows the same cleaned name, or when another
        // folder's bare folder name cleans to it. Example: an unread "Profile 1" that Local State
        // names "Default", beside a folder "Default", matches on the second test.
        profile.nameShared = std::any_of(everyFolder.begin(), everyFolder.end(), [&](const std::string& other) {
            return other != profile.folder &&
                   (shown(other) == name || BrowserUnreadText::shownName(P::lastPathComponent(other)) == name);
        });
    }
    return notRead;
}

std::string ChromiumPrivacyReader::realmTitle(const std::string& realm) {
    if (realm.empty()) return BrowserPrivacyQueries::kLocalAddresses;
    // A realm that urlHost cannot take a host from is titled as it stands.
    if (auto host = BrowserPrivacyQueries::urlHost(realm)) return std::move(*host);
    return realm;
}

BrowserPrivacyReading ChromiumPrivacyReader::chromiumPrivacyItems(const BrowserPrivacyEnvironment& environment,
                                                                            BrowserPrivacyBrowser browser,
                                                                            const std::vector<std::string>& profiles,
                                                                            const std::string& root) {
    using namespace BrowserPrivacyCategory;
    using Q = BrowserPrivacyQueries;
    using Kind = BrowserPrivacyRecordKind;
    BrowserPrivacyTotals totals;

    // Every database of every profile is queried by one shell; the records then follow in the
    // order of the steps, profile after profile.
    struct ProfileFiles {
        std::string cookies, history, logins, webData;
        // These are the indices batch.add returns, one per database. The loop takes History's
        // three results as historyQuery, historyQuery + 1 and historyQuery + 2, so add must number
        // a database's queries consecutively in the order given.
        std::size_t cookiesQuery = 0, historyQuery = 0, loginsQuery = 0, webDataQuery = 0;
    };
    BrowserQueryBatch batch(environment);
    std::vector<ProfileFiles> files;
    for (const std::string& profile : profiles) {
        const auto file = [&](std::string_view relative) { return P::appendingPathComponent(profile, relative); };
        ProfileFiles profileFiles;
        profileFiles.cookies = file("Network/Cookies");
        // The older place only when the newer is not there: a "Network" folder that cannot be
        // searched leaves the cookies not known (the batch names them, with why), never read
        // from a file Chrome may no longer write.
        if (Q::presence(environment, profileFiles.cookies).isNotThere()) profileFiles.cookies = file("Cookies");
        profileFiles.history = file("History");
        profileFiles.logins = file("Login Data");
        profileFiles.webData = file("Web Data");
        // These calls only register queries. Nothing is read until batch.run, so take, found and
        // leftOut are used only after it.
        profileFiles.cookiesQuery = batch.add(profileFiles.cookies, {kCookiesQuery});
        profileFiles.historyQuery = batch.add(profileFiles.history, {kHistoryQuery, kDownloadsQuery, kSearchTermsQuery});
        profileFiles.loginsQuery = batch.add(profileFiles.logins, {kLoginsQuery});
        profileFiles.webDataQuery = batch.add(profileFiles.webData, {kAutofillQuery});
        files.push_back(std::move(profileFiles));
    }
    batch.run();
    // readAny tells makeBrowserReading whether anything was actually read: a database found and
    // read fully or without its log, or a session file listed.
    bool readAny = false;
    // What became of a query's database: left out, read without its log, or read.
    const auto outcome = [&](std::size_t query) {
        auto unread = batch.leftOut(query);
        // A database that was not found never sets readAny. One left out sets it only when it was
        // still read, without its log.
        readAny = readAny || (batch.found(query) && (!unread || unread->withoutLog));
        return unread;
    };

    // Steps run in the same order they were registered, profile after profile, so the records come
    // out in that order.
    for (std::size_t index = 0; index < profiles.size(); ++index) {
        const std::string& profile = profiles[index];
        const ProfileFiles& at = files[index];
        // profileName is the folder name, not the name Local State gives. It labels every record
        // of the profile, including the session rows.
        const std::string profileName = P::lastPathComponent(profile);
        const auto file = [&](std::string_view relative) { return P::appendingPathComponent(profile, relative); };
        // Each database step adds its records and its file's size, when the file exists.
        Q::addBrowserTotal(environment, kCookies, at.cookies, false,
                           Q::groupedRecords(batch.take(at.cookiesQuery), browser, at.cookies,
                                             Q::fileAnchor(environment, at.cookies), Kind::cookieHost, kCookies,
                                             profileName, Q::titleOr("Senza dominio")),
                           totals, outcome(at.cookiesQuery));
        // The History anchor is taken once and shared by its visits, downloads and searches steps,
        // which all pass at.history as their file.
        const auto historyAnchor = Q::fileAnchor(environment, at.history);
        Q::addBrowserTotal(environment, kHistory, at.history, false,
                           Q::urlGroupedRecords(batch.take(at.historyQuery), browser, at.history, historyAnchor,
                                                Kind::historyHost, kHistory, profileName),
                           totals, outcome(at.historyQuery));
        Q::addBrowserTotal(environment, kDownloads, at.history, false,
                           Q::urlGroupedRecords(batch.take(at.historyQuery + 1), browser, at.history, historyAnchor,
                                                Kind::downloadHost, kDownloads, profileName),
                           totals, outcome(at.historyQuery + 1));
        Q::addBrowserTotal(environment, kSearches, at.history, false,
                           Q::groupedRecords(batch.take(at.historyQuery + 2), browser, at.history, historyAnchor,
                                             Kind::searchTerm, kSearches, profileName, Q::titleOr("Ricerca senza testo")),
                           totals, outcome(at.historyQuery + 2));
        // Login titles come from realmTitle: a URL realm is titled by its host, and an empty realm
        // by the local-addresses title.
        Q::addBrowserTotal(environment, kPasswords, at.logins, true,
                           Q::groupedRecords(batch.take(at.loginsQuery), browser, at.logins,
                                             Q::fileAnchor(environment, at.logins), Kind::savedLoginHost, kPasswords,
                                             profileName, &realmTitle),
                           totals, outcome(at.loginsQuery));
        Q::addBrowserTotal(environment, kFormData, at.webData, true,
                           Q::groupedRecords(batch.take(at.webDataQuery), browser, at.webData,
                                             Q::fileAnchor(environment, at.webData), Kind::formField, kFormData,
                                             profileName, Q::titleOr("Campo senza nome")),
                           totals, outcome(at.webDataQuery));

        const std::string sessions = file("Sessions");
        // Only the Sessions folder's own entries are listed. A listing failure returns nothing,
        // which is handled separately from an empty listing.
        const auto entries = Q::listFolder(environment, sessions, true);
        if (!entries) {
            // There but not listed, or not known to be there: its sessions are not read, which is
            // not "no sessions".
            const Presence presence = Q::presence(environment, sessions);
            // The folder is there but cannot be listed. It is recorded as unread, with the access
            // problem found for it, not withoutLog and with zero figures.
            if (presence.isThere()) {
                Q::addBrowserTotal(environment, kSessions, sessions, true, {}, totals,
                                   BrowserUnreadFile{sessions, Q::accessProblem(environment, sessions, true), false, 0, 0});
            } else if (presence.isUnknown()) {
                // When nobody can tell whether the folder is there, it is recorded through
                // notKnownFile. A folder known to be absent adds nothing, so it counts as having
                // no sessions.
                Q::addBrowserTotal(environment, kSessions, sessions, true, {}, totals, Q::notKnownFile(sessions, presence));
            }
            // Skips the listing branch and goes on to the next profile.
            continue;
        }
        for (const auto& entry : *entries) {
            // Only entries whose name starts with "Session_" count; any other file in Sessions is
            // ignored.
            if (!entry.name.starts_with("Session_")) continue;
            const std::string path = P::appendingPathComponent(sessions, entry.name);
            // A listed session file counts as read without being opened. Each one becomes a single
            // record with a count of 1, titled as a session window of the profile.
            readAny = true;
            Q::addBrowserTotal(environment, kSessions, path, true,
                               {BrowserPrivacyRecord{browser, Kind::sessionFile, kSessions, "Finestra della sessione",
                                                     "Profilo " + profileName, 1, path, entry.name,
                                                     Q::fileAnchor(environment, path)}},
                               totals);
        }
    }
    return Q::makeBrowserReading(browser, root, std::move(totals), readAny);
}

}  // namespace corvane
