/*
 * Gives the privacy report's records their ids, raw-value names and derived totals. Each enum has
 * a table of names that toString returns and the fromString parsers accept, both through the
 * shared raw-value helpers. Ids join a record's fields with ':', so records with equal fields get
 * equal ids. The report flattens and sums its browser sources' read items, says whether any
 * category, profile or recent-items group went unread, and works out a recent item's location from
 * its stored URL through ParsedURL.
 */
#include "Corvane/Shared/PrivacyRecords.h"

#include <algorithm>
#include <array>

#include "Corvane/Shared/ParsedURL.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane {

namespace {

// Each table holds the raw names, as stored text, for one enum's cases.
constexpr std::array<std::string_view, 4> kBrowserNames{"safari", "chrome", "firefox", "zen"};
constexpr std::array<std::string_view, 5> kScanStateNames{"ready", "accessRequired", "profileMissing", "partlyRead",
                                                          "notRead"};
constexpr std::array<std::string_view, 13> kReadProblemNames{"noRoom",       "limit",        "refused",
                                                             "denied",       "failed",       "stopped",
                                                             "layerMissing", "timedOut",     "malformed",
                                                             "notKnown",     "noCopyFolder", "otherOwner",
                                                             "readFailed"};
constexpr std::array<std::string_view, 2> kCategoryStateNames{"read", "notReadByCorvane"};
constexpr std::array<std::string_view, 3> kNotReadReasonNames{"safariLocalStorage", "safariCookies",
                                                              "safariFormValues"};
constexpr std::array<std::string_view, 2> kProfileNotReadReasonNames{"notLastUsed", "linkedFolder"};
constexpr std::array<std::string_view, 7> kRecordKindNames{"cookieHost",     "historyHost", "downloadHost",
                                                           "sessionFile",    "savedLoginHost",
                                                           "formField",      "searchTerm"};
constexpr std::array<std::string_view, 7> kPrivacyReadProblemNames{"notKept", "noDevice", "denied",  "refused",
                                                                   "malformed", "failed", "stopped"};
constexpr std::array<std::string_view, 3> kRecentCategoryNames{"applications", "documents", "servers"};

// Shown in place of a location when the stored URL is missing or does not parse.
constexpr std::string_view kUnresolvedAliasText = "Alias non risolto: può comunque essere rimosso dalla lista";

bool isASCIIAlphanumeric(char c) noexcept {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Only these two services count for direct revoking and for the allowed-clients set.
bool isCameraOrMicrophone(std::string_view service) noexcept {
    return service == kTCCServiceMicrophone || service == kTCCServiceCamera;
}

// Puts ':' between parts, none before the first or after the last: {"a","b","c"} gives "a:b:c",
// and an empty part still keeps its place, as in "a::c".
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    bool first = true;
    for (const auto part : parts) {
        if (!first) text.push_back(':');
        text.append(part);
        first = false;
    }
    return text;
}

}  // namespace

// Client first, then service, so each pair of client and service gets its own id.
std::string AppPermissionItem::id() const { return joined({client, service}); }

bool AppPermissionItem::isDirectlyRevocable() const {
    if (!isCameraOrMicrophone(service)) return false;
    // Refuses an empty client, a path (leading '/') and a name with no '.'.
    if (client.empty() || client.front() == '/' || client.find('.') == std::string::npos) return false;
    // The whole text must be ^[A-Za-z0-9][A-Za-z0-9._-]*$ (checked by hand: no line terminator
    // may slip in before the end).
    if (!isASCIIAlphanumeric(client.front())) return false;
    // Checking every byte also refuses spaces, slashes, line breaks and any non-ASCII byte.
    for (const char c : client) {
        if (!isASCIIAlphanumeric(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

std::string_view toString(BrowserPrivacyBrowser browser) noexcept { return rawValues::rawValue(kBrowserNames, browser); }
std::optional<BrowserPrivacyBrowser> browserPrivacyBrowserFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<BrowserPrivacyBrowser>(kBrowserNames, raw);
}

std::string_view toString(BrowserPrivacyScanState state) noexcept { return rawValues::rawValue(kScanStateNames, state); }
std::optional<BrowserPrivacyScanState> browserPrivacyScanStateFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<BrowserPrivacyScanState>(kScanStateNames, raw);
}

std::string_view toString(BrowserReadProblem problem) noexcept { return rawValues::rawValue(kReadProblemNames, problem); }
std::optional<BrowserReadProblem> browserReadProblemFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<BrowserReadProblem>(kReadProblemNames, raw);
}

std::string_view toString(BrowserCategoryState state) noexcept {
    return rawValues::rawValue(kCategoryStateNames, state);
}
std::optional<BrowserCategoryState> browserCategoryStateFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<BrowserCategoryState>(kCategoryStateNames, raw);
}

std::string_view toString(BrowserNotReadReason reason) noexcept {
    return rawValues::rawValue(kNotReadReasonNames, reason);
}
std::optional<BrowserNotReadReason> browserNotReadReasonFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<BrowserNotReadReason>(kNotReadReasonNames, raw);
}

std::string_view toString(BrowserProfileNotReadReason reason) noexcept {
    return rawValues::rawValue(kProfileNotReadReasonNames, reason);
}
std::optional<BrowserProfileNotReadReason> browserProfileNotReadReasonFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<BrowserProfileNotReadReason>(kProfileNotReadReasonNames, raw);
}

