#pragma once
// What every browser privacy reader shares: the read-only query of a browser database through
// SQLite's own shell, the decoding of its hex column, the merging of URL rows by host, the
// per-category totals of one reader call and the browser's fixed category rows.
//
// Files are reached inside the Mac root (InRoot.h): a database that is a link is read where the
// link leads inside the root, never outside it; records keep the path as found. Nothing is
// written. Every function is synchronous and may be called from any thread; the scanner calls
// them inside its operations.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Privacy/BrowserDatabaseShell.h"
#include "Corvane/Privacy/BrowserDatabaseSnapshot.h"
#include "Corvane/Shared/Presence.h"
#include "Corvane/Shared/PrivacyRecords.h"
#include "Corvane/Shared/RemovalAnchor.h"

namespace corvane {

// The world a privacy engine works in.
struct BrowserPrivacyEnvironment {
    std::string home;                 // the user's home folder (host path)
    MacRoot root;                     // where paths are resolved; the host by default
    CommandRunnerFunction runCommand; // the tool runner; empty: the real one
    std::stop_token stop;
    // On a Linux host, the user's configuration folder ($XDG_CONFIG_HOME); empty: home/.config.
    std::string configHome = {};
    // The shell that changes one database for the deletion; empty: the real one.
    BrowserDatabaseShellFunction databaseShell = {};
    // Firefox profiles that profiles.ini registers by an absolute path outside the data folders
    // (the deletion fills it from the file): data roots of their own, and folders a walk may
    // start from as given, as it does from the home folder.
    std::vector<std::string> registeredProfiles = {};
    // Tests: the free bytes the readings' copies see in their folder; empty: the file system's.
    std::function<std::optional<std::int64_t>(int folder)> copyFreeSpace = {};
    // Tests: the free bytes a removal sees in a database's folder; empty: the file system's.
    std::function<std::optional<std::int64_t>(int folder)> databaseFreeSpace = {};

    // configHome, or home/.config.
    std::string configFolder() const;

    CommandResult run(const std::string& macToolPath, const std::vector<std::string>& arguments,
                      double timeoutSeconds) const;
};

// The category texts: also the identifiers the screens match.
namespace BrowserPrivacyCategory {
inline constexpr const char* kLocalStorage = "Archivio locale HTML5";
inline constexpr const char* kCookies = "Cookie";
inline constexpr const char* kHistory = "Cronologia browser";
inline constexpr const char* kDownloads = "Cronologia download";
inline constexpr const char* kSessions = "Pannelli dell’ultima sessione";
inline constexpr const char* kPasswords = "Password salvate";
inline constexpr const char* kSearches = "Query di ricerca";
inline constexpr const char* kFormData = "Riempimento automatico";
}  // namespace BrowserPrivacyCategory

// One category's accumulation within one reader call.
struct BrowserPrivacyTotal {
    int count = 0;
    std::int64_t size = 0;
    std::string path;  // the first file that fed the category
    bool sensitive = false;
    std::vector<BrowserPrivacyRecord> records;
    std::vector<BrowserUnreadFile> unread;  // its files left out or read without their log
};
using BrowserPrivacyTotals = std::map<std::string, BrowserPrivacyTotal>;

// What one reader call read of a browser: its category rows, and the files it left out.
struct BrowserPrivacyReading {
    std::vector<BrowserPrivacyItem> items;
    // Every file left out or read without its log, each once, in the order of the categories they feed.
    std::vector<BrowserUnreadFile> unread;
    // At least one file of the browser was read (wholly or without its log).
    bool readAny = false;
};

class BrowserPrivacyQueries {
public:
    static constexpr double kQueryTimeLimit = 30;
    // Joins the URLs of one site in a record's key.
    static constexpr std::string_view kKeySeparator = "\036";  // U+001E
    static constexpr const char* kLocalAddresses = "Indirizzi locali";

    // "file:" + the path with "%", "?", "#", every byte below 0x20 and 0x7F percent-encoded + "?"
    // + `parameters`: the URI names exactly that file whatever bytes its path holds, and carries
    // none that ends or breaks a line of the script it is written into.
    static std::string sqliteFileURI(std::string_view path, std::string_view parameters);

    // Two hex digits per byte, then strict UTF-8. Empty gives empty; an odd length, a non-hex
    // pair or bytes that are not UTF-8 give nothing.
    static std::optional<std::string> decodeSQLiteHex(std::string_view hex);

