// BrowserPrivacyBrowser privacy deletion.
//
// Data flow: records -> one per id (a later duplicate replaces an earlier one) -> every record
// verified (data root, no NUL, file reachable without a link, browser not holding the profile)
// -> groups by (kind, file) in order of first appearance -> per group:
//   - databases: keys in chunks (250 keys, and an SQL text that fits one process argument) ->
//     `sqlite3 -init /dev/null -bail file:<encoded>?mode=rw "BEGIN IMMEDIATE; <delete> SELECT
//     changes(); <follow-up> COMMIT;"`, the file and the lock checked again before each run;
//   - session files: unlinked in their folder, reached without links;
//   - Firefox/Zen logins: logins.json rewritten through a temporary file in its folder, keeping
//     its mode and owner, then renamed over it.
// Invariants: a statement's changes commit together or not at all (a killed shell leaves a hot
// journal that the next opener rolls back); the database is never created; nothing is written
// through a link; an error carries the number of items removed before it.

#include "Corvane/Privacy/BrowserPrivacyDeletion.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Privacy/BrowserProfileGuard.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/UUID.h"

namespace corvane {

namespace P = PathUtilities;

namespace {

constexpr const char* kDeletionSQLiteTool = "/usr/bin/sqlite3";
constexpr const char* kChromeDownloadURL =
    "(CASE WHEN tab_url<>'' THEN tab_url WHEN site_url<>'' THEN site_url ELSE referrer END)";
// Room for the fixed text of a statement and its follow-up.
constexpr std::size_t kFixedStatementBytes = 4096;

bool isGeckoBrowser(BrowserPrivacyBrowser browser) { return browser == BrowserPrivacyBrowser::firefox || browser == BrowserPrivacyBrowser::zen; }
bool splitsRecordKeys(BrowserPrivacyBrowser browser) { return browser == BrowserPrivacyBrowser::chrome || browser == BrowserPrivacyBrowser::safari; }

// Every piece between U+001E separators, empty ones included (an empty URL is a row too).
std::vector<std::string> recordKeyPieces(const std::string& key) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = key.find(BrowserPrivacyQueries::kKeySeparator, start);
        pieces.push_back(key.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + BrowserPrivacyQueries::kKeySeparator.size();
    }
    return pieces;
}

std::vector<std::string> statementValues(BrowserPrivacyBrowser browser, const std::vector<std::string>& keys) {
    if (!splitsRecordKeys(browser)) return keys;
    std::vector<std::string> values;
    for (const auto& key : keys) {
        for (auto& piece : recordKeyPieces(key)) values.push_back(std::move(piece));
    }
    return values;
}

std::string sqlLiteralList(const std::vector<std::string>& values) {
    std::string list;
    for (const auto& value : values) {
        if (!list.empty()) list.push_back(',');
        list += BrowserPrivacyDeletion::sqlLiteral(value);
    }
    return list;
}

// `column` IN (values); an empty value also matches NULL, which the readers decode as empty.
std::string sqlMatching(std::string_view column, const std::vector<std::string>& values) {
    std::string clause = std::string(column) + " IN (" + sqlLiteralList(values) + ")";
    if (std::find(values.begin(), values.end(), std::string()) == values.end()) return clause;
    return "(" + clause + " OR " + std::string(column) + " IS NULL)";
}

// How often a chunk's list appears in its whole SQL text.
std::size_t statementListRepetitions(BrowserPrivacyBrowser browser, BrowserPrivacyRecordKind kind) {
    if (kind != BrowserPrivacyRecordKind::historyHost && kind != BrowserPrivacyRecordKind::downloadHost) return 1;
    if (browser == BrowserPrivacyBrowser::safari) return 2;
    if (browser == BrowserPrivacyBrowser::chrome) return kind == BrowserPrivacyRecordKind::historyHost ? 3 : 1;
    return 3;
}

std::size_t sqlLiteralBytes(const std::string& value) {
    return value.size() + 3 + static_cast<std::size_t>(std::count(value.begin(), value.end(), '\''));
}

Error privacyRecordRefused(BrowserPrivacyBrowser browser) {
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kRecordRefused,
                 L10n::format("Il dato selezionato non appartiene a un profilo verificato di {0}.",
                              BrowserPrivacySources::displayName(browser)));
}

