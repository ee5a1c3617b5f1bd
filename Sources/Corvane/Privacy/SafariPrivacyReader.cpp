// The Safari reader: one grouped query of History.db (every URL scheme, merged by host), then
// the two property lists counted in memory.

#include "Corvane/Privacy/SafariPrivacyReader.h"

#include <algorithm>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/PropertyList.h"

namespace corvane {

namespace P = PathUtilities;

// Groups visits by URL, with a null URL grouped as empty, and returns each URL hex-encoded with
// its visit count, most visited first. The hex form carries the URL's bytes unchanged through the
// text result.
const char* const SafariPrivacyReader::kHistoryQuery =
    "SELECT hex(IFNULL(i.url,'')), count(v.id) FROM history_visits v JOIN history_items i ON i.id=v.history_item "
    "GROUP BY IFNULL(i.url,'') ORDER BY count(v.id) DESC;";

// An array counts its elements, capped at INT32_MAX. A dictionary counts at least 1, so an empty
// dictionary gives 1 where an empty array gives 0.
std::optional<int> SafariPrivacyReader::propertyListEntryCount(std::string_view bytes) {
    const auto value = PropertyList::parse(bytes);
    if (!value) return std::nullopt;
    if (const auto* array = value->array()) return static_cast<int>(std::min<std::size_t>(array->size(), INT32_MAX));
    if (const auto* dictionary = value->dictionary()) {
        return static_cast<int>(std::clamp<std::size_t>(dictionary->size(), 1, INT32_MAX));
    }
    return 1;
}

// History.db goes through one query batch, then each property list is read whole. readAny records
// whether any source was actually read and goes to makeBrowserReading.
BrowserPrivacyReading SafariPrivacyReader::safariPrivacyItems(const BrowserPrivacyEnvironment& environment,
                                                              const std::string& root) {
    using namespace BrowserPrivacyCategory;
    using Q = BrowserPrivacyQueries;
    BrowserPrivacyTotals totals;
    bool readAny = false;

    const std::string history = P::appendingPathComponent(root, "History.db");
    // Not known whether it is there: the batch names it as not read, with why.
    if (!Q::presence(environment, history).isNotThere()) {
        BrowserQueryBatch batch(environment);
        const std::size_t query = batch.add(history, {kHistoryQuery});
        batch.run();
        auto unread = batch.leftOut(query);
        // History counts as read when the query found the file and nothing was left out, or what
        // was left out is marked withoutLog.
        readAny = batch.found(query) && (!unread || unread->withoutLog);
        Q::addBrowserTotal(environment, kHistory, history, false,
                           Q::urlGroupedRecords(batch.take(query), BrowserPrivacyBrowser::safari, history,
                                                Q::fileAnchor(environment, history), BrowserPrivacyRecordKind::historyHost,
                                                kHistory, "Profilo Safari"),
                           totals, std::move(unread));
    }

    // Each list file is paired with the category its row is counted under.
    const std::pair<const char*, const char*> lists[] = {
        {"Downloads.plist", kDownloads},
        {"LastSession.plist", kSessions},
    };
    for (const auto& [name, category] : lists) {
        const std::string path = P::appendingPathComponent(root, name);
        // A category whose name contains "sessione" is passed on as sensitive.
        const bool sensitive = std::string_view(category).find("sessione") != std::string_view::npos;
        const Presence presence = Q::presence(environment, path);
        if (presence.isNotThere()) continue;
        if (presence.isUnknown()) {
            // Whether it is there could not be told: named with why, never taken for no list.
            Q::addBrowserTotal(environment, category, path, sensitive, {}, totals, Q::notKnownFile(path, presence));
            continue;
        }
        // Read up to kBrowserFileReadLimit; a count needs both the bytes and a property list
        // parsed from them.
        const auto bytes = Q::readFile(environment, path, kBrowserFileReadLimit);
        const auto count = bytes ? propertyListEntryCount(*bytes) : std::nullopt;
        if (!count) {
            // Not read, or no property list: named, never counted as one entry.
            const BrowserReadProblem problem =
                bytes ? BrowserReadProblem::malformed : Q::accessProblem(environment, path, false);
            Q::addBrowserTotal(environment, category, path, sensitive, {}, totals,
                               BrowserUnreadFile{path, problem, false, 0, 0});
            continue;
        }
        readAny = true;
        // The record title is chosen by category: the downloads list or the last session.
        const char* title = std::string_view(category) == kDownloads ? "Elenco dei download" : "Ultima sessione";
        BrowserPrivacyRecord record{BrowserPrivacyBrowser::safari, BrowserPrivacyRecordKind::sessionFile, category,
                                    title, "Safari", *count, path, name, Q::fileAnchor(environment, path)};
        Q::addBrowserTotal(environment, category, path, sensitive, {std::move(record)}, totals);
    }
    return Q::makeBrowserReading(BrowserPrivacyBrowser::safari, root, std::move(totals), readAny);
}

}  // namespace corvane
