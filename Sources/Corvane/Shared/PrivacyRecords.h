#pragma once
// The privacy records: camera and microphone grants of the permission database, the browser
// traces that can be cleared, recent-items lists and remembered Wi-Fi networks, and the privacy
// scan's report that gathers them. Plain values made by the privacy engines.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/RawValueTable.h"
#include "Corvane/Shared/RemovalAnchor.h"
#include "Corvane/Shared/SharedText.h"

namespace corvane {

inline constexpr std::string_view kTCCServiceCamera = "kTCCServiceCamera";
inline constexpr std::string_view kTCCServiceMicrophone = "kTCCServiceMicrophone";

// One grant of the user's permission database.
struct AppPermissionItem {
    std::string client;   // a bundle identifier or an absolute path
    std::string service;  // such as "kTCCServiceCamera"
    int authorization = 0;  // the database's value; 2 means allowed
    std::optional<Date> modifiedAt;

    // client, ":" and service.
    std::string id() const;
    // A camera or microphone grant whose client is a bundle identifier: it holds a ".", does
    // not begin with "/", and is made only of ASCII letters, digits, ".", "_" and "-", the first
    // being a letter or digit (the whole text; a trailing line feed does not pass).
    bool isDirectlyRevocable() const;

    bool operator==(const AppPermissionItem&) const = default;
};

enum class BrowserPrivacyBrowser { safari, chrome, firefox, zen };
inline constexpr auto kAllBrowserPrivacyBrowsers = rawValues::allCases<BrowserPrivacyBrowser, 4>();
std::string_view toString(BrowserPrivacyBrowser browser) noexcept;
std::optional<BrowserPrivacyBrowser> browserPrivacyBrowserFromString(std::string_view raw) noexcept;

// ready: every file of the browser that exists was read, and Corvane reads every category of it;
// partlyRead: some files were left out (`unread` names them), or some categories are not read by
// Corvane at all (their items say so); notRead: every file was left out.
enum class BrowserPrivacyScanState { ready, accessRequired, profileMissing, partlyRead, notRead };
std::string_view toString(BrowserPrivacyScanState state) noexcept;
std::optional<BrowserPrivacyScanState> browserPrivacyScanStateFromString(std::string_view raw) noexcept;

enum class BrowserPrivacyRecordKind {
    cookieHost,
    historyHost,
    downloadHost,
    sessionFile,
    savedLoginHost,
    formField,
    searchTerm,
};
std::string_view toString(BrowserPrivacyRecordKind kind) noexcept;
std::optional<BrowserPrivacyRecordKind> browserPrivacyRecordKindFromString(std::string_view raw) noexcept;

// One removable datum of a browser. What every record of one file holds alike (its category,
// subtitle, file and anchor) is shared between them, not copied into each.
struct BrowserPrivacyRecord {
    BrowserPrivacyBrowser browser = BrowserPrivacyBrowser::safari;
    BrowserPrivacyRecordKind kind = BrowserPrivacyRecordKind::cookieHost;
    SharedText category;
    std::string title;
    SharedText subtitle;
    int itemCount = 0;
    SharedText sourcePath;  // the database or file it lives in
    std::string key;        // what identifies it inside that source
    // The file `sourcePath` names as the reader found it (its folder and itself, with owner): a
    // removal acts only on that very file. None: not read from a file here, and never removed.
    SharedOptional<RemovalAnchor> anchor = std::nullopt;

    // browser, kind, sourcePath and key joined by ":".
    std::string id() const;
    bool operator==(const BrowserPrivacyRecord&) const = default;
};

// Why a file of a browser was not read, or read without its log or journal.
enum class BrowserReadProblem {
    noRoom,        // the disk of the temporary folder has no room for its copy
    limit,         // its copy would pass what the copies of one reading may take
    refused,       // not a regular file of its owner, or changed while it was looked at
    denied,        // the system denied reading it
    failed,        // its copy or its reading failed
    stopped,       // the reading was stopped first
    layerMissing,  // Corvane's SQLite layer is missing: its journal could not be read safely
    timedOut,      // its reading ran out of time
    malformed,     // read, but not in the format its browser writes
    notKnown,      // whether it is there could not be told (`BrowserUnreadFile::errnoValue` says why)
    noCopyFolder,  // no folder for its copy could be made in the temporary folder (not the file's fault)
    otherOwner,    // its log or journal, holding changes, belongs to another user than the database
    readFailed,    // a file or folder Corvane reads itself (no database) opened, and reading it failed
};
inline constexpr auto kAllBrowserReadProblems = rawValues::allCases<BrowserReadProblem, 13>();
std::string_view toString(BrowserReadProblem problem) noexcept;
std::optional<BrowserReadProblem> browserReadProblemFromString(std::string_view raw) noexcept;

// A file the reading left out, or a database it read without its log or journal (what it had
// written last, not yet in the database itself).
struct BrowserUnreadFile {
    std::string path;
    BrowserReadProblem problem = BrowserReadProblem::failed;
    bool withoutLog = false;       // the database itself was read
    std::int64_t roomNeeded = 0;   // noRoom: the free bytes its copy needs (0: not known)
    std::int64_t roomFree = 0;     // noRoom: the free bytes there were
    int errnoValue = 0;            // notKnown: the errno that stopped the lookup