Error privacyBrowserInUse(BrowserPrivacyBrowser browser) {
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kBrowserInUse,
                 L10n::format("Chiudi {0} prima di rimuovere cookie, cronologia o dati della sessione.",
                              BrowserPrivacySources::displayName(browser)));
}

Error privacyLoginStoreUnreadable(BrowserPrivacyBrowser browser) {
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kLoginStoreUnreadable,
                 L10n::format("Il registro delle password di {0} non è leggibile.",
                              browser == BrowserPrivacyBrowser::zen ? "Zen" : "Firefox"));
}

Error privacyStatementFailed(BrowserPrivacyBrowser browser, std::int32_t status) {
    const std::string message =
        L10n::format("{0} non ha accettato la modifica.", BrowserPrivacySources::displayName(browser));
    return Error(BrowserPrivacyDeletion::kErrorDomain, status,
                 AppErrorText::commandFailure(message, status, L10n::language()));
}

struct DeletionGroup {
    BrowserPrivacyBrowser browser = BrowserPrivacyBrowser::safari;
    BrowserPrivacyRecordKind kind = BrowserPrivacyRecordKind::cookieHost;
    std::string path;      // standardised
    std::string dataRoot;  // the browser root holding it
    std::vector<const BrowserPrivacyRecord*> records;
};

class PrivacyRemovalRun {
public:
    explicit PrivacyRemovalRun(const BrowserPrivacyEnvironment& environment) : environment_(environment) {}

    int run(const std::vector<BrowserPrivacyRecord>& records) {
        const auto unique = uniqueRecords(records);
        std::vector<DeletionGroup> groups;
        try {
            groups = verifiedGroups(unique);
            for (const DeletionGroup& group : groups) {
                checkFile(group);
                checkProfile(group);
            }
            for (const DeletionGroup& group : groups) remove(group);
        } catch (const BrowserPrivacyRemovalError&) {
            throw;
        } catch (const Error& error) {
            throw BrowserPrivacyRemovalError(error, removed_);
        }
        return removed_;
    }

private:
    static std::vector<BrowserPrivacyRecord> uniqueRecords(const std::vector<BrowserPrivacyRecord>& records) {
        std::vector<BrowserPrivacyRecord> unique;
        std::map<std::string, std::size_t> index;
        for (const auto& record : records) {
            const auto [found, inserted] = index.try_emplace(record.id(), unique.size());
            if (inserted) {
                unique.push_back(record);
            } else {
                unique[found->second] = record;
            }
        }
        return unique;
    }

    std::vector<DeletionGroup> verifiedGroups(const std::vector<BrowserPrivacyRecord>& records) {
        std::vector<DeletionGroup> groups;
        std::map<std::pair<BrowserPrivacyRecordKind, std::string>, std::size_t> index;
        for (const auto& record : records) {
            const auto root = BrowserPrivacyDeletion::dataRootHolding(environment_, record.sourcePath, record.browser);
            // A NUL would cut a key short in the shell's argument, and no file name holds one.
            if (!root || record.key.find('\0') != std::string::npos || record.sourcePath.find('\0') != std::string::npos) {
                throw privacyRecordRefused(record.browser);
            }
            const std::string path = P::standardizedPath(record.sourcePath);
            const auto [found, inserted] = index.try_emplace({record.kind, path}, groups.size());
            if (inserted) groups.push_back(DeletionGroup{record.browser, record.kind, path, *root, {}});
            groups[found->second].records.push_back(&record);
        }
        return groups;
    }

    // The group's file as it will be changed; false when it is gone (nothing left to remove).
    bool checkFile(const DeletionGroup& group) const {
        if (group.kind == BrowserPrivacyRecordKind::sessionFile) {
            for (const auto* record : group.records) {
                if (BrowserProfileGuard::fileState(environment_, P::standardizedPath(record->sourcePath)) ==
                    BrowserProfileGuard::FileState::refused) {
                    throw privacyRecordRefused(group.browser);
                }
            }
            return true;
        }
        switch (BrowserProfileGuard::fileState(environment_, group.path)) {
            case BrowserProfileGuard::FileState::regularFile: return true;
            case BrowserProfileGuard::FileState::missing: return false;
            case BrowserProfileGuard::FileState::refused: throw privacyRecordRefused(group.browser);
        }
        return false;
    }

