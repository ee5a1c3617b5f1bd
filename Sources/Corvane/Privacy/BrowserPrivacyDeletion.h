#pragma once
// Removal of the browser records the user selected: SQL statements run through SQLite's own
// shell, the Firefox/Zen login store rewritten, session files deleted.
//
// Every record is verified before anything changes (its file strictly inside its browser's data
// roots, no link on the way from the home folder, the very file its reader anchored and with the
// same owner, no NUL in its key, its browser not holding the profile, no hot journal beside a
// database). Records of a profile (or data folder) that is a link are not written through it:
// the others go, and the removal then fails naming that folder. The chosen rows of one database
// go in one immediate transaction, with the rows only they used; the shell opens the file in its
// proven folder, runs as the database's owner, and is checked at each step to hold the anchored
// file and nothing but files the proven folder names as its own, the last time after it holds
// its journal or log and before COMMIT; a refusal kills it (BrowserDatabaseShell). A failure ends the removal; databases already changed stay changed,
// and the error says how much that was. A count of 0 means the chosen rows and files were
// proven absent. Synchronous; any thread (the scanner holds its
// operation slot around it).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Privacy/BrowserPrivacyQueries.h"
#include "Corvane/Shared/Error.h"

namespace corvane {

// Any failure of the removal, with the number of items removed before it. Domain, code and
// description are those of the error that stopped it (kErrorDomain's own, or the file system's
// for a session file or the login store).
class BrowserPrivacyRemovalError : public Error {
public:
    // Where room stopped a change: the free bytes it needs at most, and those there were.
    struct Room {
        std::int64_t needed = 0;
        std::int64_t free = 0;
        bool operator==(const Room&) const = default;
    };

