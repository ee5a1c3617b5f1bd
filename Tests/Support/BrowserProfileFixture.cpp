/*
 * Builds browser and privacy-database fixtures for tests by generating SQL text and file bytes and
 * running the SQL through the system sqlite3 program. The row builders only return INSERT
 * statements, quoting every value with sqlText. Callers join those statements and hand them to
 * createBrowserDatabase or executeSQL, and both end up in runBrowserSQLite. The file builders
 * return raw bytes for callers to write: mozLz40 session files, session and login JSON, and hot
 * rollback journals. writtenByAKilledProgram and plantHotJournalNaming leave a database's files as
 * a process that died mid-write would leave them.
 */
#include "Support/BrowserProfileFixture.h"

#include <cstdint>
#include <filesystem>
#include <lz4.h>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "Corvane/Platform/SQLiteDotArgument.h"
#include "Corvane/Privacy/BrowserDatabaseShell.h"
#include "Support/DemoMac.h"
#include "Support/FixtureFiles.h"
#include "Support/TempDir.h"

namespace corvane::testing {

namespace {

// Test programs run outside the bundle: the browser deletion's shell loads the build's own file
// layer from the bundle's tools folder.
[[maybe_unused]] const bool kBuildGuard = [] {
    // Runs during static initialization of this file, so the guard folder is set before any test
    // body runs; the returned bool only exists to trigger the lambda.
    BrowserDatabaseShell::setGuardFolder(std::string(CORVANE_APP_CONTENTS) + "/Library/Tools");
    return true;
}();

// Every sqlite3 run goes through here: "-init /dev/null" keeps a user's startup file from running,
// and "-bail" makes the first failing statement end the run with a nonzero status, which the
// callers turn into an exception.
ProgramRun runBrowserSQLite(const std::string& database, const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"-init", "/dev/null", "-bail", database};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runProgram("/usr/bin/sqlite3", all);
}

// `count` visits' worth of "WITH RECURSIVE" numbers 1...count.
std::string visitNumbers(int count) {
    // For count 3 this yields a CTE whose n rows are 1, 2 and 3; even count 0 still yields the
    // single row 1, so callers only prepend it when they want at least one visit.
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(count) + ") ";
}

}  // namespace

std::string browserSchemaPath(const std::string& name) {
    return std::string(CORVANE_SOURCE_DIR) + "/Tests/Support/BrowserSchemas/" + name;
}

void executeSQL(const std::string& database, const std::string& sql) {
    TempDir scratch("corvane-sql");
    // No sync after every statement: fixtures of many rows are made in moments.
    const std::string file = scratch.writeFile("statements.sql", "PRAGMA synchronous=OFF;\n" + sql);
    // Because of -bail the first failing statement stops the script, and the statements before it
    // stay applied; the nonzero status then throws with sqlite3's error text.
    const ProgramRun run = runBrowserSQLite(database, {".read " + sqliteDotArgument(file)});
    if (run.status != 0) throw std::runtime_error("sqlite3 refused SQL on " + database + ": " + run.error);
}

std::string createBrowserDatabase(const std::string& database, const std::string& schema, const std::string& sql) {
    // create_directories succeeds when the folders already exist, so the database may go into an
    // existing profile folder.
    std::filesystem::create_directories(std::filesystem::path(database).parent_path());
    const ProgramRun run = runBrowserSQLite(database, {".read " + sqliteDotArgument(browserSchemaPath(schema))});
    if (run.status != 0) throw std::runtime_error("sqlite3 could not create " + database + ": " + run.error);
    // An empty sql skips the second sqlite3 run entirely.
    if (!sql.empty()) executeSQL(database, sql);
    return database;
}

std::string querySQL(const std::string& database, const std::string& sql) {
    // The statement is passed as a command-line argument, so sqlite3's default list output comes
    // back unparsed and needs no temporary file.
    const ProgramRun run = runBrowserSQLite(database, {sql});
    if (run.status != 0) throw std::runtime_error("sqlite3 could not query " + database + ": " + run.error);
    return run.output;
}

bool databaseIntact(const std::string& database) {
    // Only the exact single line "ok" counts as intact; any reported problem gives other output
    // and so false, while a failing sqlite3 run throws instead.
    return querySQL(database, "PRAGMA integrity_check;") == "ok\n";
}

