// Recent items: the engine over the lists (see RecentItems.h).
#include "Corvane/Privacy/RecentItems.h"

#include <cerrno>
#include <map>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/RecentItemsSharedFileList.h"
#include "Corvane/Privacy/RecentItemsXBEL.h"
#include "Corvane/Privacy/StartupText.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/ParsedURL.h"

namespace corvane {

namespace {

// Our own error description (Italian, looked up when shown) of a list that could not be read again.
const char* unreadListText(RecentItemCategory category) {
    // Each category has its own text, shown in the error thrown by remove.
    switch (category) {
        case RecentItemCategory::applications:
            return "Corvane non è riuscito a rileggere la lista delle applicazioni recenti: nessun collegamento rimosso da questa lista.";
        case RecentItemCategory::documents:
            return "Corvane non è riuscito a rileggere la lista dei documenti recenti: nessun collegamento rimosso da questa lista.";
        case RecentItemCategory::servers:
            return "Corvane non è riuscito a rileggere la lista dei server recenti: nessun collegamento rimosso da questa lista.";
    }
    // Reached only for a value outside the three categories.
    return "";
}

}  // namespace

std::vector<RecentItemGroup> RecentItems::groups(const RecentItemLists& lists) {
    std::vector<RecentItemGroup> groups;
    // The fixed category order yields exactly one group per category, even when a list is missing.
    for (const RecentItemCategory category : kAllRecentItemCategories) {
        RecentItemGroup group{category, {}};
        // A null lists function and a null list both become notKept.
        if (auto list = lists ? lists(category) : nullptr) {
            const RecentItemListSnapshot snapshot = list->snapshot();
            if (snapshot.items) {
                for (const auto& item : *snapshot.items) group.items.push_back(entry(item, category));
            } else {
                // An unread list leaves the group's items empty and carries the snapshot's gap.
                group.unread = snapshot.unread;
            }
        } else {
            group.unread = PrivacyReadGap{PrivacyReadProblem::notKept, {}, {}};
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

std::optional<PrivacyReadGap> RecentItems::fileGap(int failure, const std::string& path) {
    switch (failure) {
        case 0:
        // A missing file is no gap: its list is read as empty.
        case ENOENT: return std::nullopt;
        case EACCES:
        case EPERM: return PrivacyReadGap{PrivacyReadProblem::denied, path, {}};
        // These failures mean the path is there but was not read as a regular file (a link loop, a
        // folder, a device…).
        case EINVAL:
        case ELOOP:
        case EISDIR:
        case ENXIO:
        case ESTALE:
        case EFBIG:
        case EAGAIN: return PrivacyReadGap{PrivacyReadProblem::refused, path, {}};
        // Any other errno is a plain failure whose detail carries the number, e.g. 28 gives
        // "errore 28".
        default: return PrivacyReadGap{PrivacyReadProblem::failed, path, L10n::format("errore {0}", std::to_string(failure))};
    }
}

int RecentItems::remove(const RecentItemLists& lists, const std::vector<RecentItemEntry>& entries) {
    int removed = 0;
    for (const RecentItemCategory category : kAllRecentItemCategories) {
        // Only entries of this category count, so equal numbers in two categories never cross.
        std::set<std::uint32_t> selected;
        for (const auto& entry : entries) {
            if (entry.category == category) selected.insert(entry.itemID);
        }
        // A category with nothing selected never has its list opened.
        if (selected.empty()) continue;
        auto list = lists ? lists(category) : nullptr;
        if (!list) continue;  // a list this system does not keep: nothing of it is listed
        // A fresh snapshot, so only numbers still listed are removed; the list's remove works from
        // this reading.
        const RecentItemListSnapshot snapshot = list->snapshot();
        // A list that cannot be read again tells nothing of what is still there: never "gone".
        if (!snapshot.items) {
            throw Error(kErrorDomain, kListUnread, unreadListText(category));
        }
        std::set<std::uint32_t> matched;
        std::string firstName;
        for (const auto& item : *snapshot.items) {
            // Duplicate numbers count once; the first match's name is used in the failure message.
            if (!selected.contains(item.itemID) || !matched.insert(item.itemID).second) continue;
            if (firstName.empty()) firstName = entry(item, category).name;
        }
        // Nothing still listed: no change is written and nothing is counted.
        if (matched.empty()) continue;
        const int status = list->remove(matched);
        if (status != 0) {
            throw Error(kErrorDomain, status,
                        "macOS non ha rimosso " + firstName + " dagli Elementi recenti (errore " +
                            std::to_string(status) + ").");
        }
        // A category's count is added only after its change succeeded.
        removed += static_cast<int>(matched.size());
    }
    return removed;
}

RecentItemEntry RecentItems::entry(const RecentItemListItem& item, RecentItemCategory category) {
    RecentItemEntry entry;
    entry.category = category;
    entry.itemID = item.itemID;
    // The address is kept even when the name comes from the display name.
    entry.urlString = item.resolvedURL;
    if (!item.displayName.empty()) {
        entry.name = item.displayName;
    } else if (item.resolvedURL) {
        const auto url = ParsedURL::parse(*item.resolvedURL);
        const std::string last = url ? PathUtilities::lastPathComponent(url->decodedPath()) : std::string();
        entry.name = last.empty() || last == "/" ? kUnnamedEntry : last;
    } else {
        entry.name = kUnnamedEntry;
    }
    return entry;
}

std::vector<std::uint32_t> RecentItems::itemNumbers(const std::vector<std::string>& identities) {
    std::vector<std::uint32_t> numbers;
    std::set<std::uint32_t> used;
    numbers.reserve(identities.size());
    for (const auto& identity : identities) {
        // Collisions probe upward: two identities hashing to 7 get 7 and 8, in list order.
        std::uint32_t number = startupText::stableNumber(identity);
        while (!used.insert(number).second) ++number;
        numbers.push_back(number);
    }
    return numbers;
}

std::string RecentItems::sharedFileListPath(const std::string& home, RecentItemCategory category) {
    // Built once; at() throws std::out_of_range for a category missing from the map.
    static const std::map<RecentItemCategory, std::string> kNames{
        {RecentItemCategory::applications, "com.apple.LSSharedFileList.RecentApplications.sfl2"},
        {RecentItemCategory::documents, "com.apple.LSSharedFileList.RecentDocuments.sfl2"},
        {RecentItemCategory::servers, "com.apple.LSSharedFileList.RecentServers.sfl2"},
    };
    return PathUtilities::appendingPathComponent(
        home, "Library/Application Support/com.apple.sharedfilelist/" + kNames.at(category));
}

std::string RecentItems::recentlyUsedPath(const std::string& home) {
    return PathUtilities::appendingPathComponent(home, ".local/share/recently-used.xbel");
}

RecentItemLists RecentItems::standardLists(const std::string& home, const MacRoot& root) {
    // Inside a Mac root, each category opens its own .sfl2 file.
    if (!root.isHost()) {
        return [home, root](RecentItemCategory category) -> std::unique_ptr<RecentItemList> {
            return std::make_unique<RecentItemsSharedFileList>(sharedFileListPath(home, category), root);
        };
    }
    // On a host, applications open nothing (groups reports notKept, remove skips them). Documents
    // and servers share one XBEL file, each list told its category.
    return [home, root](RecentItemCategory category) -> std::unique_ptr<RecentItemList> {
        if (category == RecentItemCategory::applications) return nullptr;
        return std::make_unique<RecentItemsXBELList>(recentlyUsedPath(home), category, root);
    };
}

std::string fileURLText(std::string_view path, bool isDirectory) {
    std::string url = "file://" + percentEncoded(path, "-._~/!$&'()*+,;=:@");
    // A folder gets one trailing "/"; "/" itself already ends with one.
    if (isDirectory && url.back() != '/') url += '/';
    return url;
}

}  // namespace corvane
