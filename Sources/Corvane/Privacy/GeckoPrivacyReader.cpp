// The Gecko reader (Firefox and Zen).
//
// Data flow, per profile in the order given: cookies.sqlite; places.sqlite twice (visits that
// are not embeds, downloads, framed links or reloads, then download visits, both by reversed
// host); logins.json parsed here; formhistory.sqlite; then the two session files, decompressed
// here into one buffer of exactly the declared size. NULL and empty texts are grouped together,
// as they decode to one key.

#include "Corvane/Privacy/GeckoPrivacyReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <lz4.h>
#include <map>
#include <nlohmann/json.hpp>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/LocalizedCollator.h"

namespace corvane {

namespace P = PathUtilities;

const char* const GeckoPrivacyReader::kCookiesQuery =
    "SELECT hex(IFNULL(host,'')), count(*) FROM moz_cookies GROUP BY IFNULL(host,'') ORDER BY lower(IFNULL(host,''));";
const char* const GeckoPrivacyReader::kHistoryQuery =
    "SELECT hex(IFNULL(p.rev_host,'')), count(*) FROM moz_historyvisits v JOIN moz_places p ON p.id=v.place_id "
    "WHERE v.visit_type NOT IN (4,7,8,9) GROUP BY IFNULL(p.rev_host,'') ORDER BY count(*) DESC;";
const char* const GeckoPrivacyReader::kDownloadsQuery =
    "SELECT hex(IFNULL(p.rev_host,'')), count(*) FROM moz_historyvisits v JOIN moz_places p ON p.id=v.place_id "
    "WHERE v.visit_type=7 GROUP BY IFNULL(p.rev_host,'') ORDER BY count(*) DESC;";
const char* const GeckoPrivacyReader::kFormHistoryQuery =
    "SELECT hex(IFNULL(fieldname,'')), count(*) FROM moz_formhistory GROUP BY IFNULL(fieldname,'') "
    "ORDER BY lower(IFNULL(fieldname,''));";

namespace {

constexpr std::string_view kSessionMagic{"mozLz40\0", 8};

// `unread` named in `category` with no records and no size: a file that was read but holds
// nothing the category can count.
void nameUnread(BrowserPrivacyTotals& totals, const std::string& category, bool sensitive, BrowserUnreadFile unread) {
    const auto [found, inserted] = totals.try_emplace(category);
    if (inserted) {
        found->second.path = unread.path;
        found->second.sensitive = sensitive;
    }
    found->second.sensitive = found->second.sensitive || sensitive;
    found->second.unread.push_back(std::move(unread));
}

}  // namespace

std::string GeckoPrivacyReader::hostFromReversedHost(std::string_view reversedHost) {
    if (reversedHost.ends_with('.')) reversedHost.remove_suffix(1);
    if (reversedHost.empty()) return BrowserPrivacyQueries::kLocalAddresses;
    return std::string(reversedHost.rbegin(), reversedHost.rend());
}

std::optional<int> GeckoPrivacyReader::sessionTabCount(std::string_view fileBytes) {
    if (fileBytes.size() <= 12 || !fileBytes.starts_with(kSessionMagic)) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(fileBytes[i])); };
    const std::uint32_t declared = byte(8) | (byte(9) << 8) | (byte(10) << 16) | (byte(11) << 24);
    if (declared == 0 || declared >= kSessionSizeLimit) return std::nullopt;
    const std::string_view block = fileBytes.substr(12);
    if (block.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return std::nullopt;
    std::string content(declared, '\0');
    const int produced = LZ4_decompress_safe(block.data(), content.data(), static_cast<int>(block.size()),
                                             static_cast<int>(declared));
    if (produced <= 0) return std::nullopt;
    content.resize(static_cast<std::size_t>(produced));

    const nlohmann::json document = nlohmann::json::parse(content, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto windows = document.find("windows");
    if (windows == document.end() || !windows->is_array()) return std::nullopt;
    if (!std::all_of(windows->begin(), windows->end(), [](const nlohmann::json& w) { return w.is_object(); })) return std::nullopt;
    int tabs = 0;
    for (const auto& window : *windows) {
        const auto found = window.find("tabs");
        if (found != window.end() && found->is_array()) {
            tabs = BrowserPrivacyQueries::addedCount(tabs, static_cast<std::int64_t>(found->size()));
        }
    }
    return tabs;
}

std::variant<int, BrowserReadProblem> GeckoPrivacyReader::firefoxSessionTabCount(
    const BrowserPrivacyEnvironment& environment, const std::string& path) {
    // Anything much larger than the content limit cannot be a session this reader decodes.
    const auto bytes = BrowserPrivacyQueries::readFile(environment, path, kBrowserFileReadLimit);
    if (!bytes) return BrowserPrivacyQueries::accessProblem(environment, path, false);
    if (const auto tabs = sessionTabCount(*bytes)) return *tabs;
    return BrowserReadProblem::malformed;
}

std::optional<std::vector<std::pair<std::string, int>>> GeckoPrivacyReader::loginHosts(std::string_view json) {
    const nlohmann::json document = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto logins = document.find("logins");
    if (logins == document.end() || !logins->is_array()) return std::nullopt;
    if (!std::all_of(logins->begin(), logins->end(), [](const nlohmann::json& e) { return e.is_object(); })) {
        return std::nullopt;
    }
    std::vector<std::pair<std::string, int>> hosts;
    std::map<std::string, std::size_t> index;
    for (const auto& entry : *logins) {
        const auto isText = [&](const char* member) {
            const auto found = entry.find(member);
            return found != entry.end() && found->is_string();
        };
        if (!isText("hostname") || !isText("encryptedUsername") || !isText("encryptedPassword")) continue;
        std::string host = entry["hostname"].get<std::string>();
        const auto [found, inserted] = index.try_emplace(host, hosts.size());
        if (inserted) {
            hosts.emplace_back(std::move(host), 1);
        } else {
            hosts[found->second].second = BrowserPrivacyQueries::addedCount(hosts[found->second].second, 1);
        }
    }
    return hosts;
}

BrowserPrivacyReading GeckoPrivacyReader::geckoPrivacyItems(const BrowserPrivacyEnvironment& environment,
                                                                      BrowserPrivacyBrowser browser,
                                                                      const std::vector<std::string>& profiles,
                                                                      const std::string& root) {
    using namespace BrowserPrivacyCategory;
    using Q = BrowserPrivacyQueries;
    using Kind = BrowserPrivacyRecordKind;
    BrowserPrivacyTotals totals;
    const auto reversedTitle = [](const std::string& text) { return hostFromReversedHost(text); };

    // Every database of every profile is queried by one shell; the records then follow in the
    // order of the steps, profile after profile.
    BrowserQueryBatch batch(environment);
    std::vector<std::array<std::size_t, 3>> asked;  // cookies, places (two queries), forms
    for (const std::string& profile : profiles) {
        const auto file = [&](std::string_view relative) { return P::appendingPathComponent(profile, relative); };
        asked.push_back({batch.add(file("cookies.sqlite"), {kCookiesQuery}),
                         batch.add(file("places.sqlite"), {kHistoryQuery, kDownloadsQuery}),
                         batch.add(file("formhistory.sqlite"), {kFormHistoryQuery})});
    }
    batch.run();
    bool readAny = false;
    // What became of a query's database: left out, read without its log, or read.
    const auto outcome = [&](std::size_t query) {
        auto unread = batch.leftOut(query);
        readAny = readAny || (batch.found(query) && (!unread || unread->withoutLog));
        return unread;
    };

    for (std::size_t index = 0; index < profiles.size(); ++index) {
        const std::string& profile = profiles[index];
        const std::string profileName = P::lastPathComponent(profile);
        const auto file = [&](std::string_view relative) { return P::appendingPathComponent(profile, relative); };
        // Each step adds its records and its file's size, when the file exists.
        const std::string cookies = file("cookies.sqlite");
        Q::addBrowserTotal(environment, kCookies, cookies, false,
                           Q::groupedRecords(batch.take(asked[index][0]), browser, cookies,
                                             Q::fileAnchor(environment, cookies), Kind::cookieHost, kCookies,
                                             profileName, Q::titleOr("Senza dominio")),
                           totals, outcome(asked[index][0]));
        const std::string places = file("places.sqlite");
        const auto placesAnchor = Q::fileAnchor(environment, places);
        Q::addBrowserTotal(environment, kHistory, places, false,
                           Q::groupedRecords(batch.take(asked[index][1]), browser, places, placesAnchor,
                                             Kind::historyHost, kHistory, profileName, reversedTitle),
                           totals, outcome(asked[index][1]));
        Q::addBrowserTotal(environment, kDownloads, places, false,
                           Q::groupedRecords(batch.take(asked[index][1] + 1), browser, places, placesAnchor,
                                             Kind::downloadHost, kDownloads, profileName, reversedTitle),
                           totals, outcome(asked[index][1] + 1));

        const std::string logins = file("logins.json");
        if (const auto bytes = Q::readFile(environment, logins, kBrowserFileReadLimit)) {
            auto hosts = loginHosts(*bytes);
            if (!hosts) {
                // Read, but not the logins Firefox writes: named, never taken for no password;
                // it feeds the category with nothing, not even its size.
                nameUnread(totals, kPasswords, true, BrowserUnreadFile{logins, BrowserReadProblem::malformed, false, 0, 0});
            } else {
                readAny = true;
                // Made once: every record of the file shares them.
                const SharedOptional<RemovalAnchor> loginsAnchor = Q::fileAnchor(environment, logins);
                const SharedText category(kPasswords);
                const SharedText subtitle("Profilo " + profileName);
                const SharedText source(logins);
                std::vector<BrowserPrivacyRecord> records;
                for (auto& [host, count] : *hosts) {
                    std::string title = host.empty() ? std::string("Sito non identificato") : host;
                    records.push_back(BrowserPrivacyRecord{browser, Kind::savedLoginHost, category, std::move(title),
                                                           subtitle, count, source, std::move(host), loginsAnchor});
                }
                const LocalizedCollator& collator = LocalizedCollator::current(LocalizedCollator::Kind::caseInsensitive);
                std::stable_sort(records.begin(), records.end(),
                                 [&](const BrowserPrivacyRecord& a, const BrowserPrivacyRecord& b) {
                                     return collator.less(a.title, b.title);
                                 });
                Q::addBrowserTotal(environment, kPasswords, logins, true, std::move(records), totals);
            }
        } else if (const Presence presence = Q::presence(environment, logins); presence.isThere()) {
            // There but not read (not a regular file, or past the limit): named, not taken as none.
            Q::addBrowserTotal(environment, kPasswords, logins, true, {}, totals,
                               BrowserUnreadFile{logins, Q::accessProblem(environment, logins, false), false, 0, 0});
        } else if (presence.isUnknown()) {
            Q::addBrowserTotal(environment, kPasswords, logins, true, {}, totals, Q::notKnownFile(logins, presence));
        }

        const std::string forms = file("formhistory.sqlite");
        Q::addBrowserTotal(environment, kFormData, forms, true,
                           Q::groupedRecords(batch.take(asked[index][2]), browser, forms,
                                             Q::fileAnchor(environment, forms), Kind::formField, kFormData, profileName,
                                             Q::titleOr("Campo senza nome")),
                           totals, outcome(asked[index][2]));

        // The last session, the one a crash left (or the running browser keeps), then the previous.
        const std::pair<const char*, const char*> sessions[] = {
            {"sessionstore.jsonlz4", "Sessione corrente"},
            {"sessionstore-backups/previous.jsonlz4", "Sessione precedente"},
            {"sessionstore-backups/recovery.jsonlz4", "Sessione da ripristinare"},
        };
        for (const auto& [relative, title] : sessions) {
            const std::string path = file(relative);
            const Presence presence = Q::presence(environment, path);
            if (presence.isNotThere()) continue;
            if (presence.isUnknown()) {
                // A "sessionstore-backups" folder that cannot be searched hides what it holds:
                // named with why, never taken for no session.
                Q::addBrowserTotal(environment, kSessions, path, true, {}, totals, Q::notKnownFile(path, presence));
                continue;
            }
            const auto tabs = firefoxSessionTabCount(environment, path);
            if (const auto* problem = std::get_if<BrowserReadProblem>(&tabs)) {
                // Not read or not decoded: named, never shown as a session without tabs.
                Q::addBrowserTotal(environment, kSessions, path, true, {}, totals,
                                   BrowserUnreadFile{path, *problem, false, 0, 0});
                continue;
            }
            readAny = true;
            Q::addBrowserTotal(environment, kSessions, path, true,
                               {BrowserPrivacyRecord{browser, Kind::sessionFile, kSessions, title, "Profilo " + profileName,
                                                     std::get<int>(tabs), path, P::lastPathComponent(path),
                                                     Q::fileAnchor(environment, path)}},
                               totals);
        }
    }
    return Q::makeBrowserReading(browser, root, std::move(totals), readAny);
}

}  // namespace corvane