    bool operator==(const BrowserUnreadFile&) const = default;
};

// Whether Corvane reads a category of a browser at all. A category no reader fills is not a
// category with nothing in it: its count and size are not known, and it says why.
enum class BrowserCategoryState { read, notReadByCorvane };
std::string_view toString(BrowserCategoryState state) noexcept;
std::optional<BrowserCategoryState> browserCategoryStateFromString(std::string_view raw) noexcept;

// Why Corvane does not read a category: the store that holds it is one no reader of Corvane reads.
enum class BrowserNotReadReason {
    safariLocalStorage,  // Safari's per-site storage databases
    safariCookies,       // Safari's cookie file, a binary format of its own
    safariFormValues,    // Safari's autofill values, kept encrypted
};
inline constexpr auto kAllBrowserNotReadReasons = rawValues::allCases<BrowserNotReadReason, 3>();
std::string_view toString(BrowserNotReadReason reason) noexcept;
std::optional<BrowserNotReadReason> browserNotReadReasonFromString(std::string_view raw) noexcept;

// Why a profile folder of a browser that was found was not read.
enum class BrowserProfileNotReadReason {
    notLastUsed,  // Corvane reads only the profile the browser used last (else "Default")
    linkedFolder, // the data folder lists it as a link to a folder, which Corvane does not read through
};
inline constexpr auto kAllBrowserProfileNotReadReasons = rawValues::allCases<BrowserProfileNotReadReason, 2>();
std::string_view toString(BrowserProfileNotReadReason reason) noexcept;
std::optional<BrowserProfileNotReadReason> browserProfileNotReadReasonFromString(std::string_view raw) noexcept;

// A profile of a browser that is there and that Corvane did not read: nothing of it is in the
// source's counts, and a removal leaves it as it is.
struct BrowserProfileNotRead {
    std::string folder;  // the profile folder's path
    std::string name;    // the name the browser shows for it, else the folder's name
    BrowserProfileNotReadReason reason = BrowserProfileNotReadReason::notLastUsed;
    // Another profile of the browser shows the same name, or has it as its folder's name: a list
    // of names tells this one with its folder, so the profile read is never taken for it.
    bool nameShared = false;

    bool operator==(const BrowserProfileNotRead&) const = default;
};

// One category of a browser's local data.
struct BrowserPrivacyItem {
    BrowserPrivacyBrowser browser = BrowserPrivacyBrowser::safari;
    std::string category;
    int itemCount = 0;
    std::string path;
    std::int64_t size = 0;
    bool isSensitive = false;
    std::vector<BrowserPrivacyRecord> records;  // mutable
    // The files of this category the reading left out or read without their log, in order.
    std::vector<BrowserUnreadFile> unread = {};
    // notReadByCorvane: no reader fills this category (`notReadReason` says why); `itemCount` and
    // `size` are then not known (kept at 0, never shown or summed as a count).
    BrowserCategoryState state = BrowserCategoryState::read;
    std::optional<BrowserNotReadReason> notReadReason = std::nullopt;

    bool isRead() const noexcept { return state == BrowserCategoryState::read; }
    // browser, category and path joined by ":".
    std::string id() const;
    bool operator==(const BrowserPrivacyItem&) const = default;
};

// What was read for one browser. Identity: the browser.
struct BrowserPrivacySource {
    BrowserPrivacyBrowser browser = BrowserPrivacyBrowser::safari;
    BrowserPrivacyScanState state = BrowserPrivacyScanState::ready;
    std::string statusDetail;
    std::vector<BrowserPrivacyItem> items;
    // Every file the reading left out or read without its log, each once, in the order of the categories they feed.
    std::vector<BrowserUnreadFile> unread = {};
    // The profile folders read, and those found and not read (in listing order), with why: the
    // items hold only what the read ones keep.
    int profilesRead = 0;
    std::vector<BrowserProfileNotRead> profilesNotRead = {};