    void checkProfile(const DeletionGroup& group) const {
        if (BrowserProfileGuard::profileInUse(environment_, group.browser, group.dataRoot, group.path)) {
            throw privacyBrowserInUse(group.browser);
        }
    }

    void remove(const DeletionGroup& group) {
        std::vector<std::string> keys;
        for (const auto* record : group.records) keys.push_back(record->key);
        switch (group.kind) {
            case BrowserPrivacyRecordKind::sessionFile: removeFiles(group); return;
            case BrowserPrivacyRecordKind::savedLoginHost:
                if (group.browser == BrowserPrivacyBrowser::chrome) {
                    runStatements(group, keys);
                } else if (isGeckoBrowser(group.browser)) {
                    rewriteLoginStore(group, keys);
                }
                return;
            case BrowserPrivacyRecordKind::cookieHost:
            case BrowserPrivacyRecordKind::historyHost:
            case BrowserPrivacyRecordKind::downloadHost:
            case BrowserPrivacyRecordKind::formField:
            case BrowserPrivacyRecordKind::searchTerm: runStatements(group, keys); return;
        }
    }

    std::optional<std::string> statement(const DeletionGroup& group, const std::vector<std::string>& chunk) const {
        switch (group.browser) {
            case BrowserPrivacyBrowser::firefox:
            case BrowserPrivacyBrowser::zen: return BrowserPrivacyDeletion::firefoxDeletionStatement(group.kind, chunk);
            case BrowserPrivacyBrowser::chrome: return BrowserPrivacyDeletion::chromiumDeletionStatement(group.kind, chunk);
            case BrowserPrivacyBrowser::safari:
                if (group.kind != BrowserPrivacyRecordKind::historyHost) return std::nullopt;
                return BrowserPrivacyDeletion::safariHistoryDeletionStatement(chunk);
        }
        return std::nullopt;
    }

    void runStatements(const DeletionGroup& group, const std::vector<std::string>& keys) {
        for (const auto& chunk : BrowserPrivacyDeletion::statementChunks(group.browser, group.kind, keys)) {
            const auto main = statement(group, chunk);
            if (!main) continue;
            // Checked again right before each run: a browser may have started, a file been swapped.
            if (!checkFile(group)) return;
            checkProfile(group);
            const std::string followUp = BrowserPrivacyDeletion::followUpStatement(group.browser, group.kind, chunk);
            const std::string sql =
                "BEGIN IMMEDIATE; " + *main + " SELECT changes(); " + followUp + (followUp.empty() ? "" : " ") + "COMMIT;";
            const CommandResult run = environment_.run(
                kDeletionSQLiteTool, {"-init", "/dev/null", "-bail", BrowserPrivacyQueries::sqliteFileURI(group.path, "mode=rw"), sql},
                BrowserPrivacyDeletion::kStatementTimeLimit);
            if (run.status != 0) throw privacyStatementFailed(group.browser, run.status);
            removed_ = BrowserPrivacyQueries::addedCount(removed_, BrowserPrivacyDeletion::statementCount(run.output));
        }
    }

    void removeFiles(const DeletionGroup& group) {
        for (const auto* record : group.records) {
            const std::string path = P::standardizedPath(record->sourcePath);
            switch (BrowserProfileGuard::fileState(environment_, path)) {
                case BrowserProfileGuard::FileState::missing: continue;
                case BrowserProfileGuard::FileState::refused: throw privacyRecordRefused(group.browser);
                case BrowserProfileGuard::FileState::regularFile: break;
            }
            checkProfile(group);
            const fsx::FD folder = BrowserProfileGuard::openParentFolder(environment_, path);
            fsx::unlinkAt(folder.get(), P::lastPathComponent(path), false);
            removed_ = BrowserPrivacyQueries::addedCount(removed_, record->itemCount);
        }
    }