std::string sqlText(const std::optional<std::string>& text) {
    // nullopt becomes the bare keyword NULL, while an empty string becomes the empty literal ''.
    if (!text) return "NULL";
    std::string literal = "'";
    for (const char c : *text) {
        // Single quotes are doubled, so it's becomes 'it''s'; no other character is escaped.
        if (c == '\'') literal.push_back('\'');
        literal.push_back(c);
    }
    return literal + "'";
}

std::string chromeCookieRow(const std::optional<std::string>& hostKey, const std::string& name) {
    // The VALUES are positional, so their order must match the cookies table in the schema file; a
    // missing hostKey stores NULL as the host.
    return "INSERT INTO cookies VALUES(13350000000000000," + sqlText(hostKey) + ",''," + sqlText(name) +
           ",'',X'763130aa','/',13390000000000000,1,1,13350000000000000,1,1,1,0,2,443,13350000000000000,0,0);\n";
}

std::string chromeVisitRows(const std::string& url, int visits) {
    std::string sql = "INSERT INTO urls(url,title,visit_count,typed_count,last_visit_time,hidden) VALUES(" + sqlText(url) +
                      ",'Pagina'," + std::to_string(visits) + ",0,13350000000000000,0);\n";
    // The urls row stores `visits` as its visit_count; the visits rows then come from the CTE,
    // each with visit_time base+i so all times differ. The url's id is taken as max(id) among rows
    // with that url, so a repeated url gets its visits on its newest row.
    if (visits > 0) {
        sql += visitNumbers(visits) +
               "INSERT INTO visits(url,visit_time,from_visit,transition,segment_id,visit_duration) "
               "SELECT (SELECT max(id) FROM urls WHERE url=" + sqlText(url) +
               "),13350000000000000+i,0,805306368,0,0 FROM n;\n";
    }
    return sql;
}

std::string chromeDownloadRow(const std::string& tabURL, const std::string& siteURL, const std::string& referrer) {
    // The single URL-chain entry is the tab URL when given, else the site URL, else a fixed
    // fallback address.
    const std::string chain = !tabURL.empty() ? tabURL : !siteURL.empty() ? siteURL : "https://cdn.example.net/file";
    return "INSERT INTO downloads(guid,current_path,target_path,start_time,received_bytes,total_bytes,state,danger_type,"
           "interrupt_reason,hash,end_time,opened,last_access_time,transient,referrer,site_url,embedder_download_data,"
           "tab_url,tab_referrer_url,http_method,by_ext_id,by_ext_name,by_web_app_id,etag,last_modified,mime_type,"
           "original_mime_type) VALUES(lower(hex(randomblob(16))),'/Users/demo/Downloads/file.dmg',"
           "'/Users/demo/Downloads/file.dmg',13350000000000000,1048576,1048576,1,0,0,X'',13350000000001000,0,0,0," +
           sqlText(referrer) + "," + sqlText(siteURL) + ",''," + sqlText(tabURL) +
           ",'','GET','','','','','','application/x-apple-diskimage','application/x-apple-diskimage');\n"
           "INSERT INTO downloads_url_chains VALUES(last_insert_rowid(),0," + sqlText(chain) + ");\n"
           "INSERT INTO downloads_slices VALUES((SELECT max(id) FROM downloads),0,1048576,1);\n";
}

std::string chromeSearchTermRow(const std::string& term, const std::string& url) {
    // The urls row is inserted only when no row has that url yet, so several terms on one url
    // share a row. The term's normalized column is SQLite's lower(), which folds only ASCII
    // letters.
    return "INSERT INTO urls(url,title,visit_count,typed_count,last_visit_time,hidden) SELECT " + sqlText(url) +
           ",'',0,0,0,0 WHERE NOT EXISTS (SELECT 1 FROM urls WHERE url=" + sqlText(url) + ");\n"
           "INSERT INTO keyword_search_terms VALUES(2,(SELECT max(id) FROM urls WHERE url=" + sqlText(url) + ")," +
           sqlText(term) + ",lower(" + sqlText(term) + "));\n";
}

std::string chromeLoginRow(const std::string& signonRealm, const std::string& username, bool neverSave) {
    // The signon realm also serves as origin and action URL; neverSave writes 1 into
    // blacklisted_by_user, otherwise 0.
    return "INSERT INTO logins(origin_url,action_url,username_element,username_value,password_element,password_value,"
           "submit_element,signon_realm,date_created,blacklisted_by_user,scheme,password_type,times_used,form_data,"
           "display_name,icon_url,federation_url,skip_zero_click,generation_upload_status,possible_username_pairs,"
           "date_last_used,date_password_modified) VALUES(" + sqlText(signonRealm) + "," + sqlText(signonRealm) +
           ",'email'," + sqlText(username) + ",'password',X'763130',''," + sqlText(signonRealm) +
           ",13350000000000000," + (neverSave ? "1" : "0") + ",0,0,1,X'','','','',0,0,X'',13350000000000000,"
           "13350000000000000);\n";
}