    // A value that is no text a screen can show as it is (bytes that are not UTF-8, or hold a
    // NUL), or that holds kKeySeparator, is read all the same and travels in a record's key
    // marked: kBytesMark, then the hex of its bytes as the database keeps them, so that a removal matches that very row. A text
    // that begins with the mark is marked too: a value that begins with it is always marked.
    static constexpr char kBytesMark = '\x1F';
    static std::string markedValue(std::string bytes);
    // The bytes of a marked value; nothing for a value that is not marked.
    static std::optional<std::string> markedBytes(std::string_view value);
    // The bytes a value stands for: a marked one's, else the value itself.
    static std::string valueBytes(std::string_view value);
    // Bytes as a screen shows them: each ill-formed sequence and each NUL as U+FFFD.
    static std::string shownBytes(std::string_view bytes);

    // The shell's tab-separated output of a two-column grouped query: lines split at "\n"
    // (empty ones dropped), fields at tabs (empty ones kept); a line is taken when it has at
    // least two fields, its first is hex (its bytes as markedValue keeps them) and its second
    // is a decimal integer of the Int range. Lines that fail are skipped.
    struct GroupedRow {
        std::string text;
        int count = 0;
        bool operator==(const GroupedRow&) const = default;
    };
    static std::vector<GroupedRow> groupedRows(std::string_view output);
    // One line of that output; nothing when it is not a row.
    static std::optional<GroupedRow> groupedRow(std::string_view line);

    // a + b, held within the Int range.
    static int addedCount(int a, std::int64_t b) noexcept;

    // A decimal integer as the platform reads one ("+"/"-" sign allowed, nothing else around it).
    static std::optional<std::int64_t> decimalInteger(std::string_view text);

    // The rows of `query` on the database at `path` (a batch of one query).
    static std::vector<GroupedRow> queryGroupedRows(const BrowserPrivacyEnvironment& environment,
                                                    const std::string& path, const std::string& query);
    static constexpr std::string_view kQueryEndMark = "=";

    // One record per row: title = `title(the row's bytes)` as shownBytes shows it, subtitle
    // "Profilo " + profileName.
    static std::vector<BrowserPrivacyRecord> sqliteGroupedRecords(
        const BrowserPrivacyEnvironment& environment, BrowserPrivacyBrowser browser, const std::string& path,
        const std::string& query, BrowserPrivacyRecordKind kind, const std::string& category,
        const std::string& profileName, const std::function<std::string(const std::string&)>& title);
    // The same from rows already read from the file at `path`, anchored at `anchor`.
    static std::vector<BrowserPrivacyRecord> groupedRecords(std::vector<GroupedRow> rows, BrowserPrivacyBrowser browser,
                                                            const std::string& path,
                                                            const std::optional<RemovalAnchor>& anchor,
                                                            BrowserPrivacyRecordKind kind, const std::string& category,
                                                            const std::string& profileName,
                                                            const std::function<std::string(const std::string&)>& title);

    // A title function: the text itself, `placeholder` when it is empty.
    static std::function<std::string(const std::string&)> titleOr(const char* placeholder);

    // URL rows merged by host (urlGroupName of the row's bytes as shown; rows of bytes apart from
    // rows of text that show alike): counts summed, keys joined by kKeySeparator in row order, subtitle `profileName` as passed; largest count first, equal counts by title in the
    // localised case-insensitive order.
    static std::vector<BrowserPrivacyRecord> urlGroupedRecords(const BrowserPrivacyEnvironment& environment,
                                                               BrowserPrivacyBrowser browser, const std::string& path,
                                                               const std::string& query, BrowserPrivacyRecordKind kind,
                                                               const std::string& category,
                                                               const std::string& profileName);
    // The same from rows already read from the file at `path`, anchored at `anchor`.
    static std::vector<BrowserPrivacyRecord> urlGroupedRecords(std::vector<GroupedRow> rows, BrowserPrivacyBrowser browser,
                                                               const std::string& path,
                                                               const std::optional<RemovalAnchor>& anchor,
                                                               BrowserPrivacyRecordKind kind, const std::string& category,
                                                               const std::string& profileName);
    // Where the file at `path` lies as a removal must find it again (RemovalAnchors::make in the
    // Mac root); nothing when it cannot be reached.
    static std::optional<RemovalAnchor> fileAnchor(const BrowserPrivacyEnvironment& environment, const std::string& path);
    // "Indirizzi locali" for an empty URL; the URL's host when it has one; else the URL itself.
    static std::string urlGroupName(std::string_view url);
    // The host of a URL as written in it (still percent-encoded, without user, port or IPv6
    // brackets); nothing when the text is no URL or its host is empty.
    static std::optional<std::string> urlHost(std::string_view url);
    // The same two as views into `url` (or the placeholder's static text).
    static std::string_view urlGroupView(std::string_view url);
    static std::optional<std::string_view> urlHostView(std::string_view url);