    BrowserPrivacyRemovalError(const Error& cause, int removedBefore, std::optional<Room> room = std::nullopt);
    // What was removed before the failure, in all: 0 when nothing was.
    int removedBefore() const noexcept { return removedBefore_; }
    // Set when the disk of the database had no room: for the change (code kNoRoom), which then
    // left that database as it was, or for rebuilding the file once its rows went (code
    // kNotRebuilt): the rows are removed, copies of them may stay in the file's unused space.
    const std::optional<Room>& room() const noexcept { return room_; }
    CORVANE_ERROR_BOILERPLATE(BrowserPrivacyRemovalError)

private:
    int removedBefore_;
    std::optional<Room> room_;
};

// Where the read-back of a database's files found a removed text, told apart by asking the
// database itself: which rows hold it, and whether its table definitions (sqlite_master) do.
enum class BrowserTracePlace {
    rows,         // rows that stay hold it (a bookmarked page, a kept site, a search's page)
    schema,       // no row holds it, only the database's own table, column or index names
    unusedSpace,  // no row and not the schema, in a file not rebuilt: a copy of a removed row
    chance,       // no row and not the schema, in a rebuilt file: bytes that spell it by chance
    unplaced,     // in a file, but where could not be told (a table that could not be searched)
};

struct BrowserTraceFinding {
    std::string text;                 // the removed text, UTF-8
    BrowserTracePlace place = BrowserTracePlace::rows;
    std::vector<std::string> tables;  // rows: the tables whose rows hold it
    bool operator==(const BrowserTraceFinding&) const = default;
};

// Whether a finding is a text that stays in the user's data (or may: where is not known).
constexpr bool isTrace(BrowserTracePlace place) {
    return place == BrowserTracePlace::rows || place == BrowserTracePlace::unusedSpace ||
           place == BrowserTracePlace::unplaced;
}

// Why the files of a database were not read back: they were not checked, neither clean nor found.
enum class BrowserReadBackGap {
    none,
    unreadable,  // a file could not be opened or read to its end
    notItsFile,  // a file there is not the database's own (another file, owner, file system)
    notReadBack,  // SQLite stopped past its commit, before the files could be read back
};

// What the files of one database a removal changed (the file, its log, its journal, its log
// index) were left holding, as read back from them once it was rebuilt and its log cut.
enum class BrowserDatabaseScrub {
    rebuilt,         // no removed text stays in its data (the schema or chance bytes may spell one)
    rebuiltHolding,  // a removed text stays: rows that stay hold it, or where is not known
    cleared,         // not rebuilt, as the read-back found no removed text in its data
    notRebuiltHolding,  // a removed text stays, and the file was not rebuilt (no room for it)
    rebuiltNotChecked,     // rebuilt, but its files could not be read back (see the gap)
    notRebuiltNotChecked,  // not rebuilt and not read back (SQLite stopped past its commit)
};

// Whether the files of a database so left may still hold what was removed.
constexpr bool holdsRemovedText(BrowserDatabaseScrub scrub) {
    return scrub == BrowserDatabaseScrub::rebuiltHolding || scrub == BrowserDatabaseScrub::notRebuiltHolding;
}
// Whether its files were read back at all.
constexpr bool wasReadBack(BrowserDatabaseScrub scrub) {
    return scrub != BrowserDatabaseScrub::rebuiltNotChecked && scrub != BrowserDatabaseScrub::notRebuiltNotChecked;
}

struct BrowserDatabaseScrubbing {
    std::string path;  // the database, standardised
    BrowserDatabaseScrub scrub = BrowserDatabaseScrub::rebuilt;
    std::vector<BrowserTraceFinding> found;  // each removed text the read-back found, in order
    BrowserReadBackGap gap = BrowserReadBackGap::none;  // set exactly for the "not checked" ones
    std::string gapFile;  // the file that could not be read back, where one is to blame
    bool operator==(const BrowserDatabaseScrubbing&) const = default;
};

// A removal that ended: the items it removed and, per database it changed in order, what its
// files were left holding. A database not rebuilt for lack of room is an error (kNotRebuilt);
// a side database (a history's icons and address-bar shortcuts, changed before the history
// commits) is not: it is listed as notRebuiltHolding (or notRebuiltNotChecked, stopped past its
// commit).
// The profiles of a browser whose records a removal took: the ones it cleaned, by the names the
// browser shows, and the ones found there and not read, which it left as they were.
struct BrowserRemovalProfiles {
    BrowserPrivacyBrowser browser = BrowserPrivacyBrowser::chrome;
    std::vector<std::string> cleaned;
    std::vector<BrowserProfileNotRead> left;
    bool operator==(const BrowserRemovalProfiles&) const = default;
};

struct BrowserPrivacyRemovalOutcome {
    int removed = 0;
    std::vector<BrowserDatabaseScrubbing> databases;
    // Per data folder of a browser that keeps profiles Corvane does not read (Chrome), in the
    // order of the records: what was cleaned and what was left untouched.
    std::vector<BrowserRemovalProfiles> profiles = {};
    bool operator==(const BrowserPrivacyRemovalOutcome&) const = default;
};

class BrowserPrivacyDeletion {
public:
    static constexpr const char* kErrorDomain = "Corvane.BrowserPrivacy";
    static constexpr int kRecordRefused = 1;         // outside the roots, through a link, a NUL in its key, a lock not known
    static constexpr int kLoginStoreUnreadable = 2;  // logins.json cannot be read or has no "logins" array
    static constexpr int kBrowserInUse = 3;          // the browser holds the profile
    static constexpr int kRecordChanged = 4;         // its file is no longer the one that was read
    static constexpr int kBrowserNotClosed = 5;      // a hot journal: the browser did not finish a change
    static constexpr int kNoRoom = 6;                // no room for the change: the database is as it was
    static constexpr int kNotRebuilt = 7;            // rows removed, no room to rebuild the file: traces may stay
    // Below this much free room (or the database's own size, when smaller) no change is started.
    static constexpr std::int64_t kMinimumRoom = std::int64_t{1} << 20;
    static constexpr std::size_t kChunkSize = 250;
    static constexpr double kStatementTimeLimit = 30;
    // The slowest a loaded disk is taken to get through the rebuild and the log's cut, in bytes of
    // the database and its log per second. The rebuild writes each byte about three times (its
    // copy, the log or journal, the file), so this stands for a disk writing some 3 MiB/s. The
    // shell's time limit gives the file and its log this time on top of the statements' own, so
    // a large history on a busy machine is not cut midway through its rebuild.
    static constexpr double kRebuildBytesPerSecond = 1024.0 * 1024.0;
    // The shell's time limit for `statementChunks` chunks of statements on a database whose file
    // and log hold `databaseBytes`.
    static double shellTimeLimit(std::size_t statementChunks, std::int64_t databaseBytes);
    // A database whose file and log hold at most this much is rebuilt through a copy in memory
    // (the shell's), a larger one through a temporary file.
    static constexpr std::int64_t kMemoryRebuildLimit = std::int64_t{512} << 20;
    // The free room a rebuild of a database whose file and log hold `databaseBytes` needs: about
    // the file once more (its pages written again to the log or journal), twice above
    // kMemoryRebuildLimit (the temporary copy too), with a margin.
    static std::int64_t rebuildRoom(std::int64_t databaseBytes);

