#pragma once
// Browser profiles for tests and benchmarks: databases made by sqlite3 from the browsers' own
// schemas (Tests/Support/BrowserSchemas, shared with the demo Mac generator), rows as the
// browsers write them, mozLz40 session files, logins.json and Safari's property lists, and the
// user's privacy permission database.
//
// Every function throws std::runtime_error (a failed test) when sqlite3 refuses.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

// Tests/Support/BrowserSchemas/<name>.
std::string browserSchemaPath(const std::string& name);

// Runs `sql` on `database` through sqlite3 (-bail; through a file, so its size is free).
void executeSQL(const std::string& database, const std::string& sql);
// Makes the database's folders, creates it from the schema file, then runs `sql`; its path.
std::string createBrowserDatabase(const std::string& database, const std::string& schema, const std::string& sql = {});
// The rows `sql` selects, one line each, fields joined by "|". Opened for writing, as a browser
// would open it: a transaction a crash cut short is rolled back first.
std::string querySQL(const std::string& database, const std::string& sql);
// `PRAGMA integrity_check` reads "ok".
bool databaseIntact(const std::string& database);

// A SQL literal; nothing gives NULL.
std::string sqlText(const std::optional<std::string>& text);

// ---- Rows (the columns the readers ignore hold plausible values) ----
std::string chromeCookieRow(const std::optional<std::string>& hostKey, const std::string& name);
// A urls row and `visits` visits of it.
std::string chromeVisitRows(const std::string& url, int visits);
std::string chromeDownloadRow(const std::string& tabURL, const std::string& siteURL, const std::string& referrer);
// A search term on the urls row of `url` (made when missing).
std::string chromeSearchTermRow(const std::string& term, const std::string& url);
std::string chromeLoginRow(const std::string& signonRealm, const std::string& username, bool neverSave = false);
std::string chromeAutofillRow(const std::optional<std::string>& name, const std::string& value);
std::string firefoxCookieRow(const std::optional<std::string>& host, const std::string& name);
// A moz_places row with one visit per entry of `visitTypes` (1 a link, 7 a download …);
// `foreignCount` as bookmarks would set it.
std::string firefoxPlaceRows(const std::string& url, const std::optional<std::string>& reversedHost,
                             const std::vector<int>& visitTypes, int foreignCount = 0);
std::string firefoxFormRow(const std::string& fieldName, const std::string& value);
std::string safariVisitRows(const std::string& url, int visits);
// A row of TCC.db's access table; `lastModified` nothing gives NULL.
std::string tccGrantRow(const std::string& service, const std::string& client, int authorization,
                        std::optional<long long> lastModified = 1700000000);

// The reversed host Firefox stores: "www.example.com" -> "moc.elpmaxe.www.".
std::string reversedHost(std::string_view host);

// ---- Files ----
// "mozLz40\0", the size as 32-bit little-endian, one LZ4 block of `content`.
std::string mozLz40(std::string_view content);
// A session's JSON: one window per entry with that many tabs.
std::string sessionJSON(const std::vector<int>& tabsPerWindow);
// A logins.json entry ("hostname", "encryptedUsername", "encryptedPassword" and the usual others).
std::string firefoxLoginEntry(const std::string& hostname);

// A hot rollback journal as a process that died during a commit spanning several databases
// leaves it: a valid header (page size `pageSize`, the database `pages` long, no pages of its
// own) and, at its end, the name of its super-journal `superJournal`. SQLite opening the
// database plays it back and then deletes the super-journal, whatever file that names.
std::string hotJournalNaming(const std::string& superJournal, int pageSize, int pages);
// That journal written beside `database` (its page size and length read from the file).
void plantHotJournalNaming(const std::string& database, const std::string& superJournal);

// `sql` written into `database` by a program that was then killed, its files as it left them
// (copied while it ran, through the folder `scratch`): with a write-ahead log, `sql` committed
// and its rows only in the log; otherwise `sql` a transaction cut short after its pages spilled
// into the file, the hot journal holding what was committed.
void writtenByAKilledProgram(const std::string& database, const std::string& sql, bool writeAheadLog,
                             const std::string& scratch);

}  // namespace corvane::testing