    void rewriteLoginStore(const DeletionGroup& group, const std::vector<std::string>& hosts) {
        if (!checkFile(group)) throw privacyLoginStoreUnreadable(group.browser);
        checkProfile(group);
        const std::string name = P::lastPathComponent(group.path);
        const fsx::FD folder = BrowserProfileGuard::openParentFolder(environment_, group.path);
        const fsx::FD store(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!store) throw privacyLoginStoreUnreadable(group.browser);
        const fsx::Stat original = fsx::statDescriptor(store.get());
        if (!original.isRegular() || original.size < 0 ||
            static_cast<std::uint64_t>(original.size) > kBrowserFileReadLimit) {
            throw privacyLoginStoreUnreadable(group.browser);
        }
        std::string bytes(static_cast<std::size_t>(original.size), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(store.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw privacyLoginStoreUnreadable(group.browser);
            done += static_cast<std::size_t>(n);
        }
        const auto rewritten = BrowserPrivacyDeletion::loginStoreWithout(bytes, hosts);
        if (!rewritten) throw privacyLoginStoreUnreadable(group.browser);
        if (rewritten->second == 0) return;  // nothing of it was chosen: the file stays as it is
        replaceFile(folder.get(), name, original, rewritten->first);
        removed_ = BrowserPrivacyQueries::addedCount(removed_, rewritten->second);
    }

    // Writes `contents` beside `name` with the original's owner and mode, then renames it over.
    static void replaceFile(int folder, const std::string& name, const fsx::Stat& original, const std::string& contents) {
        const std::string temporary = "." + name + ".corvane-" + UUID::random().string();
        fsx::FD file = fsx::createExclusive(folder, temporary, 0600);
        try {
            const fsx::Stat made = fsx::statDescriptor(file.get());
            if ((made.uid != original.uid || made.gid != original.gid) &&
                ::fchown(file.get(), original.uid, original.gid) != 0) {
                fsx::throwErrno("fchown");
            }
            if (::fchmod(file.get(), original.mode & 07777) != 0) fsx::throwErrno("fchmod");
            if (!fsx::writeAll(file.get(), contents)) throw fsx::SystemError(EIO, "write");
            fsx::syncDescriptor(file.get());
            file.reset();
            if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) fsx::throwErrno("renameat");
        } catch (...) {
            ::unlinkat(folder, temporary.c_str(), 0);
            throw;
        }
        const fsx::FD readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (readable) ::fsync(readable.get());
    }

    const BrowserPrivacyEnvironment& environment_;
    int removed_ = 0;
};

}  // namespace

BrowserPrivacyRemovalError::BrowserPrivacyRemovalError(const Error& cause, int removedBefore)
    : Error(cause.domain(), cause.code(), cause.description(), cause.underlyingShared()),
      removedBefore_(removedBefore) {}

int BrowserPrivacyDeletion::removeBrowserPrivacyRecords(const BrowserPrivacyEnvironment& environment,
                                                        const std::vector<BrowserPrivacyRecord>& records) {
    if (records.empty()) return 0;
    return PrivacyRemovalRun(environment).run(records);
}

std::optional<std::string> BrowserPrivacyDeletion::dataRootHolding(const BrowserPrivacyEnvironment& environment,
                                                                   const std::string& path, BrowserPrivacyBrowser browser) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    const std::string standardized = P::standardizedPath(path);
    for (const auto& location : BrowserPrivacySources::locations(environment)) {
        if (location.browser != browser) continue;
        for (const auto& root : location.dataRoots) {
            const std::string folder = P::standardizedPath(root);
            if (standardized.starts_with(folder + "/")) return folder;
        }
    }
    return std::nullopt;
}

std::string BrowserPrivacyDeletion::sqlLiteral(std::string_view text) {
    std::string literal = "'";
    for (const char c : text) {
        if (c == '\'') literal.push_back('\'');
        literal.push_back(c);
    }
    literal.push_back('\'');
    return literal;
}

