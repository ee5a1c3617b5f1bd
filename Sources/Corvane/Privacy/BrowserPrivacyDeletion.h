#pragma once
// Removal of the browser records the user selected: SQL statements run through SQLite's own
// shell, the Firefox/Zen login store rewritten, session files deleted.
//
// Every record is verified before anything changes (its file strictly inside its browser's data
// roots, no link on the way from the home folder, no NUL in its key, its browser not holding
// the profile); each statement runs in its own immediate transaction (`-bail`, the database
// opened read-write without creating it), after the file and the browser's lock were checked
// again. A failure ends the removal; what was committed before stays, and the error says how
// much that was. Synchronous; any thread (the scanner holds its operation slot around it).

#include <optional>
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
    BrowserPrivacyRemovalError(const Error& cause, int removedBefore);
    int removedBefore() const noexcept { return removedBefore_; }
    CORVANE_ERROR_BOILERPLATE(BrowserPrivacyRemovalError)

private:
    int removedBefore_;
};

class BrowserPrivacyDeletion {
public:
    static constexpr const char* kErrorDomain = "Corvane.BrowserPrivacy";
    static constexpr int kRecordRefused = 1;         // outside the roots, through a link, a NUL in its key
    static constexpr int kLoginStoreUnreadable = 2;  // logins.json cannot be read or has no "logins" array
    static constexpr int kBrowserInUse = 3;          // the browser holds the profile
    static constexpr std::size_t kChunkSize = 250;
    static constexpr double kStatementTimeLimit = 30;
    // One argument of a child process may not exceed 128 KiB on Linux: a statement's SQL stays
    // below this, however many URLs its keys hold.
    static constexpr std::size_t kArgumentByteLimit = 120 * 1024;

    // Removes the records; returns the number of items removed. Throws BrowserPrivacyRemovalError.
    static int removeBrowserPrivacyRecords(const BrowserPrivacyEnvironment& environment,
                                           const std::vector<BrowserPrivacyRecord>& records);

    // The data root of `browser` that holds `path` strictly inside it (lexically, after
    // standardisation), or nothing.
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
    // What follows the counted statement in the same transaction: history rows left without
    // visits or other references removed (bookmarked places stay), their visit counts
    // recomputed, download URL chains of removed downloads removed; Safari's history items.
    // Empty when nothing follows.
    static std::string followUpStatement(BrowserPrivacyBrowser browser, BrowserPrivacyRecordKind kind,
                                         const std::vector<std::string>& keys);

    // The SQL literal of a text: single quotes, each inner one doubled.
    static std::string sqlLiteral(std::string_view text);
    // The keys in statements: at most kChunkSize keys each, and few enough bytes that the whole
    // statement stays below kArgumentByteLimit; a key too large alone is split into its pieces.
    static std::vector<std::vector<std::string>> statementChunks(BrowserPrivacyBrowser browser,
                                                                 BrowserPrivacyRecordKind kind,
                                                                 const std::vector<std::string>& keys);
    // The last output line (trimmed) that reads as a decimal integer; 0 when none does.
    static int statementCount(std::string_view output);
    // The login store's text without the entries whose "hostname" is one of `hosts`, and how
    // many went; nothing when it is not a non-empty object with a "logins" array of objects.
    // Members are kept as they were (64-bit integers exact), keys sorted, pretty-printed.
    static std::optional<std::pair<std::string, int>> loginStoreWithout(std::string_view json,
                                                                        const std::vector<std::string>& hosts);
};

}  // namespace corvane
