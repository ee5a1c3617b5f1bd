// The Chromium reader.
//
// Data flow, per profile in the order given: six steps over four databases (cookies; History
// three times: visits by host, downloads by host, search terms; Login Data; Web Data), then the
// "Session_" files of "Sessions". Each existing file adds its size to its category, once per
// category it feeds, so History counts in three. NULL and empty texts are grouped together
// (IFNULL in GROUP BY): both decode to the empty key, and one key must be one record.

#include "Corvane/Privacy/ChromiumPrivacyReader.h"

#include <nlohmann/json.hpp>

#include "Corvane/Platform/PathUtilities.h"

namespace corvane {

namespace P = PathUtilities;

const char* const ChromiumPrivacyReader::kCookiesQuery =
    "SELECT hex(IFNULL(host_key,'')), count(*) FROM cookies GROUP BY IFNULL(host_key,'') "
    "ORDER BY lower(IFNULL(host_key,''));";
const char* const ChromiumPrivacyReader::kHistoryQuery =
    "SELECT hex(IFNULL(u.url,'')), count(v.id) FROM visits v JOIN urls u ON u.id=v.url "
    "WHERE u.url LIKE 'http://%' OR u.url LIKE 'https://%' GROUP BY u.url ORDER BY count(v.id) DESC;";
const char* const ChromiumPrivacyReader::kDownloadsQuery =
    "SELECT hex(IFNULL(CASE WHEN tab_url<>'' THEN tab_url WHEN site_url<>'' THEN site_url ELSE referrer END,'')), "
    "count(*) FROM downloads GROUP BY IFNULL(CASE WHEN tab_url<>'' THEN tab_url WHEN site_url<>'' THEN site_url "
    "ELSE referrer END,'') ORDER BY count(*) DESC;";
const char* const ChromiumPrivacyReader::kSearchTermsQuery =
    "SELECT hex(IFNULL(term,'')), count(*) FROM keyword_search_terms GROUP BY IFNULL(term,'') "
    "ORDER BY count(*) DESC;";
const char* const ChromiumPrivacyReader::kLoginsQuery =
    "SELECT hex(IFNULL(signon_realm,'')), count(*) FROM logins WHERE blacklisted_by_user=0 "
    "GROUP BY IFNULL(signon_realm,'') ORDER BY lower(IFNULL(signon_realm,''));";
const char* const ChromiumPrivacyReader::kAutofillQuery =
    "SELECT hex(IFNULL(name,'')), count(*) FROM autofill GROUP BY IFNULL(name,'') ORDER BY lower(IFNULL(name,''));";


std::optional<std::string> ChromiumPrivacyReader::chromiumActiveProfileName(std::string_view localState) {
    const nlohmann::json document = nlohmann::json::parse(localState.begin(), localState.end(), nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto profile = document.find("profile");
    if (profile == document.end() || !profile->is_object()) return std::nullopt;
    const auto lastUsed = profile->find("last_used");
    if (lastUsed == profile->end() || !lastUsed->is_string()) return std::nullopt;
    std::string name = lastUsed->get<std::string>();
    if (name.empty()) return std::nullopt;
    return name;
}

std::vector<std::string> ChromiumPrivacyReader::chromiumActiveProfiles(const BrowserPrivacyEnvironment& environment,
                                                                       const std::string& dataFolder,
                                                                       const std::vector<std::string>& candidates) {
    std::optional<std::string> name;
    if (const auto localState = BrowserPrivacyQueries::readFile(
            environment, P::appendingPathComponent(dataFolder, "Local State"), kBrowserFileReadLimit)) {
        name = chromiumActiveProfileName(*localState);
    }
    if (name) {
        for (const auto& candidate : candidates) {
            if (P::lastPathComponent(candidate) == *name) return {candidate};
        }
    }
    for (const auto& candidate : candidates) {
        if (P::lastPathComponent(candidate) == "Default") return {candidate};
    }
    return candidates;
}

std::string ChromiumPrivacyReader::realmTitle(const std::string& realm) {
    if (realm.empty()) return BrowserPrivacyQueries::kLocalAddresses;
    if (auto host = BrowserPrivacyQueries::urlHost(realm)) return std::move(*host);
    return realm;
}

std::vector<BrowserPrivacyItem> ChromiumPrivacyReader::chromiumPrivacyItems(const BrowserPrivacyEnvironment& environment,
                                                                            BrowserPrivacyBrowser browser,
                                                                            const std::vector<std::string>& profiles,
                                                                            const std::string& root) {
    using namespace BrowserPrivacyCategory;
    using Q = BrowserPrivacyQueries;
    using Kind = BrowserPrivacyRecordKind;
    BrowserPrivacyTotals totals;

    for (const std::string& profile : profiles) {
        const std::string profileName = P::lastPathComponent(profile);
        const auto file = [&](std::string_view relative) { return P::appendingPathComponent(profile, relative); };
        // Each database step adds its records and its file's size, when the file exists.
        std::string cookies = file("Network/Cookies");
        if (!Q::fileExists(environment, cookies)) cookies = file("Cookies");
        Q::addBrowserTotal(environment, kCookies, cookies, false,
                           Q::sqliteGroupedRecords(environment, browser, cookies, kCookiesQuery, Kind::cookieHost,
                                                   kCookies, profileName, Q::titleOr("Senza dominio")),
                           totals);
        // History's three queries run in one shell.
        const std::string history = file("History");
        auto historyRows = Q::queryGroupedRowSets(environment, history, {kHistoryQuery, kDownloadsQuery, kSearchTermsQuery});
        const auto historyAnchor = Q::fileAnchor(environment, history);
        Q::addBrowserTotal(environment, kHistory, history, false,
                           Q::urlGroupedRecords(std::move(historyRows[0]), browser, history, historyAnchor,
                                                Kind::historyHost, kHistory, profileName),
                           totals);
        Q::addBrowserTotal(environment, kDownloads, history, false,
                           Q::urlGroupedRecords(std::move(historyRows[1]), browser, history, historyAnchor,
                                                Kind::downloadHost, kDownloads, profileName),
                           totals);
        Q::addBrowserTotal(environment, kSearches, history, false,
                           Q::groupedRecords(std::move(historyRows[2]), browser, history, historyAnchor, Kind::searchTerm,
                                             kSearches, profileName, Q::titleOr("Ricerca senza testo")),
                           totals);
        const std::string logins = file("Login Data");
        Q::addBrowserTotal(environment, kPasswords, logins, true,
                           Q::sqliteGroupedRecords(environment, browser, logins, kLoginsQuery, Kind::savedLoginHost,
                                                   kPasswords, profileName, &realmTitle),
                           totals);
        const std::string webData = file("Web Data");
        Q::addBrowserTotal(environment, kFormData, webData, true,
                           Q::sqliteGroupedRecords(environment, browser, webData, kAutofillQuery, Kind::formField,
                                                   kFormData, profileName, Q::titleOr("Campo senza nome")),
                           totals);

        const std::string sessions = file("Sessions");
        const auto entries = Q::listFolder(environment, sessions, true);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            if (!entry.name.starts_with("Session_")) continue;
            const std::string path = P::appendingPathComponent(sessions, entry.name);
            Q::addBrowserTotal(environment, kSessions, path, true,
                               {BrowserPrivacyRecord{browser, Kind::sessionFile, kSessions, "Finestra della sessione",
                                                     "Profilo " + profileName, 1, path, entry.name,
                                                     Q::fileAnchor(environment, path)}},
                               totals);
        }
    }
    return Q::makeBrowserItems(browser, root, totals);
}

}  // namespace corvane