std::string chromeAutofillRow(const std::optional<std::string>& name, const std::string& value) {
    // Positional VALUES in the autofill table's column order; a missing name stores NULL, and the
    // third column is lower() of the value.
    return "INSERT INTO autofill VALUES(" + sqlText(name) + "," + sqlText(value) + ",lower(" + sqlText(value) +
           "),1700000000,1700000000,1);\n";
}

std::string firefoxCookieRow(const std::optional<std::string>& host, const std::string& name) {
    // A missing host stores NULL in the host column.
    return "INSERT INTO moz_cookies(originAttributes,name,value,host,path,expiry,lastAccessed,creationTime,isSecure,"
           "isHttpOnly,inBrowserElement,sameSite,rawSameSite,schemeMap) VALUES(''," + sqlText(name) + ",'1'," +
           sqlText(host) + ",'/',1800000000,1700000000000000,1700000000000000,1,0,0,0,0,2);\n";
}

std::string firefoxPlaceRows(const std::string& url, const std::optional<std::string>& reversed,
                             const std::vector<int>& visitTypes, int foreignCount) {
    int counted = 0;
    // Visits of types 4, 7, 8 and 9 are left out of the place's visit_count, though each still
    // gets a visit row: {1, 7, 1} gives visit_count 2 and three moz_historyvisits rows.
    for (const int type : visitTypes) counted += (type == 4 || type == 7 || type == 8 || type == 9) ? 0 : 1;
    std::string sql = "INSERT INTO moz_places(url,title,rev_host,visit_count,hidden,typed,frecency,last_visit_date,guid,"
                      "foreign_count,url_hash) VALUES(" + sqlText(url) + ",'Pagina'," + sqlText(reversed) + "," +
                      std::to_string(counted) + ",0,0,100,1700000000000000,lower(hex(randomblob(6)))," +
                      std::to_string(foreignCount) + ",0);\n";
    // Each visit joins the place through max(id) of moz_places, the row just inserted, and gets
    // visit_date base+k so visit times stay distinct.
    for (std::size_t k = 0; k < visitTypes.size(); ++k) {
        sql += "INSERT INTO moz_historyvisits(from_visit,place_id,visit_date,visit_type,session,source) "
               "VALUES(0,(SELECT max(id) FROM moz_places)," + std::to_string(1700000000000000 + k) + "," +
               std::to_string(visitTypes[k]) + ",0,0);\n";
    }
    // One bookmark per foreign reference, under parent 3, at positions 0 to foreignCount-1. This
    // makes the place's foreign_count match its bookmarks.
    for (int b = 0; b < foreignCount; ++b) {
        sql += "INSERT INTO moz_bookmarks(type,fk,parent,position,title,dateAdded,lastModified,guid) VALUES(1,"
               "(SELECT max(id) FROM moz_places),3," + std::to_string(b) +
               ",'Segnalibro',1700000000000000,1700000000000000,lower(hex(randomblob(6))));\n";
    }
    return sql;
}

std::string firefoxFormRow(const std::string& fieldName, const std::string& value) {
    // One form-history entry used once, with a random twelve-hex-digit guid from six random bytes.
    return "INSERT INTO moz_formhistory(fieldname,value,timesUsed,firstUsed,lastUsed,guid) VALUES(" + sqlText(fieldName) +
           "," + sqlText(value) + ",1,1700000000000000,1700000000000000,lower(hex(randomblob(6))));\n";
}

std::string safariVisitRows(const std::string& url, int visits) {
    // visit_count_score is 100 per visit, so 3 visits score 300; domain_expansion is NULL and
    // daily_visit_counts an empty blob.
    std::string sql = "INSERT INTO history_items(url,domain_expansion,visit_count,daily_visit_counts,"
                      "should_recompute_derived_visit_counts,visit_count_score,status_code) VALUES(" + sqlText(url) +
                      ",NULL," + std::to_string(visits) + ",X'',0," + std::to_string(visits * 100) + ",0);\n";
    if (visits > 0) {
        // The visit rows find their item by url, and the CTE gives them visit_time 700000000.0+i,
        // one second apart.
        sql += visitNumbers(visits) +
               "INSERT INTO history_visits(history_item,visit_time,title,load_successful,http_non_get,synthesized,origin,"
               "generation,attributes,score) SELECT (SELECT id FROM history_items WHERE url=" + sqlText(url) +
               "),700000000.0+i,'Pagina',1,0,0,0,0,0,100 FROM n;\n";
    }
    return sql;
}

