#pragma once
// The three recent-items lists (applications, documents, servers): reading their entries and
// removing chosen ones. An entry is only the list's alias: removing it never touches what it
// points to.
//
// Data flow: a list (RecentItemList) gives a fresh snapshot of its items — number, display
// name, resolved address — and removes items by number in one change. The engine turns items
// into RecentItemEntry records (name fallbacks) and matches a removal by number within the
// entry's own category only. Where the lists live:
//   - inside a Mac root: the user's shared file lists, keyed archives under
//     ~/Library/Application Support/com.apple.sharedfilelist (RecentItemsSharedFileList);
//   - on a Linux host: the desktop's recently-used list (~/.local/share/recently-used.xbel,
//     RecentItemsXBEL) gives the documents (file addresses) and the servers (the others); there
//     is no list of recent applications.
// Stateless; blocking file I/O; any thread (the scanner runs it inside one operation).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/PrivacyRecords.h"

namespace corvane {

struct RecentItemListItem {
    std::uint32_t itemID = 0;
    std::string displayName;                // may be empty
    std::optional<std::string> resolvedURL; // absolute URL text; nullopt when the alias does not resolve

    bool operator==(const RecentItemListItem&) const = default;
};

// A list's snapshot: its items, or why it was not read. A list whose file does not exist holds
// nothing and was read.
struct RecentItemListSnapshot {
    std::optional<std::vector<RecentItemListItem>> items;  // nullopt: not read, `unread` says why
    PrivacyReadGap unread = {};
};

// One category's list, opened for one reading or one removal.
class RecentItemList {
public:
    virtual ~RecentItemList() = default;
    // A fresh snapshot.
    virtual RecentItemListSnapshot snapshot() = 0;
    // Removes the items with these numbers (taken from the last snapshot) in one change.
    // 0 on success, else the failure's status (an errno value); then nothing was removed.
    virtual int remove(const std::set<std::uint32_t>& itemIDs) = 0;
};

// Opens the list of a category; null when there is none to open.
using RecentItemLists = std::function<std::unique_ptr<RecentItemList>(RecentItemCategory)>;

struct RecentItems {
    static constexpr const char* kErrorDomain = "Corvane.RecentItems";
    static constexpr const char* kUnnamedEntry = "Elemento recente";

    // Exactly three groups, applications, documents, servers; a group whose list this system does
    // not keep, or whose list was not read, is empty and says why in `unread`.
    static std::vector<RecentItemGroup> groups(const RecentItemLists& lists);
    // Removes the list items whose number a selected entry of the same category names, category
    // by category; returns how many were removed. Entries no longer listed count nothing (a list
    // this system does not keep lists nothing). A list that cannot be read, or a refused change,
    // throws an Error of kErrorDomain (code kListUnread, or the change's status), after the
    // categories before it were changed.
    static int remove(const RecentItemLists& lists, const std::vector<RecentItemEntry>& entries);
    static constexpr int kListUnread = -3;
    // What a list's file failing with `failure` (an errno value, see SharedFileListFile) means:
    // nullopt for a missing file (an empty list), else the gap naming `path`.
    static std::optional<PrivacyReadGap> fileGap(int failure, const std::string& path);
    // The entry of one list item: its display name, else the last component of its address's
    // path, else "Elemento recente".
    static RecentItemEntry entry(const RecentItemListItem& item, RecentItemCategory category);

    // The lists of `home` (a host path) under `root` (see above).
    static RecentItemLists standardLists(const std::string& home, const MacRoot& root = MacRoot::current());
    // The shared file list of a category inside a Mac root's home.
    static std::string sharedFileListPath(const std::string& home, RecentItemCategory category);
    // The desktop's recently-used list of a host home.
    static std::string recentlyUsedPath(const std::string& home);

    // The numbers of a list's items, from their identities in list order: a stable hash of each,
    // the next free number when an earlier item already has it, so a list read twice numbers
    // its items the same way.
    static std::vector<std::uint32_t> itemNumbers(const std::vector<std::string>& identities);
};

// "file://" and the path percent-encoded as a file URL writes it (a trailing "/" for a folder).
std::string fileURLText(std::string_view path, bool isDirectory);

}  // namespace corvane