    // Removes the records; returns the number of items removed. Throws BrowserPrivacyRemovalError.
    static int removeBrowserPrivacyRecords(const BrowserPrivacyEnvironment& environment,
                                           const std::vector<BrowserPrivacyRecord>& records);
    // The same, with what each changed database's files were left holding (the databases beside
    // a history among them, before it).
    static BrowserPrivacyRemovalOutcome removeBrowserPrivacyRecordsReporting(
        const BrowserPrivacyEnvironment& environment, const std::vector<BrowserPrivacyRecord>& records);

    // The texts a removal of `keys` takes out of a database of `browser`, which its files are read
    // for once it is rebuilt: the values its statements match (Chrome's and Safari's keys split, empty
    // ones left out) and, for Firefox's and Zen's reversed hosts, the host as written.
    static std::vector<std::string> removedTexts(BrowserPrivacyBrowser browser, BrowserPrivacyRecordKind kind,
                                                 const std::vector<std::string>& keys);
    // `texts` as a database of `encoding` (SQLite's name: "UTF-8", "UTF-16le", "UTF-16be")
    // stores them; an unknown encoding gives them in every form.
    static std::vector<std::string> encodedTexts(const std::vector<std::string>& texts, std::string_view encoding);
    // Text that SQLite's hex() printed, as UTF-8: its bytes as they are for UTF-8 (or an unknown
    // `encoding`), UTF-16 code units ("UTF-16le", "UTF-16be") turned into UTF-8 (an unpaired
    // surrogate as U+FFFD); nothing for bytes that are not hex pairs or an odd number of UTF-16 bytes.
    static std::optional<std::string> hexText(std::string_view hex, std::string_view encoding);
    // The texts of every line of the shell's output `printed` that begins with `mark`, decoded by
    // hexText (a line that does not decode, or decodes to nothing, gives none).
    static std::set<std::string> markedPages(std::string_view printed, std::string_view mark, std::string_view encoding);
    // Whether the file `fd` holds any of `texts` (empty ones ignored), read from its start in
    // pieces of `pieceBytes` (a text across two pieces is found); nothing when it cannot be read
    // to its end. Memory: one piece and the longest text.
    static std::optional<bool> holdsAnyText(int fd, const std::vector<std::string>& texts,
                                            std::size_t pieceBytes = std::size_t{1} << 20);
    // The indices of `texts` the file `fd` holds, read whole in pieces; nothing when it cannot
    // be read to its end.
    static std::optional<std::set<std::size_t>> textsFound(int fd, const std::vector<std::string>& texts,
                                                           std::size_t pieceBytes = std::size_t{1} << 20);

    // For the Chrome records among `records`, per data folder: the profiles they live in and the
    // profiles there that the reading does not read (read now; nothing for a folder that cannot
    // be listed).
    static std::vector<BrowserRemovalProfiles> removalProfiles(const BrowserPrivacyEnvironment& environment,
                                                               const std::vector<BrowserPrivacyRecord>& records);

    // The data root of `browser` that holds `path` strictly inside it (lexically, after
    // standardisation), or nothing. A Firefox profile of environment.registeredProfiles is a
    // root of its own (its parent folder is returned).
    static std::optional<std::string> dataRootHolding(const BrowserPrivacyEnvironment& environment,
                                                      const std::string& path, BrowserPrivacyBrowser browser);
    static bool browserPrivacyPathIsAllowed(const BrowserPrivacyEnvironment& environment, const std::string& path,
                                            BrowserPrivacyBrowser browser) {
        return dataRootHolding(environment, path, browser).has_value();
    }