std::string tccGrantRow(const std::string& service, const std::string& client, int authorization,
                        std::optional<long long> lastModified) {
    // client_type is 1 when the client starts with "/" and 0 otherwise. Without lastModified, the
    // code writes the empty text '' into last_modified, not a number.
    return "INSERT INTO access(service,client,client_type,auth_value,auth_reason,auth_version,csreq,policy_id,"
           "indirect_object_identifier_type,indirect_object_identifier,flags,last_modified,boot_uuid,last_reminded) "
           "VALUES(" + sqlText(service) + "," + sqlText(client) + "," + (client.starts_with("/") ? "1" : "0") + "," +
           std::to_string(authorization) + ",2,1,NULL,NULL,0,'UNUSED',0," +
           (lastModified ? std::to_string(*lastModified) : std::string("''")) + ",'UNUSED',0);\n";
}

// Reverses the characters and appends a dot; an empty host gives ".".
std::string reversedHost(std::string_view host) { return std::string(host.rbegin(), host.rend()) + "."; }

std::string mozLz40(std::string_view content) {
    // The buffer starts at LZ4_compressBound, the largest a single block can be, and is trimmed to
    // the bytes actually written.
    std::string block(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(content.size()))), '\0');
    const int written = LZ4_compress_default(content.data(), block.data(), static_cast<int>(content.size()),
                                             static_cast<int>(block.size()));
    if (written <= 0) throw std::runtime_error("LZ4 could not compress the session");
    block.resize(static_cast<std::size_t>(written));
    // The length-8 constructor keeps the terminating NUL as the eighth byte of the header.
    std::string file("mozLz40\0", 8);
    const auto size = static_cast<std::uint32_t>(content.size());
    // Least significant byte first: a 300-byte content, 0x12C, gives the bytes 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<char>((size >> shift) & 0xFF));
    return file + block;
}

std::string sessionJSON(const std::vector<int>& tabsPerWindow) {
    nlohmann::json windows = nlohmann::json::array();
    // Page numbers run across all windows: {2, 1} puts pages 1 and 2 in the first window and page
    // 3 in the second.
    int page = 0;
    for (const int tabs : tabsPerWindow) {
        nlohmann::json tabList = nlohmann::json::array();
        for (int t = 0; t < tabs; ++t) {
            ++page;
            // Each tab holds one entry, and index 1 selects it; index, selected and selectedWindow
            // all count from 1.
            tabList.push_back({{"entries", {{{"url", "https://example.org/page/" + std::to_string(page)},
                                             {"title", "Pagina " + std::to_string(page)}}}},
                               {"index", 1}});
        }
        windows.push_back({{"tabs", tabList}, {"selected", 1}});
    }
    // In nlohmann's initializer lists, {"sessionrestore", 1} is not a key-value pair, so "version"
    // becomes the array ["sessionrestore", 1].
    return nlohmann::json{{"version", {"sessionrestore", 1}}, {"windows", windows}, {"selectedWindow", 1},
                          {"_closedWindows", nlohmann::json::array()}}
        .dump();
}

std::string firefoxLoginEntry(const std::string& hostname) {
    // Only hostname varies, and it also fills formSubmitURL; the id, guid, encrypted fields and
    // times are fixed literals.
    return nlohmann::json{{"id", 1},
                          {"hostname", hostname},
                          {"httpRealm", nullptr},
                          {"formSubmitURL", hostname},
                          {"usernameField", "email"},
                          {"passwordField", "password"},
                          {"encryptedUsername", "MDIEEPgAAAAAAAAAAAAAAAAAAAEwFAYIKoZIhvcNAwcECKc2"},
                          {"encryptedPassword", "MEIEEPgAAAAAAAAAAAAAAAAAAAEwFAYIKoZIhvcNAwcECBx9"},
                          {"guid", "{a1b2c3d4-0000-4000-8000-000000000001}"},
                          {"encType", 1},
                          {"timeCreated", 1700000000123LL},
                          {"timeLastUsed", 1700000000123LL},
                          {"timePasswordChanged", 1700000000123LL},
                          {"timesUsed", 1}}
        .dump();
}