std::string_view toString(PrivacyReadProblem problem) noexcept {
    return rawValues::rawValue(kPrivacyReadProblemNames, problem);
}
std::optional<PrivacyReadProblem> privacyReadProblemFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<PrivacyReadProblem>(kPrivacyReadProblemNames, raw);
}

std::string_view toString(BrowserPrivacyRecordKind kind) noexcept { return rawValues::rawValue(kRecordKindNames, kind); }
std::optional<BrowserPrivacyRecordKind> browserPrivacyRecordKindFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<BrowserPrivacyRecordKind>(kRecordKindNames, raw);
}

std::string_view toString(RecentItemCategory category) noexcept {
    return rawValues::rawValue(kRecentCategoryNames, category);
}
std::optional<RecentItemCategory> recentItemCategoryFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<RecentItemCategory>(kRecentCategoryNames, raw);
}

// Browser and kind go in as their raw names, followed by the source path and the key.
std::string BrowserPrivacyRecord::id() const {
    return joined({toString(browser), toString(kind), sourcePath, key});
}

std::string BrowserPrivacyItem::id() const { return joined({toString(browser), category, path}); }

// The URL is used when there is one, otherwise the name; itemID goes in as decimal text.
std::string RecentItemEntry::id() const {
    return joined({toString(category), std::to_string(itemID), urlString ? *urlString : name});
}

std::string RecentItemEntry::locationText() const {
    // A missing URL and one that fails to parse both show the alias text.
    if (!urlString) return std::string(kUnresolvedAliasText);
    const auto url = ParsedURL::parse(*urlString);
    if (!url) return std::string(kUnresolvedAliasText);
    if (url->isFileURL()) {
        const std::string path = url->decodedPath();
        std::string parent = parentPathText(path);
        return parent.empty() ? path : parent;
    }
    if (url->host) return url->scheme.value_or("server") + "://" + *url->host;
    // Without a host the text is shown as it was stored.
    return url->text;
}

std::string WiFiPrivacyEntry::id() const { return joined({interface, name}); }

std::vector<BrowserPrivacyItem> ProtectionPrivacyReport::browserItems() const {
    std::vector<BrowserPrivacyItem> items;
    // Items keep the order of their sources and, inside each source, their own order.
    for (const auto& source : browsers) items.insert(items.end(), source.items.begin(), source.items.end());
    return items;
}

bool BrowserPrivacySource::hasCategoriesNotRead() const {
    return std::any_of(items.begin(), items.end(), [](const BrowserPrivacyItem& item) { return !item.isRead(); });
}

// Only items that report themselves read add to the total, each through saturatingAdd.
std::int64_t BrowserPrivacySource::readItemCount() const {
    std::int64_t total = 0;
    for (const auto& item : items) {
        if (item.isRead()) total = saturatingAdd(total, item.itemCount);
    }
    return total;
}

std::int64_t ProtectionPrivacyReport::browserItemCount() const {
    std::int64_t total = 0;
    // Adds each source's read count through saturatingAdd, as the sources do for their items.
    for (const auto& source : browsers) total = saturatingAdd(total, source.readItemCount());
    return total;
}

bool ProtectionPrivacyReport::browserCategoriesNotRead() const {
    return std::any_of(browsers.begin(), browsers.end(),
                       [](const BrowserPrivacySource& source) { return source.hasCategoriesNotRead(); });
}

bool ProtectionPrivacyReport::browserProfilesNotRead() const {
    return std::any_of(browsers.begin(), browsers.end(),
                       [](const BrowserPrivacySource& source) { return source.hasProfilesNotRead(); });
}

std::int64_t ProtectionPrivacyReport::recentItemCount() const {
    std::int64_t total = 0;
    // Counts every entry of every group, read or not, with plain addition, unlike
    // browserItemCount, which counts only read items.
    for (const auto& group : recentItems) total += static_cast<std::int64_t>(group.items.size());
    return total;
}

bool ProtectionPrivacyReport::recentItemsLeftOut() const {
    // A group counts only when it has an unread value and that value says it was left out.
    return std::any_of(recentItems.begin(), recentItems.end(),
                       [](const RecentItemGroup& group) { return group.unread && group.unread->isLeftOut(); });
}

bool ProtectionPrivacyReport::recentItemsNotRead() const {
    // An empty list counts as not read.
    if (recentItems.empty()) return true;
    const bool anyRead = std::any_of(recentItems.begin(), recentItems.end(),
                                     [](const RecentItemGroup& group) { return !group.unread; });
    // True only when no group was read and at least one was left out; when every group is unread
    // for other reasons the answer is false.
    return !anyRead && recentItemsLeftOut();
}

std::set<std::string> ProtectionPrivacyReport::allowedCameraAndMicrophoneClients() const {
    std::set<std::string> clients;
    for (const auto& permission : permissions) {
        // The set keeps each client once, in sorted order, from permissions whose authorization
        // equals 2 for camera or microphone.
        if (permission.authorization == 2 && isCameraOrMicrophone(permission.service)) clients.insert(permission.client);
    }
    return clients;
}

}  // namespace corvane