    // Adds `records` and the size of the file at `path` to the category's total, and `unread`
    // (the file left out, or read without its log) to its unread files; nothing (the records
    // dropped) when no file is there (ENOENT, ENOTDIR). A file whose presence or size could not
    // be told is named as not read (notKnown, with the errno) when `unread` names nothing.
    static void addBrowserTotal(const BrowserPrivacyEnvironment& environment, const std::string& category,
                                const std::string& path, bool sensitive, std::vector<BrowserPrivacyRecord> records,
                                BrowserPrivacyTotals& totals, std::optional<BrowserUnreadFile> unread = std::nullopt);
    // makeBrowserItems, with the unread files of every category gathered once each.
    // The totals are taken: their records move into the items.
    static BrowserPrivacyReading makeBrowserReading(BrowserPrivacyBrowser browser, const std::string& root,
                                                    BrowserPrivacyTotals totals, bool readAny);
    // One item per category of the browser, in its fixed order; a category without totals has
    // count 0, size 0, the data folder `root` as path and its default sensitivity. A category no
    // reader of Corvane fills (notReadByCorvane) is marked so, with why: never a read zero.
    static std::vector<BrowserPrivacyItem> makeBrowserItems(BrowserPrivacyBrowser browser, const std::string& root,
                                                            BrowserPrivacyTotals totals);
    static const std::vector<std::string>& categories(BrowserPrivacyBrowser browser);
    // Why no reader of Corvane fills `category` of `browser`; nothing for a category it reads.
    static std::optional<BrowserNotReadReason> notReadByCorvane(BrowserPrivacyBrowser browser, std::string_view category);
    // Session panels, saved passwords and form entries.
    static bool isSensitiveByDefault(std::string_view category);

    // ---- Files inside the Mac root (links followed there) ----
    // Whether something is at `path`, its links followed: there; not there (ENOENT, ENOTDIR: a
    // link that leads nowhere too); or not known, with the errno that stopped the walk (EACCES
    // on a folder on the way, ELOOP, EIO …), which a reader reports as not read, never as absent.
    static Presence presence(const BrowserPrivacyEnvironment& environment, const std::string& path);
    // The file at `path` named as not read because whether it is there is not known (`presence`
    // unknown): problem notKnown with the errno.
    static BrowserUnreadFile notKnownFile(const std::string& path, const Presence& presence);
    // The size of the file at `path` (0 for what is not a regular file); nothing when it cannot
    // be looked at.
    static std::optional<std::int64_t> fileSize(const BrowserPrivacyEnvironment& environment, const std::string& path);
    // The whole file; nothing when it cannot be read or is larger than `maximumBytes` (whether
    // it is there, and why it was not read, are `presence` and `accessProblem`).
    static std::optional<std::string> readFile(const BrowserPrivacyEnvironment& environment, const std::string& path,
                                               std::size_t maximumBytes);
    // Why the file (or the folder, when `folder`) at `path`, which is there, could not be read:
    // denied when the system refuses it, refused when it is no regular file (or no folder), or
    // its links never end; limit when it opens and is larger than kBrowserFileReadLimit;
    // readFailed when it opens (its reading failed after the open); otherwise failed.
    static BrowserReadProblem accessProblem(const BrowserPrivacyEnvironment& environment, const std::string& path,
                                            bool folder);
    // The host path the shell is given: the file with every link resolved inside the root.
    static std::optional<std::string> resolvedFile(const BrowserPrivacyEnvironment& environment,
                                                   const std::string& path);
    // The entries of a folder (hidden ones when `includeHidden`), in listing order, each with
    // whether it is a folder itself (links are not); nothing when it cannot be listed. An entry
    // that could not be looked at carries the errno, never taken for something that is no folder.
    struct Entry {
        std::string name;
        bool isDirectory = false;
        std::int64_t size = 0;  // of a regular file
        bool isLink = false;
        int lookupError = 0;  // the errno when the entry could not be looked at
    };
    static std::optional<std::vector<Entry>> listFolder(const BrowserPrivacyEnvironment& environment,
                                                        const std::string& folder, bool includeHidden);
};

// Queries of several databases Corvane did not make, answered by SQLite's shell: each database,
// read as its program would read it, is copied into a private folder (BrowserDatabaseSnapshot),
// attached in turn from there, its queries run, each followed by a mark, then it is detached. The
// script goes to the shell on its standard input, so a query that fails (its line named on
// standard error) gives no rows while the others still give theirs. A shell that cannot start,
// runs out of time or is stopped gives nothing. One thread at a time.
//
// Reading changes no file anywhere and runs nothing a database names, whatever a profile holds:
//   - the shell trusts no schema ("PRAGMA trusted_schema=OFF" first; our file layer turns it off
//     too, and SQLite's defensive mode on, in every connection): a view or trigger may call no
//     function with side effects, such as the shell's edit(), which runs a command;
//   - a shell of a process run by root runs as the owner of the databases it reads (her account,
//     groups and a plain environment: BrowserDatabaseShell), one shell and one folder per owner,
//     the folder handed over to her once the copies are made: a database's own SQL is her code,
//     and reaches only what she could reach herself;
//   - the script names no path of a profile, only the copies, by names of its own, in the shell's
//     working folder;
//   - with our file layer (BrowserDatabaseShell::guard) the shell loads it in its reading mode and
//     names it in every database it attaches: SQLite opens nothing but the files of that folder,
//     never a super-journal, and deletes nothing elsewhere. Without the layer the reading goes on
//     with what needs no journal: no rollback journal is copied, so none can be played back.
class BrowserQueryBatch {
public:
    // `secondsPerQuery`: a shell's time limit grows by this much per query.
    explicit BrowserQueryBatch(const BrowserPrivacyEnvironment& environment,
                               double secondsPerQuery = BrowserPrivacyQueries::kQueryTimeLimit);
    ~BrowserQueryBatch();