    // The statement that removes the rows of `keys` and whose changes are the count; nothing for
    // a kind the browser has no statement for, or no keys. Chrome and Safari keys are split at
    // U+001E. A key that is empty also matches the NULL rows it was read from.
    static std::optional<std::string> firefoxDeletionStatement(BrowserPrivacyRecordKind kind,
                                                               const std::vector<std::string>& keys);
    static std::optional<std::string> chromiumDeletionStatement(BrowserPrivacyRecordKind kind,
                                                                const std::vector<std::string>& keys);
    static std::optional<std::string> safariHistoryDeletionStatement(const std::vector<std::string>& keys);
    // What goes just before the counted statement, in the same transaction: Chrome's search terms
    // take the pages only they kept (named by no other term, never visited), which hold the
    // term in their URL and title. Empty when nothing goes before.
    static std::string precedingStatement(BrowserPrivacyBrowser browser, BrowserPrivacyRecordKind kind,
                                          const std::vector<std::string>& keys, const std::set<std::string>& tables);
    // What follows the counted statement in the same transaction: history rows left without
    // visits or other references removed (bookmarked places stay), their visit counts
    // recomputed, links followed from removed pages, download URL chains of removed downloads;
    // Safari's history items. Empty when nothing follows. `tables`: the database's tables (a
    // statement on a table it lacks is left out); none: the tables every version has.
    static std::string followUpStatement(BrowserPrivacyBrowser browser, BrowserPrivacyRecordKind kind,
                                         const std::vector<std::string>& keys,
                                         const std::set<std::string>* tables = nullptr);
    // Once per database after its history or download statements: the rows that named what is
    // gone and that nothing else uses (Chrome: visit sources, annotations, empty clusters, unused
    // segments and visited links; Firefox and Zen: origins without a place, the input history,
    // annotations and metadata of places that are gone), for the tables `tables` holds.
    static std::string cleanupStatement(BrowserPrivacyBrowser browser, BrowserPrivacyRecordKind kind,
                                        const std::set<std::string>& tables);

    // The databases beside a history database named `databaseName` that keep its pages' URLs on
    // their own (Firefox and Zen: favicons.sqlite beside places.sqlite; Chrome: Favicons,
    // Shortcuts, Network Action Predictor and Top Sites beside History), in the order a removal
    // changes them; none for others.
    static std::vector<std::string> sideDatabaseNames(BrowserPrivacyBrowser browser, std::string_view databaseName);
    // The statements that take out of the side database `name` the rows of the removed pages
    // `pages` (their icon links and address-bar shortcuts, icons no other page uses), and the
    // site icons of `origins` ("https://host/": every page of it removed) that no page uses, the
    // address-bar predictions of those pages and the resource predictions of those sites; for
    // the tables `tables` holds. Empty when there is nothing to remove.
    static std::string sideDatabaseStatement(BrowserPrivacyBrowser browser, std::string_view name,
                                             const std::vector<std::string>& pages,
                                             const std::vector<std::string>& origins,
                                             const std::set<std::string>& tables);

    // Chrome's "Top Sites" rows of the sites whose history `keys` removes (their URLs, and pages
    // of their origins), for the tables `tables` holds; empty when there is nothing to remove.
    static std::string topSitesStatement(const std::vector<std::string>& keys, const std::set<std::string>& tables);

    // The SQL expression of a text: single quotes, each inner one doubled, and every byte below
    // 0x20 and 0x7F joined in as char(N), so that no line end or other control byte stands raw
    // in the script (the shell reads it by lines and drops a carriage return before a line feed).
    // Bytes that are not UTF-8, or hold a NUL, go whole as CAST(X'…' AS TEXT).
    static std::string sqlLiteral(std::string_view text);
    // The values of the keys in statements: at most kChunkSize keys each (Chrome's saved logins:
    // all in one), a key's pieces (Chrome and Safari) always together.
    static std::vector<std::vector<std::string>> statementChunks(BrowserPrivacyBrowser browser,
                                                                 BrowserPrivacyRecordKind kind,
                                                                 const std::vector<std::string>& keys);
    // SQLite's result codes the shell named on standard error: the trailing "(N)" of each line
    // that names the line of the script that failed ("… near line L: … (N)").
    static std::vector<int> sqliteResultCodes(std::string_view errors);
    static constexpr int kSQLiteFull = 13;

    // The rows the shell said it removed: the sum of the lines (trimmed) after its ready line that
    // read as positive decimal integers, one per counted statement; 0 when there are none.
    static int statementCount(std::string_view output);
    // The login store's text without the entries whose "hostname" is one of `hosts`, and how
    // many went; nothing when it is not a non-empty object with a "logins" array of objects.
    // Members are kept as they were (64-bit integers exact), keys sorted, pretty-printed.
    static std::optional<std::pair<std::string, int>> loginStoreWithout(std::string_view json,
                                                                        const std::vector<std::string>& hosts);
};

}  // namespace corvane