    BrowserPrivacyBrowser id() const noexcept { return browser; }
    // Whether some category of the browser is not read by Corvane at all.
    bool hasCategoriesNotRead() const;
    // Whether some profile of the browser was found and not read.
    bool hasProfilesNotRead() const noexcept { return !profilesNotRead.empty(); }
    // Sum of itemCount over the categories that were read.
    std::int64_t readItemCount() const;
    bool operator==(const BrowserPrivacySource&) const = default;
};

// Why a recent-items list or the Wi-Fi list was not read.
enum class PrivacyReadProblem {
    notKept,    // this system keeps no such list: nothing to read
    noDevice,   // there is no Wi-Fi interface to ask
    denied,     // the system denied reading it
    refused,    // not a regular file of a list's size, or it changed while it was read
    malformed,  // not a list in the format expected
    failed,     // the tool or the reading failed (`detail` says how)
    stopped,    // the reading was stopped first
};
inline constexpr auto kAllPrivacyReadProblems = rawValues::allCases<PrivacyReadProblem, 7>();
std::string_view toString(PrivacyReadProblem problem) noexcept;
std::optional<PrivacyReadProblem> privacyReadProblemFromString(std::string_view raw) noexcept;

// A source, or one of its lists, that was not read: which and why.
struct PrivacyReadGap {
    PrivacyReadProblem problem = PrivacyReadProblem::failed;
    std::string what;    // the list's file or the tool, as a path; may be empty
    std::string detail;  // the error's own words, already user text; may be empty

    // Left out for a reason, as opposed to a list this system does not keep or a Wi-Fi list
    // there is no interface to ask for (nothing there to read).
    bool isLeftOut() const noexcept {
        return problem != PrivacyReadProblem::notKept && problem != PrivacyReadProblem::noDevice;
    }
    bool operator==(const PrivacyReadGap&) const = default;
};

enum class RecentItemCategory { applications, documents, servers };
inline constexpr auto kAllRecentItemCategories = rawValues::allCases<RecentItemCategory, 3>();
std::string_view toString(RecentItemCategory category) noexcept;
std::optional<RecentItemCategory> recentItemCategoryFromString(std::string_view raw) noexcept;

struct RecentItemEntry {
    RecentItemCategory category = RecentItemCategory::documents;
    std::uint32_t itemID = 0;  // the entry's number in its list
    std::string name;
    std::optional<std::string> urlString;

    // category, itemID in decimal, and urlString (else name), joined by ":".
    std::string id() const;
    // Where the entry points: for a file URL its parent folder's path (the URL's own path when
    // the parent's is empty); for another URL with a host the scheme (or "server"), "://" and
    // the host; otherwise the URL's text. Without a readable URL: the unresolved-alias notice.
    std::string locationText() const;

    bool operator==(const RecentItemEntry&) const = default;
};

struct RecentItemGroup {
    RecentItemCategory category = RecentItemCategory::documents;
    std::vector<RecentItemEntry> items;
    // Set when the list was not read (then `items` is empty): why. Unset: `items` is all it holds.
    std::optional<PrivacyReadGap> unread = std::nullopt;

    std::string_view id() const noexcept { return toString(category); }
    bool operator==(const RecentItemGroup&) const = default;
};

struct WiFiPrivacyEntry {
    std::string name;       // the network name
    std::string interface;  // the interface it is remembered on

    // interface, ":" and name.
    std::string id() const;
    bool operator==(const WiFiPrivacyEntry&) const = default;
};

// The privacy scan's result. No equality.
struct ProtectionPrivacyReport {
    std::vector<AppPermissionItem> permissions;
    bool permissionDatabaseReadable = false;
    // The permission database, when it exists and was left out or read without its log (why,
    // and the room it needs).
    std::optional<BrowserUnreadFile> permissionDatabaseUnread;
    // No permission database is there: nothing was recorded (not a refusal, not a failure).
    bool permissionDatabaseAbsent = false;
    // The permission reading failed as a whole: why (nothing of it was read).
    std::optional<PrivacyReadGap> permissionsUnread;
    std::vector<BrowserPrivacySource> browsers;
    // The browser reading failed as a whole: why (no browser was read, `browsers` is empty).
    std::optional<PrivacyReadGap> browsersUnread;
    // Three groups once read; each says itself whether its list was read.
    std::vector<RecentItemGroup> recentItems;
    std::vector<WiFiPrivacyEntry> wifiNetworks;
    // The Wi-Fi list was not read: why (`wifiNetworks` is then empty).
    std::optional<PrivacyReadGap> wifiUnread;

    // The items of every browser source, sources in order, items in order.
    std::vector<BrowserPrivacyItem> browserItems() const;
    // Sum of itemCount over the browser items that were read (a category Corvane does not read
    // adds nothing: its count is not known).
    std::int64_t browserItemCount() const;
    // Whether some browser category is not read by Corvane at all.
    bool browserCategoriesNotRead() const;
    // Whether some browser profile was found and not read (the counts hold nothing of it).
    bool browserProfilesNotRead() const;
    // Number of entries over all recent-item groups.
    std::int64_t recentItemCount() const;
    // Whether a recent-items list was left out (a list this system does not keep is not).
    bool recentItemsLeftOut() const;
    // Whether no recent-items list was read at all (none kept counts as read: there is nothing).
    bool recentItemsNotRead() const;
    // Clients holding an allowed (2) camera or microphone grant.
    std::set<std::string> allowedCameraAndMicrophoneClients() const;
};

}  // namespace corvane