std::optional<std::string> BrowserPrivacyDeletion::firefoxDeletionStatement(BrowserPrivacyRecordKind kind,
                                                                            const std::vector<std::string>& keys) {
    if (keys.empty()) return std::nullopt;
    switch (kind) {
        case BrowserPrivacyRecordKind::cookieHost: return "DELETE FROM moz_cookies WHERE " + sqlMatching("host", keys) + ";";
        case BrowserPrivacyRecordKind::historyHost:
            return "DELETE FROM moz_historyvisits WHERE visit_type NOT IN (4,7,8,9) AND place_id IN "
                   "(SELECT id FROM moz_places WHERE " + sqlMatching("rev_host", keys) + ");";
        case BrowserPrivacyRecordKind::downloadHost:
            return "DELETE FROM moz_historyvisits WHERE visit_type=7 AND place_id IN "
                   "(SELECT id FROM moz_places WHERE " + sqlMatching("rev_host", keys) + ");";
        case BrowserPrivacyRecordKind::formField: return "DELETE FROM moz_formhistory WHERE " + sqlMatching("fieldname", keys) + ";";
        default: return std::nullopt;
    }
}

std::optional<std::string> BrowserPrivacyDeletion::chromiumDeletionStatement(BrowserPrivacyRecordKind kind,
                                                                             const std::vector<std::string>& keys) {
    if (keys.empty()) return std::nullopt;
    const std::vector<std::string> values = statementValues(BrowserPrivacyBrowser::chrome, keys);
    switch (kind) {
        case BrowserPrivacyRecordKind::cookieHost: return "DELETE FROM cookies WHERE " + sqlMatching("host_key", values) + ";";
        case BrowserPrivacyRecordKind::historyHost:
            return "DELETE FROM visits WHERE url IN (SELECT id FROM urls WHERE " + sqlMatching("url", values) + ");";
        case BrowserPrivacyRecordKind::downloadHost: return "DELETE FROM downloads WHERE " + sqlMatching(kChromeDownloadURL, values) + ";";
        case BrowserPrivacyRecordKind::savedLoginHost: return "DELETE FROM logins WHERE " + sqlMatching("signon_realm", values) + ";";
        case BrowserPrivacyRecordKind::formField: return "DELETE FROM autofill WHERE " + sqlMatching("name", values) + ";";
        case BrowserPrivacyRecordKind::searchTerm: return "DELETE FROM keyword_search_terms WHERE " + sqlMatching("term", values) + ";";
        case BrowserPrivacyRecordKind::sessionFile: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> BrowserPrivacyDeletion::safariHistoryDeletionStatement(const std::vector<std::string>& keys) {
    if (keys.empty()) return std::nullopt;
    // Only the visits: their number is what the user removed. The items follow (followUpStatement).
    return "DELETE FROM history_visits WHERE history_item IN (SELECT id FROM history_items WHERE " +
           sqlMatching("url", statementValues(BrowserPrivacyBrowser::safari, keys)) + ");";
}

std::string BrowserPrivacyDeletion::followUpStatement(BrowserPrivacyBrowser browser, BrowserPrivacyRecordKind kind, const std::vector<std::string>& keys) {
    if (keys.empty()) return {};
    const std::vector<std::string> values = statementValues(browser, keys);
    if (browser == BrowserPrivacyBrowser::safari) {
        return kind == BrowserPrivacyRecordKind::historyHost ? "DELETE FROM history_items WHERE " + sqlMatching("url", values) + ";" : "";
    }
    if (browser == BrowserPrivacyBrowser::chrome) {
        if (kind == BrowserPrivacyRecordKind::historyHost) {
            // A URL still named by a search term stays (the term is its own category).
            const std::string urls = sqlMatching("url", values);
            return "DELETE FROM urls WHERE " + urls +
                   " AND NOT EXISTS (SELECT 1 FROM visits v WHERE v.url=urls.id)"
                   " AND NOT EXISTS (SELECT 1 FROM keyword_search_terms k WHERE k.url_id=urls.id);"
                   " UPDATE urls SET visit_count=(SELECT count(*) FROM visits v WHERE v.url=urls.id) WHERE " +
                   urls + ";";
        }
        if (kind == BrowserPrivacyRecordKind::downloadHost) {
            return "DELETE FROM downloads_url_chains WHERE id NOT IN (SELECT id FROM downloads);"
                   " DELETE FROM downloads_slices WHERE download_id NOT IN (SELECT id FROM downloads);";
        }
        return {};
    }
    if (kind != BrowserPrivacyRecordKind::historyHost && kind != BrowserPrivacyRecordKind::downloadHost) return {};
    // Firefox counts every visit but embeds, downloads, framed links and reloads; a place that a
    // bookmark or keyword names (foreign_count) stays.
    const std::string hosts = sqlMatching("rev_host", values);
    return "UPDATE moz_places SET visit_count=(SELECT count(*) FROM moz_historyvisits v WHERE v.place_id=moz_places.id"
           " AND v.visit_type NOT IN (4,7,8,9)), last_visit_date=(SELECT max(v.visit_date) FROM moz_historyvisits v"
           " WHERE v.place_id=moz_places.id) WHERE " + hosts + ";"
           " DELETE FROM moz_places WHERE " + hosts +
           " AND foreign_count=0 AND NOT EXISTS (SELECT 1 FROM moz_historyvisits v WHERE v.place_id=moz_places.id);";
}

std::vector<std::vector<std::string>> BrowserPrivacyDeletion::statementChunks(BrowserPrivacyBrowser browser, BrowserPrivacyRecordKind kind,
                                                                              const std::vector<std::string>& keys) {
    // Chrome's saved logins go in one statement, however many realms: only the byte limit cuts.
    const std::size_t keyLimit = browser == BrowserPrivacyBrowser::chrome && kind == BrowserPrivacyRecordKind::savedLoginHost ? SIZE_MAX : kChunkSize;
    const std::size_t byteLimit = (kArgumentByteLimit - kFixedStatementBytes) / statementListRepetitions(browser, kind);
    std::vector<std::vector<std::string>> chunks;
    std::vector<std::string> chunk;
    std::size_t chunkKeys = 0;
    std::size_t chunkBytes = 0;
    const auto flush = [&] {
        if (!chunk.empty()) chunks.push_back(std::move(chunk));
        chunk.clear();
        chunkKeys = 0;
        chunkBytes = 0;
    };
    for (const auto& key : keys) {
        const std::vector<std::string> values = splitsRecordKeys(browser) ? recordKeyPieces(key) : std::vector<std::string>{key};
        std::size_t bytes = 0;
        for (const auto& value : values) bytes += sqlLiteralBytes(value);
        if (chunkKeys == keyLimit || (chunkKeys > 0 && chunkBytes + bytes > byteLimit)) flush();
        if (bytes <= byteLimit) {
            chunk.insert(chunk.end(), values.begin(), values.end());
            ++chunkKeys;
            chunkBytes += bytes;
            continue;
        }
        // One site with more URLs than a statement can carry: its own statements, piece by piece.
        for (const auto& value : values) {
            if (!chunk.empty() && chunkBytes + sqlLiteralBytes(value) > byteLimit) flush();
            chunk.push_back(value);
            chunkBytes += sqlLiteralBytes(value);
            chunkKeys = 1;
        }
        flush();
    }
    flush();
    return chunks;
}

int BrowserPrivacyDeletion::statementCount(std::string_view output) {
    int count = 0;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        start = end + 1;
        const auto first = line.find_first_not_of(" \t\r\v\f");
        if (first == std::string_view::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\r\v\f") - first + 1);
        if (const auto value = BrowserPrivacyQueries::decimalInteger(line)) {
            count = BrowserPrivacyQueries::addedCount(0, *value);
        }
    }
    return count;
}

std::optional<std::pair<std::string, int>> BrowserPrivacyDeletion::loginStoreWithout(
    std::string_view json, const std::vector<std::string>& hosts) {
    nlohmann::json document = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (!document.is_object() || document.empty()) return std::nullopt;
    const auto logins = document.find("logins");
    if (logins == document.end() || !logins->is_array()) return std::nullopt;
    if (!std::all_of(logins->begin(), logins->end(), [](const nlohmann::json& e) { return e.is_object(); })) {
        return std::nullopt;
    }
    nlohmann::json kept = nlohmann::json::array();
    int removed = 0;
    for (auto& entry : *logins) {
        const auto host = entry.find("hostname");
        const bool chosen = host != entry.end() && host->is_string() &&
                            std::find(hosts.begin(), hosts.end(), host->get_ref<const std::string&>()) != hosts.end();
        if (chosen) {
            ++removed;
        } else {
            kept.push_back(std::move(entry));
        }
    }
    *logins = std::move(kept);
    try {
        return std::pair{document.dump(2), removed};
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace corvane