namespace {

void appendBigEndian32(std::string& bytes, std::uint32_t value) {
    // Most significant byte first: 0x5eed gives 00 00 5E ED.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

std::string hotJournalNaming(const std::string& superJournal, int pageSize, int pages) {
    static constexpr char kJournalMagic[] = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";
    constexpr std::uint32_t kSectorSize = 512;
    // The header fields follow the eight magic bytes in the order SQLite's rollback journal header
    // defines them, each as a 32-bit big-endian value.
    std::string journal(kJournalMagic, 8);
    appendBigEndian32(journal, 0);                                   // no page records
    appendBigEndian32(journal, 0x5eed);                              // checksum seed
    appendBigEndian32(journal, static_cast<std::uint32_t>(pages));   // the database's size before
    appendBigEndian32(journal, kSectorSize);
    appendBigEndian32(journal, static_cast<std::uint32_t>(pageSize));
    // Zero-padding the header to one full 512-byte sector puts the super-journal record right
    // after it. The record's first field is the lock-byte page number, which for 4096-byte pages
    // is 1073741824/4096+1 = 262145.
    journal.resize(kSectorSize, '\0');
    // The super-journal record: the lock-byte page's number, the name, its length, its
    // checksum (the sum of its bytes) and the magic again.
    appendBigEndian32(journal, static_cast<std::uint32_t>(0x40000000 / pageSize + 1));
    journal += superJournal;
    appendBigEndian32(journal, static_cast<std::uint32_t>(superJournal.size()));
    std::uint32_t checksum = 0;
    // Each byte is summed as a signed char, so bytes of 0x80 and above subtract, and the total
    // wraps in 32 bits. "ab" sums to 97+98 = 195.
    for (const char c : superJournal) checksum += static_cast<std::uint32_t>(static_cast<signed char>(c));
    appendBigEndian32(journal, checksum);
    journal.append(kJournalMagic, 8);
    return journal;
}

void plantHotJournalNaming(const std::string& database, const std::string& superJournal) {
    // The first 100 bytes are the SQLite database header; a shorter file is refused before any
    // field is read.
    const std::string header = readFile(database).substr(0, 100);
    if (header.size() < 100) throw std::runtime_error("not a database: " + database);
    // The page size is stored big-endian at offsets 16 and 17, so the bytes 10 00 give 4096. The
    // stored value 1 stands for 65536, which does not fit in two bytes.
    int pageSize = (static_cast<unsigned char>(header[16]) << 8) | static_cast<unsigned char>(header[17]);
    if (pageSize == 1) pageSize = 65536;
    // The page count is the file length divided by the page size: an 8192-byte file with 4096-byte
    // pages is 2 pages long.
    const auto pages = std::filesystem::file_size(database) / static_cast<std::uintmax_t>(pageSize);
    writeFileChecked(database + "-journal", hotJournalNaming(superJournal, pageSize, static_cast<int>(pages)));
}

void writtenByAKilledProgram(const std::string& database, const std::string& sql, bool writeAheadLog,
                             const std::string& scratch) {
    namespace fs = std::filesystem;
    fs::create_directories(scratch);
    const std::string name = fs::path(database).filename().string();
    const std::string side = writeAheadLog ? "-wal" : "-journal";
    const std::string copy = ".shell cp '" + database + "' '" + database + side + "' '" + scratch + "/'\n";
    // In WAL mode, wal_autocheckpoint=0 keeps committed rows in the -wal file and out of the
    // database. This function does not switch the journal mode itself. Otherwise, a two-page cache
    // inside an open transaction forces changed pages into the database file before the copy. The
    // `.shell cp` then snapshots both files while sqlite3 still holds them.
    executeSQL(database, writeAheadLog ? "PRAGMA wal_autocheckpoint=0;\n" + sql + copy
                                       : "PRAGMA cache_size=2;\nBEGIN;\n" + sql + copy + "ROLLBACK;\n");
    // The ROLLBACK repaired the live files, so the snapshots are copied back over them. This
    // leaves the database and its side file as they were at the moment of the copy.
    fs::copy_file(scratch + "/" + name, database, fs::copy_options::overwrite_existing);
    fs::copy_file(scratch + "/" + name + side, database + side, fs::copy_options::overwrite_existing);
}

}  // namespace corvane::testing