    // Adds the queries of the database at `path` (none when it is not a file that can be read);
    // returns the number of its first query.
    std::size_t add(const std::string& path, const std::vector<std::string>& queries);
    // Runs what was added; once.
    void run();
    // Whether query number `index` was answered (it ran, and the shell named no error of it).
    bool answered(std::size_t index) const;
    // What became of query number `index` (after run()): nothing when it was answered from the
    // whole database or its database does not exist; otherwise the database left out (or read
    // without its log) and why.
    std::optional<BrowserUnreadFile> leftOut(std::size_t index) const;
    // Whether the database of query number `index` was found (read or left out).
    bool found(std::size_t index) const;
    // Tests: the free space the copies' budget reads.
    void setFreeSpace(BrowserCopyBudget::FreeSpace freeSpace) { budget_.setFreeSpace(std::move(freeSpace)); }
    // The rows of query number `index`, taken out (after run()).
    std::vector<BrowserPrivacyQueries::GroupedRow> take(std::size_t index);
    // What query number `index` printed, taken out (after run()).
    std::string takeText(std::size_t index);

    // The script's sections: what was printed before each mark, whole lines.
    static std::vector<std::string> markedSections(std::string_view output);
    // The line numbers the shell's errors name ("… near line N: …").
    static std::vector<std::size_t> failedLines(std::string_view errors);
    // The URI a shell attaches the copy `name` of its folder by: read-write, so that its log or
    // journal is taken in; through our file layer's reading VFS when `guarded`.
    static std::string attachedURI(const std::string& name, bool guarded);
    // The account a shell reading databases of `owner` runs as: none (the process's own) unless
    // the process is root and she is not; her passwd entry, or her id alone (with the
    // overflow group, none of hers) when she has none.
    static std::optional<BrowserDatabaseShellUser> readingAccount(std::uint32_t owner);

private:
    struct Query {
        std::size_t shell = 0;
        std::size_t line = 0;  // where it stands in its shell's script; 0: not asked
        bool answered = false;
        std::string_view section;  // what it printed, inside outputs_
        BrowserReadProblem problem = BrowserReadProblem::failed;  // why it was not answered
        std::string path;      // its database
        bool found = false;    // its database exists
        // Why its database was not copied, or what was left out beside the copy.
        std::optional<BrowserDatabaseSnapshot::Failure> failure;
        bool withoutLog = false;
    };
    struct Shell;
    Shell* shellFor(std::uint32_t owner);
    // What went wrong in one shell's run: for every query, for the databases named (by their
    // copy's name), and at the script's lines named.
    struct ShellErrors {
        std::optional<BrowserReadProblem> all;
        std::map<std::string, BrowserReadProblem, std::less<>> databases;
        std::set<std::size_t> lines;
    };
    static ShellErrors shellErrors(const Shell& shell, int status, std::string_view errors);

    const BrowserPrivacyEnvironment& environment_;
    double secondsPerQuery_;
    std::vector<Query> queries_;
    std::vector<std::unique_ptr<Shell>> shells_;
    std::deque<std::string> outputs_;  // each shell's output, which the queries' sections view (never moved)
    std::optional<std::string> guard_;
    BrowserCopyBudget budget_;
    std::size_t databases_ = 0;
    bool ran_ = false;
};

// Largest limit of any file a reader loads whole (Local State, logins.json, session files,
// property lists).
inline constexpr std::size_t kBrowserFileReadLimit = 64u << 20;

}  // namespace corvane
