// Browser privacy deletion.
//
// Data flow: records -> one per id (a later duplicate replaces an earlier one) -> the records of
// a profile or data folder the reader reached through a link set aside (refused by name at the
// end) -> every other record verified before anything changes (data root, no NUL, its file
// reached from the home folder without a link and still the very file the reader anchored, the
// log, index and journal names beside a database its own and no hot journal among them, its
// browser not holding the profile)
// -> groups by (kind, file) in order of first appearance -> per file, at its group's first
// appearance:
//   - a database: every group of it in one run of SQLite's shell, in one immediate transaction
//     (BrowserDatabaseShell), as the database's owner: the shell starts in the proven folder,
//     loads our SQLite file layer (which binds every journal, log and deletion SQLite makes to
//     that folder as it makes them) and opens the file alone by its name without following a
//     link; what it holds and the names
//     beside it are checked (each file one name, the anchor's owner and file system, the very
//     file the folder names now), then it takes the database for itself and its write lock and
//     opens its log or journal, is checked again, gets the statements (chunks of 250 keys, each
//     counted), the follow-ups and the clean-up of rows the removed ones left behind, is checked
//     a last time with the folder proven again, and only then gets COMMIT, then VACUUM (where
//     the disk has room for it) and (with a write-ahead log) a checkpoint that cuts the log to
//     nothing; its time limit grows with the file and its log. Then its files are read back for
//     the texts the removal took out, and its rows searched for each one found: the outcome
//     says, per text, whether rows that stay hold it (which tables), only the schema, or neither,
//     and names a database whose files could not be read back as not checked. A
//     refusal kills it;
//     what our layer refused, or where the shell stopped, is told with the file's name.
//     The databases beside a history that keep its pages' URLs on their own (Firefox's
//     favicons.sqlite; Chrome's Favicons, Shortcuts and Top Sites) lose the rows of the pages
//     its statements removed, each in a run of its own like this one (rebuilt only where its
//     read-back finds a removed text), while the history's change waits before its COMMIT: a
//     side file that fails leaves the history whole.
//   - a folder that is not where the reader found it is a refusal that names the file: only a
//     file absent from its proven folder is gone.
//   - session files: moved aside under a private name in their proven folder, checked to be
//     the anchored file (put back otherwise), then unlinked;
//   - Firefox/Zen logins: logins.json read by descriptor in its proven folder, checked against
//     its anchor, rewritten through a temporary file there keeping its mode and owner, renamed
//     over it.
// Invariants: a database's chosen rows go together or not at all (nothing reaches the database
// file before COMMIT; a shell killed during COMMIT leaves a hot journal that the next opener
// rolls back); a refusal changes nothing; the database is never created; nothing is written
// through a link, nor to a file other than the one the reader read; freed content is zeroed
// (secure_delete), and once a removal ends no file of the database (the database, its log, its
// journal) holds what it removed; an error carries the number of items removed before it.

#include "Corvane/Privacy/BrowserPrivacyDeletion.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unordered_map>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Privacy/BrowserProfileGuard.h"
#include "Corvane/Privacy/ChromiumPrivacyReader.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/Saturating.h"
#include "Corvane/Shared/UTF8.h"
#include "Corvane/Shared/UUID.h"

namespace corvane {

namespace P = PathUtilities;

namespace {

constexpr const char* kDeletionSQLiteTool = "/usr/bin/sqlite3";
constexpr const char* kChromeDownloadURL =
    "(CASE WHEN tab_url<>'' THEN tab_url WHEN site_url<>'' THEN site_url ELSE referrer END)";
constexpr std::string_view kTableMark = "corvane-table:";
constexpr std::string_view kJournalModeMark = "corvane-journal-mode:";
constexpr std::string_view kUserVersionMark = "corvane-user-version:";
constexpr std::string_view kEncodingMark = "corvane-encoding:";
// The database's table definitions (names and SQL, hex in its encoding), its tables' columns,
// and the removed texts that rows still hold (text index, table index): what tells a removed
// text the read-back found in a row from one found only in the schema.
constexpr std::string_view kSchemaMark = "corvane-schema:";
constexpr std::string_view kColumnMark = "corvane-column:";
constexpr std::string_view kInRowsMark = "corvane-in-rows:";
constexpr const char* kChromeTopSites = "Top Sites";
constexpr const char* kChromeNetworkActionPredictor = "Network Action Predictor";
// The pages a history removal's statements match, printed (hex, in the database's encoding)
// before and after them: those gone are what the side databases still name.
constexpr std::string_view kPageBeforeMark = "corvane-page-before:";
constexpr std::string_view kPageAfterMark = "corvane-page-after:";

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

// The values keys stand for, as the database keeps them: Chrome's and Safari's keys split, a
// value read as bytes (BrowserPrivacyQueries::markedValue) taken back to those bytes. Called once
// on the keys of records: its values are never taken for keys again.
std::vector<std::string> statementValues(BrowserPrivacyBrowser browser, const std::vector<std::string>& keys) {
    std::vector<std::string> values;
    for (const auto& key : keys) {
        if (!splitsRecordKeys(browser)) {
            values.push_back(BrowserPrivacyQueries::valueBytes(key));
            continue;
        }
        for (auto& piece : recordKeyPieces(key)) values.push_back(BrowserPrivacyQueries::valueBytes(piece));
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

// Whether `column` begins with one of `prefixes` ("" for none): one lookup in a list of rows,
// never a chain of ORs, which SQLite refuses past a thousand terms.
template <class Prefixes>
std::string sqlPrefixMatching(std::string_view column, const Prefixes& prefixes) {
    std::string rows;
    for (const auto& prefix : prefixes) {
        rows += (rows.empty() ? "(" : ",(") + BrowserPrivacyDeletion::sqlLiteral(prefix) + ")";
    }
    if (rows.empty()) return {};
    return "EXISTS (SELECT 1 FROM (VALUES " + rows + ") WHERE instr(" + std::string(column) + ",column1)=1)";
}

// "scheme://host[:port]/" of a URL as written, or nothing.
std::optional<std::string> urlOrigin(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos || scheme == 0) return std::nullopt;
    std::string_view authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) return std::nullopt;
    return std::string(url.substr(0, scheme + 3)) + std::string(authority) + "/";
}

// Chrome's pages that only the search terms `keys` keep: named by one of them, visited never (or
// no more) and named by no other term. Chrome keeps a search's page for its term; once the term
// goes, nothing shows or reaches that page, which still holds the term in its URL and title.
std::string chromeTermPagesCondition(const std::vector<std::string>& keys) {
    const std::string terms = "(SELECT rowid FROM keyword_search_terms WHERE " +
                              sqlMatching("term", statementValues(BrowserPrivacyBrowser::chrome, keys)) + ")";
    return "id IN (SELECT url_id FROM keyword_search_terms WHERE rowid IN " + terms +
           ") AND NOT EXISTS (SELECT 1 FROM visits v WHERE v.url=urls.id) AND NOT EXISTS (SELECT 1 FROM "
           "keyword_search_terms k WHERE k.url_id=urls.id AND k.rowid NOT IN " + terms + ")";
}

// The page URLs `kind`'s statements on `keys` match, each printed on a line after `mark` (after
// them, with every page of their sites still there); nothing for a kind that removes no page. Chrome's search terms: the pages that go with them, printed
// only before (precedingStatement removes all of them).
std::optional<std::string> pagesQuery(BrowserPrivacyBrowser browser, BrowserPrivacyRecordKind kind,
                                      const std::vector<std::string>& keys, std::string_view mark) {
    const std::string select = "SELECT '" + std::string(mark) + "'||hex(url) FROM ";
    if (browser == BrowserPrivacyBrowser::chrome && kind == BrowserPrivacyRecordKind::searchTerm) {
        if (mark != kPageBeforeMark) return std::string();
        return select + "urls WHERE " + chromeTermPagesCondition(keys) + ";\n";
    }
    if (browser == BrowserPrivacyBrowser::chrome && kind == BrowserPrivacyRecordKind::historyHost) {
        const std::vector<std::string> values = statementValues(browser, keys);
        std::string where = sqlMatching("url", values);
        if (mark == kPageAfterMark) {
            // Every page of their sites that stays, chosen or not: a site keeps what is kept by
            // the site (its icon, its predictions) while one of its pages stays.
            std::set<std::string> origins;
            for (const auto& value : values) {
                if (auto origin = urlOrigin(value)) origins.insert(std::move(*origin));
            }
            for (const auto& origin : origins) where += " OR instr(url," + BrowserPrivacyDeletion::sqlLiteral(origin) + ")=1";
        }
        return select + "urls WHERE " + where + ";\n";
    }
    if (isGeckoBrowser(browser) &&
        (kind == BrowserPrivacyRecordKind::historyHost || kind == BrowserPrivacyRecordKind::downloadHost)) {
        return select + "moz_places WHERE " + sqlMatching("rev_host", statementValues(browser, keys)) + ";\n";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> BrowserPrivacyDeletion::hexText(std::string_view hex, std::string_view encoding) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(hex.data() + at, hex.data() + at + 2, value, 16);
        if (error != std::errc() || end != hex.data() + at + 2) return std::nullopt;
        bytes.push_back(static_cast<char>(value));
    }
    const bool little = encoding == "UTF-16le";
    if (!little && encoding != "UTF-16be") return bytes;
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string text;
    const auto unitAt = [&](std::size_t at) {
        const auto first = static_cast<unsigned char>(bytes[at]);
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        return static_cast<char32_t>(little ? first | (second << 8) : (first << 8) | second);
    };
    const auto append = [&](char32_t point) { appendUTF8(text, point); };
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        const char32_t unit = unitAt(at);
        if (unit >= 0xD800 && unit < 0xDC00 && at + 3 < bytes.size()) {
            const char32_t low = unitAt(at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                append(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                at += 2;
                continue;
            }
        }
        append(unit >= 0xD800 && unit < 0xE000 ? char32_t{0xFFFD} : unit);
    }
    return text;
}

namespace {

// Calls `each` with the rest of every line of `printed` that begins with `mark`, in order.
template <class Each>
void forEachMarkedLine(std::string_view printed, std::string_view mark, Each&& each) {
    std::size_t start = 0;
    while (start < printed.size()) {
        std::size_t end = printed.find('\n', start);
        if (end == std::string_view::npos) end = printed.size();
        const std::string_view line = printed.substr(start, end - start);
        start = end + 1;
        if (line.starts_with(mark)) each(line.substr(mark.size()));
    }
}

}  // namespace

std::set<std::string> BrowserPrivacyDeletion::markedPages(std::string_view printed, std::string_view mark, std::string_view encoding) {
    std::set<std::string> pages;
    forEachMarkedLine(printed, mark, [&](std::string_view hex) {
        if (auto page = hexText(hex, encoding); page && !page->empty()) pages.insert(std::move(*page));
    });
    return pages;
}

namespace {

// The UTF-16 code units of UTF-8 text; a byte that starts no valid sequence stands for itself.
std::u16string utf16Units(std::string_view text) {
    std::u16string units;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        char32_t point = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        bool valid = length > 0 && at + static_cast<std::size_t>(length) <= text.size();
        for (int i = 1; valid && i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        if (!valid) {
            units.push_back(lead);
            ++at;
            continue;
        }
        at += static_cast<std::size_t>(length);
        if (point >= 0x10000) {
            point -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(point));
        }
    }
    return units;
}

// Finds any of many texts in one pass: texts of four bytes or more by their first four (a bit
// table answers most positions, a map the rest), shorter ones each by memmem. A word of zeros,
// which zeroed pages are made of, is passed over at once; a text that begins with one (no
// removed key does: it holds no NUL) is looked for by memmem too, so it is still found.
class TextFinder {
public:
    explicit TextFinder(const std::vector<std::string>& texts) {
        for (std::size_t index = 0; index < texts.size(); ++index) {
            const std::string& text = texts[index];
            if (text.empty()) continue;
            longest_ = std::max(longest_, text.size());
            if (text.size() < 4 || wordAt(text.data()) == 0) {
                whole_.push_back(text);
                wholeIndex_.push_back(index);
                continue;
            }
            const std::uint32_t word = wordAt(text.data());
            starts_.set(slot(word));
            long_[word].emplace_back(text, index);
        }
    }
    bool empty() const { return longest_ == 0; }
    std::size_t longest() const { return longest_; }

    bool foundIn(std::string_view bytes) const { return search(bytes, nullptr); }
    // Adds the index of every text `bytes` holds to `found`.
    void collectIn(std::string_view bytes, std::set<std::size_t>& found) const { (void)search(bytes, &found); }

private:
    // Whether `bytes` holds any text; with `found`, looks for all of them and adds their indices.
    bool search(std::string_view bytes, std::set<std::size_t>* found) const {
        bool any = false;
        for (std::size_t each = 0; each < whole_.size(); ++each) {
            const std::string& text = whole_[each];
            if (found != nullptr && found->contains(wholeIndex_[each])) continue;
            if (::memmem(bytes.data(), bytes.size(), text.data(), text.size()) == nullptr) continue;
            if (found == nullptr) return true;
            found->insert(wholeIndex_[each]);
            any = true;
        }
        if (long_.empty() || bytes.size() < 4) return any;
        const char* data = bytes.data();
        const std::size_t last = bytes.size() - 4;
        for (std::size_t at = 0; at <= last; ++at) {
            const std::uint32_t word = wordAt(data + at);
            if (word == 0 || !starts_.test(slot(word))) continue;
            const auto starting = long_.find(word);
            if (starting == long_.end()) continue;
            for (const auto& [text, index] : starting->second) {
                if (text.size() > bytes.size() - at || std::memcmp(data + at, text.data(), text.size()) != 0) continue;
                if (found == nullptr) return true;
                found->insert(index);
                any = true;
            }
        }
        return any;
    }

    static std::uint32_t wordAt(const char* bytes) {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    }
    static std::size_t slot(std::uint32_t word) { return (word * 0x9E3779B1U) >> 16; }

    std::size_t longest_ = 0;
    std::vector<std::string> whole_;  // looked for by memmem: shorter than a word, or a word of zeros first
    std::vector<std::size_t> wholeIndex_;
    std::bitset<65536> starts_;
    std::unordered_map<std::uint32_t, std::vector<std::pair<std::string, std::size_t>>> long_;
};

Error privacyRecordRefused(BrowserPrivacyBrowser browser) {
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kRecordRefused,
                 L10n::format("Il dato selezionato non appartiene a un profilo verificato di {0}.",
                              BrowserPrivacySources::displayName(browser)));
}

Error privacyRecordChanged(BrowserPrivacyBrowser browser, const std::string& path, RemovalAnchors::Change change) {
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kRecordChanged,
                 L10n::format("{0} di {1} non è stato modificato. {2}", P::lastPathComponent(path),
                              BrowserPrivacySources::displayName(browser), L10n::tr(RemovalAnchors::text(change))));
}

// The record's folder is not where the reader found it (gone, or not a folder now), even for a
// moment: nothing can be proven absent, so it is not counted as done.
Error privacyFolderMissing(BrowserPrivacyBrowser browser, const std::string& path) {
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kRecordChanged,
                 L10n::format("{0} di {1} non è stato modificato: la cartella che lo contiene non c’è più dove era.",
                              P::lastPathComponent(path), BrowserPrivacySources::displayName(browser)));
}

// A file the shell would write beside the database (or the database itself) that is not the
// database's own: another name for it elsewhere, another owner, another file system.
Error privacySideFileRefused(BrowserPrivacyBrowser browser, const std::string& path, const std::string& file) {
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kRecordRefused,
                 L10n::format("{0} di {1} non è stato modificato: il file {2} non appartiene solo a questo profilo.",
                              P::lastPathComponent(path), BrowserPrivacySources::displayName(browser), file));
}

// Something that is not a file (a FIFO, a socket, a device) where the database or a file SQLite
// writes beside it should be: refused before anything waits on it.
Error privacyNotAFile(BrowserPrivacyBrowser browser, const std::string& path, const std::string& file) {
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kRecordRefused,
                 L10n::format("{0} di {1} non è stato modificato: {2} non è un file ordinario.",
                              P::lastPathComponent(path), BrowserPrivacySources::displayName(browser), file));
}

Error privacyLinkedFolders(BrowserPrivacyBrowser browser, const std::set<std::string>& folders) {
    std::string names;
    for (const auto& folder : folders) names += (names.empty() ? "" : ", ") + P::lastPathComponent(folder);
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kRecordRefused,
                 L10n::format("La cartella {0} di {1} è un collegamento: i dati scelti al suo interno non sono stati "
                              "rimossi.",
                              names, BrowserPrivacySources::displayName(browser)));
}

Error privacyBrowserInUse(BrowserPrivacyBrowser browser) {
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kBrowserInUse,
                 L10n::format("Chiudi {0} prima di rimuovere cookie, cronologia o dati della sessione.",
                              BrowserPrivacySources::displayName(browser)));
}

// The browser's lock on its profile could not be looked at: whether it is open is not known.
Error privacyProfileUseNotKnown(BrowserPrivacyBrowser browser) {
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kRecordRefused,
                 L10n::format("Non si è potuto sapere se {0} tiene aperto il profilo: nessun dato è stato rimosso.",
                              BrowserPrivacySources::displayName(browser)));
}

// A hot journal beside the database: the browser ended without finishing a change.
Error privacyBrowserNotClosed(BrowserPrivacyBrowser browser, const std::string& path) {
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kBrowserNotClosed,
                 L10n::format("{0} di {1} non è stato modificato: {1} non è stato chiuso correttamente. Apri e chiudi "
                              "{1} una volta, poi riprova.",
                              P::lastPathComponent(path), BrowserPrivacySources::displayName(browser)));
}

// Our file layer for the shell is missing or not the VFS the shell opened the database with: the
// shell never runs without it.
// Says why the layer is not there to use: missing, or where others could change it.
Error privacyGuardMissing(BrowserPrivacyBrowser browser, const std::string& path) {
    const BrowserDatabaseShell::GuardLayer layer = BrowserDatabaseShell::guardLayer();
    if (layer.availability == BrowserDatabaseShell::GuardAvailability::changeableByOthers) {
        return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kRecordRefused,
                     L10n::format("{0} di {1} non è stato modificato: il componente di Corvane che protegge i file del "
                                  "browser durante la modifica ({2}) può essere cambiato da altri utenti, quindi Corvane "
                                  "non lo usa.",
                                  P::lastPathComponent(path), BrowserPrivacySources::displayName(browser), layer.path));
    }
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kRecordRefused,
                 L10n::format("{0} di {1} non è stato modificato: manca il componente di Corvane che protegge i file "
                              "del browser durante la modifica.",
                              P::lastPathComponent(path), BrowserPrivacySources::displayName(browser)));
}

// Root acts on another user's database only as that user, which needs her account.
Error privacyOwnerUnknown(BrowserPrivacyBrowser browser, const std::string& path) {
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kRecordRefused,
                 L10n::format("{0} di {1} non è stato modificato: il suo proprietario non è un utente di questo sistema.",
                              P::lastPathComponent(path), BrowserPrivacySources::displayName(browser)));
}

Error privacyOtherOwner(BrowserPrivacyBrowser browser, const std::string& path) {
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kRecordRefused,
                 L10n::format("{0} di {1} non è stato modificato: appartiene a un altro utente.",
                              P::lastPathComponent(path), BrowserPrivacySources::displayName(browser)));
}

Error privacyLoginStoreUnreadable(BrowserPrivacyBrowser browser) {
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kLoginStoreUnreadable,
                 L10n::format("Il registro delle password di {0} non è leggibile.",
                              browser == BrowserPrivacyBrowser::zen ? "Zen" : "Firefox"));
}

// The shell opened no database and nothing on the way says why.
Error privacyNotOpened(BrowserPrivacyBrowser browser, const std::string& path) {
    return Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kRecordRefused,
                 L10n::format("{0} di {1} non è stato modificato: SQLite non è riuscito ad aprirlo.",
                              P::lastPathComponent(path), BrowserPrivacySources::displayName(browser)));
}

// The shell ended with an error, was killed or ran out of time. Before COMMIT reached it nothing
// reached the file; during COMMIT the change is whole or absent, as the next opener will find.
Error privacyShellStopped(BrowserPrivacyBrowser browser, const std::string& path, std::int32_t status, bool committing) {
    const std::string file = P::lastPathComponent(path);
    const std::string name = BrowserPrivacySources::displayName(browser);
    const std::string message =
        committing ? L10n::format("{0} di {1}: SQLite si è fermato mentre salvava la modifica, che è stata applicata per "
                                  "intero oppure per niente.",
                                  file, name)
                   : L10n::format("{0} di {1} non è stato modificato: SQLite si è fermato prima di salvare la modifica.",
                                  file, name);
    return Error(BrowserPrivacyDeletion::kErrorDomain, status, AppErrorText::commandFailure(message, status, L10n::language()));
}

// The disk of the database had no room: for the change (SQLite stopped before its change was
// recorded, so the database is as it was: a journal it leaves is played back by the next opener),
// or for rebuilding the file once the rows went (kNotRebuilt).
class PrivacyNoRoom : public Error {
public:
    PrivacyNoRoom(BrowserPrivacyBrowser browser, const std::string& path, BrowserPrivacyRemovalError::Room room)
        : Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kNoRoom,
                L10n::format("{0} di {1} non è stato modificato: il disco che lo contiene non ha spazio per registrare "
                             "la modifica (liberi {2}, ne servono fino a {3}).",
                             P::lastPathComponent(path), BrowserPrivacySources::displayName(browser),
                             ByteText::format(room.free), ByteText::format(room.needed))),
          room_(room) {}
    const BrowserPrivacyRemovalError::Room& room() const noexcept { return room_; }
    CORVANE_ERROR_BOILERPLATE(PrivacyNoRoom)

    // COMMIT went through, but the rebuild was not started: the disk had not the room it needs.
    static PrivacyNoRoom notRebuilt(BrowserPrivacyBrowser browser, const std::string& path,
                                    BrowserPrivacyRemovalError::Room room) {
        return PrivacyNoRoom(
            Error(BrowserPrivacyDeletion::kErrorDomain, BrowserPrivacyDeletion::kNotRebuilt,
                  L10n::format("{0} di {1}: i dati scelti sono stati rimossi, ma il file non è stato ripulito e può "
                               "conservarne tracce: il disco che lo contiene non ha spazio per ricostruirlo (liberi {2}, "
                               "ne servono {3}).",
                               P::lastPathComponent(path), BrowserPrivacySources::displayName(browser),
                               ByteText::format(room.free), ByteText::format(room.needed))),
            room);
    }

private:
    PrivacyNoRoom(const Error& error, BrowserPrivacyRemovalError::Room room) : Error(error), room_(room) {}
    BrowserPrivacyRemovalError::Room room_;
};

// COMMIT went through, but the file was not rebuilt or its log not cut to nothing: the rows are
// gone from the database, copies of them may still lie in its files.
Error privacyNotScrubbed(BrowserPrivacyBrowser browser, const std::string& path, std::int32_t status) {
    const std::string message = L10n::format(
        "{0} di {1}: i dati scelti sono stati rimossi, ma SQLite si è fermato prima di ripulire il file, che può "
        "conservarne tracce.",
        P::lastPathComponent(path), BrowserPrivacySources::displayName(browser));
    return Error(BrowserPrivacyDeletion::kErrorDomain, status, AppErrorText::commandFailure(message, status, L10n::language()));
}

Error privacyStatementFailed(BrowserPrivacyBrowser browser, std::int32_t status) {
    const std::string message =
        L10n::format("{0} non ha accettato la modifica.", BrowserPrivacySources::displayName(browser));
    return Error(BrowserPrivacyDeletion::kErrorDomain, status,
                 AppErrorText::commandFailure(message, status, L10n::language()));
}

// Whether `mark` stands alone on a line of `printed`.
bool printedLine(std::string_view printed, std::string_view mark) {
    for (std::size_t at = printed.find(mark); at != std::string_view::npos; at = printed.find(mark, at + 1)) {
        const bool starts = at == 0 || printed[at - 1] == '\n';
        const bool ends = at + mark.size() == printed.size() || printed[at + mark.size()] == '\n';
        if (starts && ends) return true;
    }
    return false;
}

// The tables a shell listed before its ready line.
std::set<std::string> listedTables(std::string_view printed) {
    std::set<std::string> tables;
    forEachMarkedLine(printed, kTableMark, [&](std::string_view table) { tables.emplace(table); });
    return tables;
}

// The value of the last line `printed` begins with `mark`; empty when there is none.
std::string markedValue(std::string_view printed, std::string_view mark) {
    std::string value;
    forEachMarkedLine(printed, mark, [&](std::string_view rest) { value = rest; });
    return value;
}

// A name that can stand quoted in a script as it is: UTF-8 without control bytes.
bool plainName(const std::string& name) {
    return !name.empty() && isValidUTF8(name) &&
           std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string quotedName(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

// The tables whose rows a read-back searches, with their columns, as the shell listed them;
// `skipped`: a table (or column) whose name cannot stand in a script, so its rows go unsearched.
struct SearchableTables {
    std::vector<std::pair<std::string, std::vector<std::string>>> tables;
    bool skipped = false;
};

SearchableTables searchableTables(std::string_view printed, std::string_view encoding) {
    SearchableTables searchable;
    std::map<std::string, std::size_t> index;
    std::set<std::string> unsearchable;
    forEachMarkedLine(printed, kColumnMark, [&](std::string_view pair) {
        const std::size_t colon = pair.find(':');
        const auto table = BrowserPrivacyDeletion::hexText(pair.substr(0, std::min(colon, pair.size())), encoding);
        const auto column = colon == std::string_view::npos
                                ? std::nullopt
                                : BrowserPrivacyDeletion::hexText(pair.substr(colon + 1), encoding);
        if (!table || !column || !plainName(*table) || !plainName(*column)) {
            searchable.skipped = true;
            if (table) unsearchable.insert(*table);
            return;
        }
        const auto [found, inserted] = index.try_emplace(*table, searchable.tables.size());
        if (inserted) searchable.tables.push_back({*table, {}});
        searchable.tables[found->second].second.push_back(*column);
    });
    std::erase_if(searchable.tables, [&](const auto& table) { return unsearchable.contains(table.first); });
    return searchable;
}

// Statements printing kInRowsMark<text>:<table> for each of `texts` (index, text) that a row of
// a table holds, compared as the bytes the database stores text in, as the read-back found it.
std::string rowsQuery(const SearchableTables& searchable, const std::vector<std::pair<std::size_t, std::string>>& texts) {
    if (texts.empty()) return {};
    std::string values;
    for (const auto& [index, text] : texts) {
        values += (values.empty() ? "(" : ",(") + std::to_string(index) + ",CAST(" +
                  BrowserPrivacyDeletion::sqlLiteral(text) + " AS BLOB))";
    }
    std::string sql;
    for (std::size_t table = 0; table < searchable.tables.size(); ++table) {
        std::string condition;
        for (const std::string& column : searchable.tables[table].second) {
            condition += (condition.empty() ? "" : " OR ") + std::string("instr(CAST(r.") + quotedName(column) +
                         " AS BLOB),f.b)>0";
        }
        sql += "WITH f(i,b) AS (VALUES" + values + ") SELECT DISTINCT '" + std::string(kInRowsMark) + "'||f.i||':" +
               std::to_string(table) + "' FROM f, main." + quotedName(searchable.tables[table].first) + " AS r WHERE " +
               condition + ";\n";
    }
    return sql;
}

// The tables (by index) whose rows hold each text (by index), as rowsQuery printed them.
std::map<std::size_t, std::set<std::size_t>> rowsHolding(std::string_view printed) {
    std::map<std::size_t, std::set<std::size_t>> holding;
    forEachMarkedLine(printed, kInRowsMark, [&](std::string_view pair) {
        const std::size_t colon = pair.find(':');
        if (colon == std::string_view::npos) return;
        const auto text = BrowserPrivacyQueries::decimalInteger(pair.substr(0, colon));
        const auto table = BrowserPrivacyQueries::decimalInteger(pair.substr(colon + 1));
        if (!text || !table || *text < 0 || *table < 0) return;
        holding[static_cast<std::size_t>(*text)].insert(static_cast<std::size_t>(*table));
    });
    return holding;
}

struct DeletionGroup {
    BrowserPrivacyBrowser browser = BrowserPrivacyBrowser::safari;
    BrowserPrivacyRecordKind kind = BrowserPrivacyRecordKind::cookieHost;
    std::string path;      // standardised
    std::string dataRoot;  // the browser root holding it
    std::vector<const BrowserPrivacyRecord*> records;

    // A database changed by statements (the session files and Firefox's logins.json are not).
    bool isDatabase() const {
        if (kind == BrowserPrivacyRecordKind::sessionFile) return false;
        return !(kind == BrowserPrivacyRecordKind::savedLoginHost && isGeckoBrowser(browser));
    }
};

// The file of a record proven again: its folder reached from the home folder without a link and
// still the anchored folder, the file in it looked at without following it.
struct ProvenFile {
    fsx::FD folder;
    fsx::Stat item;
};

// What the read-back of a database's files found: the forms of the removed texts some file holds
// (by index), or why they could not be read.
struct FilesReadBack {
    std::set<std::size_t> found;
    BrowserReadBackGap gap = BrowserReadBackGap::none;
    std::string gapFile;
    bool logKept = false;  // the log or journal the commit used was not cut to nothing
};

// How a run that went past COMMIT left the file when it did not rebuild it and cut its log:
// the rows are gone from the database, copies of them may still lie in its files.
struct Unscrubbed {
    std::optional<std::int32_t> status;                       // the shell stopped with it
    std::optional<BrowserPrivacyRemovalError::Room> noRoom;  // the rebuild was not started for lack of room
    // What the files were left holding, once read back after the commit (and the rebuild):
    // each removed text found and where, or why they could not be read back.
    std::optional<BrowserDatabaseScrub> scrub;
    std::vector<BrowserTraceFinding> found;
    BrowserReadBackGap gap = BrowserReadBackGap::none;
    std::string gapFile;

    // Throws what holds: the lack of room first, which the user can mend (a stop after it, in
    // the log's cut, leaves no other trace than the file's own).
    void raise(const DeletionGroup& group) const {
        if (noRoom) throw PrivacyNoRoom::notRebuilt(group.browser, group.path, *noRoom);
        if (status) throw privacyNotScrubbed(group.browser, group.path, *status);
    }
};

class PrivacyRemovalRun {
public:
    explicit PrivacyRemovalRun(const BrowserPrivacyEnvironment& environment) : environment_(environment) {}

    int run(const std::vector<BrowserPrivacyRecord>& records) {
        const auto unique = uniqueRecords(records);
        try {
            std::vector<DeletionGroup> groups = verifiedGroups(unique);
            // A profile (or data folder) the reader reached through a link is left alone; the
            // other profiles' records still go, and the refusal names it at the end.
            std::map<BrowserPrivacyBrowser, std::set<std::string>> linked;
            for (DeletionGroup& group : groups) {
                std::erase_if(group.records, [&](const BrowserPrivacyRecord* record) {
                    const auto folder = folderReadThroughLink(*record);
                    if (folder) linked[group.browser].insert(*folder);
                    return folder.has_value();
                });
            }
            std::erase_if(groups, [](const DeletionGroup& group) { return group.records.empty(); });
            for (const DeletionGroup& group : groups) {
                bool sidesChecked = !group.isDatabase();  // one file: its names once
                // A proof depends on the record's file and anchor only: the records of one file
                // (thousands of a database's hosts) are proven once, not once each.
                const BrowserPrivacyRecord* lastProven = nullptr;
                for (const auto* record : group.records) {
                    if (lastProven != nullptr && record->sourcePath == lastProven->sourcePath &&
                        record->anchor == lastProven->anchor) {
                        continue;
                    }
                    lastProven = record;
                    const auto proven = prove(group.browser, *record);
                    if (proven && !sidesChecked) {
                        checkSideFiles(group, proven->folder.get(), *record->anchor, true);
                        // The databases beside it that its removal changes too: refused here,
                        // before anything changes, as it is.
                        for (const auto& name : sideDatabaseNames(group)) {
                            if (const auto item = sideItem(group, *proven, name)) {
                                const BrowserPrivacyRecord side = sideRecord(group, *proven, name, *item);
                                const DeletionGroup sideGroup{group.browser, group.kind, side.sourcePath, group.dataRoot,
                                                              {&side}};
                                checkSideFiles(sideGroup, proven->folder.get(), *side.anchor, true);
                            }
                        }
                    }
                    sidesChecked = sidesChecked || proven.has_value();
                }
                checkProfile(group);
            }
            std::set<std::string> changedDatabases;
            for (const DeletionGroup& group : groups) {
                if (!group.isDatabase()) {
                    remove(group);
                } else if (changedDatabases.insert(group.path).second) {
                    changeDatabase(groups, group);
                }
            }
            if (!linked.empty()) throw privacyLinkedFolders(linked.begin()->first, linked.begin()->second);
        } catch (const BrowserPrivacyRemovalError&) {
            throw;
        } catch (const PrivacyNoRoom& error) {
            throw BrowserPrivacyRemovalError(error, removed_, error.room());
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
            // A NUL would cut a key short, and no file name holds one.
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

    // The record's file as the removal will reach it, proven to be the one the reader read;
    // nothing when it is gone. Throws the refusal (a link on the way or in its place, something
    // that is no regular file) or the change (another folder or file, another owner).
    std::optional<ProvenFile> prove(BrowserPrivacyBrowser browser, const BrowserPrivacyRecord& record) const {
        const std::string path = P::standardizedPath(record.sourcePath);
        const std::string name = P::lastPathComponent(path);
        if (!record.anchor || record.anchor->name != name) {
            throw privacyRecordChanged(browser, path, RemovalAnchors::Change::notScanned);
        }
        const RemovalAnchor& anchor = *record.anchor;
        ProvenFile proven;
        try {
            proven.folder = BrowserProfileGuard::openParentFolder(environment_, path);
        } catch (const fsx::SystemError& error) {
            // Gone is proven only in the proven folder: a folder missing may be back in a moment.
            if (error.errnoValue() == ENOENT || error.errnoValue() == ENOTDIR) throw privacyFolderMissing(browser, path);
            // A link the reader did not meet (its folder was reached as spelled) is a change.
            if (error.errnoValue() == ELOOP && anchor.folder == P::deletingLastPathComponent(path)) {
                throw privacyRecordChanged(browser, path, RemovalAnchors::Change::folderLinked);
            }
            throw privacyRecordRefused(browser);
        }
        if (!RemovalAnchors::isFolder(anchor, fsx::statDescriptor(proven.folder.get()),
                                      RemovalAnchors::birthTime(proven.folder.get(), ""))) {
            throw privacyRecordChanged(browser, path, RemovalAnchors::Change::folderReplaced);
        }
        try {
            proven.item = fsx::statAt(proven.folder.get(), name);
        } catch (const fsx::SystemError& error) {
            if (error.errnoValue() == ENOENT) return std::nullopt;
            throw privacyRecordRefused(browser);
        }
        if (const auto change = RemovalAnchors::itemChange(anchor, proven.item,
                                                           RemovalAnchors::birthTime(proven.folder.get(), name))) {
            throw privacyRecordChanged(browser, path, *change);
        }
        if (!proven.item.isRegular()) throw privacyRecordRefused(browser);
        return proven;
    }

    // The folder on the record's way that is a link the reader went through (its anchor lies
    // elsewhere than the path says); nothing for a record reached without one.
    std::optional<std::string> folderReadThroughLink(const BrowserPrivacyRecord& record) const {
        const std::string path = P::standardizedPath(record.sourcePath);
        if (!record.anchor || record.anchor->folder == P::deletingLastPathComponent(path)) return std::nullopt;
        return BrowserProfileGuard::linkedFolderOnTheWay(environment_, path);
    }

    static constexpr std::array<const char*, 3> kSideSuffixes{"-wal", "-shm", "-journal"};

    // A file the shell holds open, or would open beside the database, is the database's own
    // only as a regular file with one name, in the proven folder, on its file system and of its
    // owner. A hard link there would have SQLite write its log into a file elsewhere.
    static bool ownSideFile(const RemovalAnchor& anchor, std::uint64_t device, std::uint32_t owner, std::uint64_t links,
                            bool regular) {
        return regular && links == 1 && device == anchor.device && owner == anchor.owner;
    }

    // A rollback journal SQLite would play back on opening (it exists, and its first byte is not
    // zero). Playing it back writes its pages into the database and deletes the file it names as
    // its super-journal, wherever that is: the browser, not this removal, must finish it.
    static bool hotJournal(int folder, const std::string& name) {
        fsx::FD journal;
        try {
            journal = fsx::openRegularAt(folder, name, O_RDONLY);
        } catch (const fsx::SystemError& error) {
            return error.errnoValue() != ENOENT;
        }
        char first = 0;
        ssize_t n = 0;
        while ((n = ::pread(journal.get(), &first, 1, 0)) < 0 && errno == EINTR) {
        }
        return n != 0 && first != 0;  // unreadable counts as hot
    }

    // The log, index and journal names beside the database, looked at without following them
    // (absent is the usual answer: no exception for it). `beforeOpening`: the database has not
    // been read yet, so a hot journal beside it is refused too.
    static void checkSideFiles(const DeletionGroup& group, int folder, const RemovalAnchor& anchor,
                               bool beforeOpening = false) {
        for (const char* suffix : kSideSuffixes) {
            const std::string name = anchor.name + suffix;
            struct stat side {};
            if (::fstatat(folder, name.c_str(), &side, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                throw privacySideFileRefused(group.browser, group.path, name);
            }
            if (!S_ISREG(side.st_mode)) throw privacyNotAFile(group.browser, group.path, name);
            if (!ownSideFile(anchor, static_cast<std::uint64_t>(side.st_dev), static_cast<std::uint32_t>(side.st_uid),
                             static_cast<std::uint64_t>(side.st_nlink), true)) {
                throw privacySideFileRefused(group.browser, group.path, name);
            }
            if (beforeOpening && std::string_view(suffix) == "-journal" && side.st_size > 0 && hotJournal(folder, name)) {
                throw privacyBrowserNotClosed(group.browser, group.path);
            }
        }
    }

    void checkProfile(const DeletionGroup& group) const {
        switch (BrowserProfileGuard::profileUse(environment_, group.browser, group.dataRoot, group.path)) {
            case BrowserProfileGuard::ProfileUse::free: return;
            case BrowserProfileGuard::ProfileUse::inUse: throw privacyBrowserInUse(group.browser);
            // A lock that could not be looked at: nothing is changed on a guess.
            case BrowserProfileGuard::ProfileUse::notKnown: throw privacyProfileUseNotKnown(group.browser);
        }
    }

    void remove(const DeletionGroup& group) {
        if (group.kind == BrowserPrivacyRecordKind::sessionFile) {
            removeFiles(group);
            return;
        }
        std::vector<std::string> hosts;
        for (const auto* record : group.records) hosts.push_back(record->key);
        rewriteLoginStore(group, hosts);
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

    // The statements of every group of `first`'s database, given its tables; their number.
    // `markPages`: the pages the statements match are printed before them and, once every
    // statement ran, those still there (pagesQuery). One place can be named by two groups (a
    // Firefox page visited and downloaded from): the group that runs first leaves it for the
    // other, so only the end says which pages stay.
    std::string databaseStatements(const std::vector<DeletionGroup>& groups, const DeletionGroup& first,
                                   const std::set<std::string>& tables, std::size_t& counted,
                                   bool markPages = false) const {
        std::string sql;
        std::string after;
        std::string followUps;
        std::set<BrowserPrivacyRecordKind> kinds;
        for (const DeletionGroup& group : groups) {
            if (group.path != first.path || !group.isDatabase()) continue;
            std::vector<std::string> keys;
            for (const auto* record : group.records) keys.push_back(record->key);
            for (const auto& chunk : BrowserPrivacyDeletion::statementChunks(group.browser, group.kind, keys)) {
                const auto main = statement(group, chunk);
                if (!main) continue;
                const auto before = markPages ? pagesQuery(group.browser, group.kind, chunk, kPageBeforeMark) : std::nullopt;
                if (before) sql += *before;
                sql += BrowserPrivacyDeletion::precedingStatement(group.browser, group.kind, chunk, tables);
                sql += *main + "\nSELECT changes();\n";
                const std::string followUp = BrowserPrivacyDeletion::followUpStatement(group.browser, group.kind, chunk, &tables);
                sql += followUp + "\n";
                followUps += followUp + "\n";
                if (before) after += *pagesQuery(group.browser, group.kind, chunk, kPageAfterMark);
                ++counted;
                kinds.insert(group.kind);
            }
        }
        // A row one group's follow-up kept for what another group names (a Chrome page named by
        // a search term) is free once that group ran: the follow-ups, which only take what
        // nothing names any more, run again when more than one kind went.
        if (kinds.size() > 1) sql += followUps;
        for (const auto kind : kinds) sql += BrowserPrivacyDeletion::cleanupStatement(first.browser, kind, tables);
        return sql + after;
    }

    static bool isSideName(const RemovalAnchor& anchor, const std::string& name) {
        for (const char* suffix : kSideSuffixes) {
            if (name == anchor.name + suffix) return true;
        }
        return false;
    }

    // Checks what the shell `shell` holds open against what the proven folder names now: the
    // anchored file, and every file named after the database or lying in the folder, must be
    // the file its name there gives (same file system and inode), a regular file with that one
    // name and the anchor's owner. A log or journal opened through a name swapped since, through
    // a second name, or elsewhere (a folder on the way replaced by a link) is refused.
    // `heldSide`: the side file the shell must hold by now (its journal or log), or none.
    static void checkShellFiles(const DeletionGroup& group, pid_t shell, int folder, const RemovalAnchor& anchor,
                                const char* heldSide = nullptr) {
        const std::string folderPath = fsx::descriptorPath(folder).value_or(anchor.folder);
        const auto changed = [&] { return privacyRecordChanged(group.browser, group.path, RemovalAnchors::Change::itemReplaced); };
        bool anchored = false;
        bool sideHeld = heldSide == nullptr;
        for (const auto& file : BrowserDatabaseShell::openFiles(shell)) {
            if (!file.regular) continue;
            const bool isAnchor = file.device == anchor.device && file.inode == anchor.inode;
            const std::string name = P::lastPathComponent(file.path);
            const bool inFolder = P::deletingLastPathComponent(file.path) == folderPath;
            if (!isAnchor && !name.starts_with(anchor.name) && !inFolder) continue;  // e.g. its unlinked temporary files
            if (!isAnchor && (name == anchor.name || !isSideName(anchor, name))) {
                if (name == anchor.name) throw changed();
                throw privacySideFileRefused(group.browser, group.path, name);
            }
            const std::string named = isAnchor ? anchor.name : name;
            const auto refused = [&] {
                return isAnchor ? changed() : privacySideFileRefused(group.browser, group.path, named);
            };
            if (isAnchor && file.owner != anchor.owner) throw changed();
            if (file.links != 1) throw privacySideFileRefused(group.browser, group.path, named);
            if (file.deleted || !inFolder || !ownSideFile(anchor, file.device, file.owner, file.links, file.regular)) {
                throw refused();
            }
            struct stat now {};
            if (::fstatat(folder, named.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
                static_cast<std::uint64_t>(now.st_dev) != file.device || static_cast<std::uint64_t>(now.st_ino) != file.inode) {
                throw refused();
            }
            anchored = anchored || isAnchor;
            sideHeld = sideHeld || (heldSide != nullptr && named == anchor.name + heldSide);
        }
        if (!anchored) throw changed();
        if (!sideHeld) throw privacySideFileRefused(group.browser, group.path, anchor.name + (heldSide ? heldSide : ""));
    }

    // Throws what our file layer refused of the database or a file beside it, as it said on the
    // shell's standard error; nothing when it refused none of them.
    static void throwLayerRefusal(const DeletionGroup& group, const RemovalAnchor& anchor, std::string_view errors) {
        using Refusal = BrowserDatabaseShell::Refusal;
        std::vector<std::string> names{anchor.name};
        for (const char* suffix : kSideSuffixes) names.push_back(anchor.name + suffix);
        for (const std::string& name : names) {
            const auto refusal = BrowserDatabaseShell::guardRefusal(errors, name);
            if (!refusal) continue;
            switch (*refusal) {
                case Refusal::notAFile: throw privacyNotAFile(group.browser, group.path, name);
                case Refusal::hotJournal: throw privacyBrowserNotClosed(group.browser, group.path);
                case Refusal::replaced:
                    if (name == anchor.name) {
                        throw privacyRecordChanged(group.browser, group.path, RemovalAnchors::Change::itemReplaced);
                    }
                    throw privacySideFileRefused(group.browser, group.path, name);
                case Refusal::secondName:
                case Refusal::otherOwner:
                case Refusal::otherDevice:
                case Refusal::unexpected: throw privacySideFileRefused(group.browser, group.path, name);
            }
        }
    }

    static bool holdsFile(pid_t shell, const RemovalAnchor& anchor) {
        for (const auto& file : BrowserDatabaseShell::openFiles(shell)) {
            if (file.device == anchor.device && file.inode == anchor.inode) return true;
        }
        return false;
    }

    void changeDatabase(const std::vector<DeletionGroup>& groups, const DeletionGroup& group) {
        const BrowserPrivacyRecord& record = *group.records.front();
        // One file, one anchor: records of it read at another time are not the same reading.
        for (const DeletionGroup& other : groups) {
            if (other.path != group.path || !other.isDatabase()) continue;
            for (const auto* each : other.records) {
                if (each->anchor != record.anchor) {
                    throw privacyRecordChanged(group.browser, group.path, RemovalAnchors::Change::itemReplaced);
                }
            }
        }
        auto proven = prove(group.browser, record);
        if (!proven) return;  // gone: nothing of it left to remove
        checkProfile(group);
        std::size_t counted = 0;
        Unscrubbed unscrubbed;
        const std::size_t statementBound = statementCountUpperBound(groups, group);
        // The databases beside a history that name its pages on their own go first, each in its
        // own run, while the history's statements wait uncommitted (sideDatabasesBeforeCommit).
        ShellOptions options;
        std::vector<std::pair<std::string, fsx::Stat>> sides;
        for (const auto& name : sideDatabaseNames(groups, group)) {
            if (auto item = sideItem(group, *proven, name)) {
                options.extraSeconds += BrowserPrivacyDeletion::shellTimeLimit(statementBound, item->size);
                sides.emplace_back(name, *item);
            }
        }
        if (!sides.empty()) {
            options.beforeCommit = [&](std::string_view printed, std::string_view encoding) {
                sideDatabasesBeforeCommit(groups, group, *proven, sides, printed, encoding, statementBound);
            };
        }
        const CommandResult result = runShell(group, record, *proven, [&](const std::set<std::string>& tables) {
            return databaseStatements(groups, group, tables, counted, !sides.empty());
        }, statementBound, databaseTexts(groups, group), unscrubbed, options);
        removed_ = BrowserPrivacyQueries::addedCount(removed_, BrowserPrivacyDeletion::statementCount(result.output));
        noteScrub(group, unscrubbed);
        unscrubbed.raise(group);
    }

    // The texts the statements of every group of `first`'s database take out of it.
    static std::vector<std::string> databaseTexts(const std::vector<DeletionGroup>& groups, const DeletionGroup& first) {
        std::vector<std::string> texts;
        for (const DeletionGroup& group : groups) {
            if (group.path != first.path || !group.isDatabase()) continue;
            std::vector<std::string> keys;
            for (const auto* record : group.records) keys.push_back(record->key);
            for (auto& text : BrowserPrivacyDeletion::removedTexts(group.browser, group.kind, keys)) {
                texts.push_back(std::move(text));
            }
        }
        return texts;
    }

    void noteScrub(const DeletionGroup& group, const Unscrubbed& unscrubbed) {
        if (unscrubbed.scrub) {
            scrubbings_.push_back(BrowserDatabaseScrubbing{group.path, *unscrubbed.scrub, unscrubbed.found,
                                                           unscrubbed.gap, unscrubbed.gapFile});
        }
    }

public:
    const std::vector<BrowserDatabaseScrubbing>& scrubbings() const { return scrubbings_; }

private:
    // The account the shell runs as: the database owner's where the process is root and she is
    // not (what she plants then reaches only what she could change herself); the process's own
    // where it owns the database. A database of another user that the process cannot act as
    // is refused.
    std::optional<BrowserDatabaseShellUser> shellUser(const DeletionGroup& group, const RemovalAnchor& anchor) const {
        const uid_t process = ::geteuid();
        if (anchor.owner == process) return std::nullopt;
        if (process != 0) throw privacyOtherOwner(group.browser, group.path);
        auto user = BrowserDatabaseShell::user(anchor.owner);
        if (!user) throw privacyOwnerUnknown(group.browser, group.path);
        return user;
    }

    // One run of the shell on the anchored database `record` names in its proven folder, in
    // parts, each ended by a ready line at which what the shell holds is checked (a refusal
    // kills it: BrowserDatabaseShell):
    //   1. our file layer loaded (BrowserDatabaseShell::guard: SQLite's own opening of a journal
    //      or log, and its deletions, bound to the proven folder as SQLite makes them; a hot
    //      journal or a super-journal refused; every connection trusting no schema and running
    //      no trigger of the file, so that none copies a removed row elsewhere in it), then the
    //      database file opened alone through it and "PRAGMA trusted_schema=OFF" (a view or
    //      trigger of the file calls no function with side effects; ".filectrl" reads nothing);
    //      a hot journal is refused;
    //   2. the database taken for itself (exclusive locking: no shared-memory index; nothing
    //      written to the file before COMMIT: no cache spill) in an immediate transaction; a
    //      write-ahead log is held from here, read but not written;
    //   3. a rollback journal is opened, by rewriting the header field user_version with its own
    //      value: what it receives is the database's first page, never a chosen row; the journal
    //      is truncated, not deleted by name, at the end;
    //   4. the statements (given the database's tables), written through the log or journal the
    //      shell holds; the last check: every file it holds is what the proven folder names now;
    //   5. COMMIT; then, still under the exclusive lock, VACUUM (the file rebuilt from the rows
    //      it keeps: the copies of removed rows that the browser's own writes left in unused
    //      space go too, and so do those SQLite's moving of cells between pages left in a live
    //      page's unused middle, which secure_delete does not zero) and then, for a write-ahead log, a checkpoint that cuts the log to
    //      nothing: no frame of what went, written by the browser or by an earlier removal, stays
    //      in it. Without room on its disk for the rebuild (rebuildRoom) the file is not
    //      rebuilt: COMMIT and the cut only, and the outcome says so (kNotRebuilt, with the room).
    //      A rollback journal is cut to nothing by each commit. The log file is kept at the
    //      close, not deleted by name. A run that stops past COMMIT has removed the rows but
    //      says the file may keep traces of them;
    //   6. the files of the database read back, by this process in the proven folder, for the
    //      texts the statements took out (in the database's encoding); a file that cannot be
    //      read whole leaves the database not checked, with why;
    //   7. the rows searched, by the shell, for each text found: the outcome places each one in
    //      the tables whose rows hold it, in the schema alone (the table definitions, listed in
    //      part 1), or in neither (BrowserTraceFinding, BrowserDatabaseScrub).
    // What the layer refuses it names on standard error; a refusal or failure is told by the
    // file it concerns. The result's output is what the shell printed up to the last ready line
    // (the counts). Throws the refusals and a failed run's error.
    // `options`: for a side database, the rebuild only where the read-back after the commit and
    // the log's cut finds a removed text; for a history with side databases, what runs just
    // before its last check and COMMIT, and the time it takes.
    struct ShellOptions {
        bool rebuildOnlyWhenHolding = false;
        // Given what the shell printed (the statements' page lines among it) and the database's
        // encoding; a throw kills the shell before COMMIT, so the database stays as it was.
        std::function<void(std::string_view printed, std::string_view encoding)> beforeCommit;
        double extraSeconds = 0;
    };

    CommandResult runShell(const DeletionGroup& group, const BrowserPrivacyRecord& record, const ProvenFile& proven,
                           const std::function<std::string(const std::set<std::string>&)>& statements,
                           std::size_t statementBound, const std::vector<std::string>& texts,
                           Unscrubbed& unscrubbed, const ShellOptions& options) const {
        const RemovalAnchor& anchor = *record.anchor;
        const int folder = proven.folder.get();
        checkSideFiles(group, folder, anchor, true);
        // No change is started where even a small one has no room to be recorded.
        if (const auto room = roomFor(folder, anchor);
            room && room->free < std::min(room->needed, BrowserPrivacyDeletion::kMinimumRoom)) {
            throw PrivacyNoRoom(group.browser, group.path, *room);
        }
        const std::string ready = std::string(BrowserDatabaseShell::kReadyMark) + "-" + UUID::random().string();
        const std::string readyLine = "SELECT '" + ready + "';\n";
        const std::string committedMark = ready + "-committed";
        BrowserDatabaseShellRun run;
        run.executable = ToolPaths::resolve(kDeletionSQLiteTool);
        run.folder = folder;
        run.name = anchor.name;
        const std::optional<std::string> guard = BrowserDatabaseShell::guard();
        if (!guard) throw privacyGuardMissing(group.browser, group.path);
        // No database at the start: our file layer is loaded first and is the default VFS when
        // the database is opened.
        run.arguments = {"-init", "/dev/null", "-bail", "-batch"};
        run.opening = ".load " + BrowserDatabaseShell::dotArgument(*guard) + " " +
                      std::string(BrowserDatabaseShell::kGuardEntry) + "\n.open --nofollow " +
                      BrowserDatabaseShell::dotArgument(BrowserPrivacyQueries::sqliteFileURI(anchor.name, "mode=rw")) +
                      "\nPRAGMA trusted_schema=OFF;\n.vfsinfo\n.filectrl has_moved\n.filectrl persist_wal 1\n.print " +
                      ready + "\n";
        // A side database's run has one part more: its read-back, which asks for the rebuild only
        // where a removed text survived the commit and the log's cut.
        // Then the read-back, and the search of the rows for what it found: two parts more.
        run.readyLines = kParts + 2;
        // The table definitions and the columns of the tables whose rows a read-back may search
        // (virtual ones keep their rows in tables of their own; SQLite's own hold only names).
        const std::string schemaQuery =
            "SELECT '" + std::string(kSchemaMark) + "'||hex(name) FROM sqlite_master UNION ALL SELECT '" +
            std::string(kSchemaMark) + "'||hex(tbl_name) FROM sqlite_master UNION ALL SELECT '" +
            std::string(kSchemaMark) + "'||hex(sql) FROM sqlite_master WHERE sql IS NOT NULL;\nSELECT '" +
            std::string(kColumnMark) +
            "'||hex(m.name)||':'||hex(p.name) FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type='table' "
            "AND m.name NOT LIKE 'sqlite!_%' ESCAPE '!' AND coalesce(m.sql,'') NOT LIKE 'CREATE VIRTUAL%';\n";
        run.user = shellUser(group, anchor);
        run.readyMark = ready;
        int answered = 0;
        bool writeAheadLog = false;
        std::string counted;
        std::vector<std::string> encoded;  // the texts as the database stores them
        std::vector<std::size_t> encodedText;  // the index in `texts` of each
        std::string encoding;
        bool rebuilding = false;
        std::optional<FilesReadBack> readBack;  // the last read-back of the files
        bool readBackFinal = false;             // nothing changes the files after it
        SearchableTables searchable;
        // Still where the reader found it: a folder moved away or swapped since is refused.
        const auto stillThere = [&] {
            if (!prove(group.browser, record)) {
                throw privacyRecordChanged(group.browser, group.path, RemovalAnchors::Change::itemReplaced);
            }
        };
        run.opened = [&](pid_t shell, std::string_view printed, std::string_view errors) -> std::string {
            switch (++answered) {
                case 1:
                    if (!BrowserDatabaseShell::guardNamed(printed)) throw privacyGuardMissing(group.browser, group.path);
                    if (!holdsFile(shell, anchor)) {
                        // The database did not open (the shell goes on without it): a file
                        // swapped says so, and so does what the layer refused.
                        stillThere();
                        throwLayerRefusal(group, anchor, errors);
                        throw privacyNotOpened(group.browser, group.path);
                    }
                    checkShellFiles(group, shell, folder, anchor);
                    checkSideFiles(group, folder, anchor, true);
                    // A log cut to nothing whenever it is checkpointed, the close's own included.
                    return "PRAGMA locking_mode=EXCLUSIVE;\nPRAGMA secure_delete=ON;\nPRAGMA cache_spill=OFF;\n"
                           "PRAGMA journal_size_limit=0;\n"
                           "BEGIN IMMEDIATE;\nSELECT '" + std::string(kTableMark) +
                           "'||name FROM sqlite_master WHERE type='table';\nSELECT '" + std::string(kJournalModeMark) +
                           "'||journal_mode FROM pragma_journal_mode;\nSELECT '" + std::string(kUserVersionMark) +
                           "'||user_version FROM pragma_user_version;\nSELECT '" + std::string(kEncodingMark) +
                           "'||encoding FROM pragma_encoding;\n" + schemaQuery + readyLine;
                case 2: {
                    writeAheadLog = markedValue(printed, kJournalModeMark) == "wal";
                    checkShellFiles(group, shell, folder, anchor, writeAheadLog ? "-wal" : nullptr);
                    checkSideFiles(group, folder, anchor);
                    stillThere();
                    if (writeAheadLog) return readyLine;
                    const auto version = BrowserPrivacyQueries::decimalInteger(markedValue(printed, kUserVersionMark));
                    if (!version || *version < INT32_MIN || *version > INT32_MAX) {
                        throw privacyStatementFailed(group.browser, 1);
                    }
                    return "PRAGMA journal_mode=TRUNCATE;\nPRAGMA user_version=" + std::to_string(*version) + ";\n" +
                           readyLine;
                }
                case 3:
                    checkShellFiles(group, shell, folder, anchor, writeAheadLog ? "-wal" : "-journal");
                    checkSideFiles(group, folder, anchor);
                    stillThere();
                    return statements(listedTables(printed)) + readyLine;
                case kCommitPart: {
                    // The counts: what the statements printed, between the last two ready lines.
                    const std::size_t last = std::min(printed.rfind("\n" + ready + "\n"), printed.size());
                    const std::size_t before = last == 0 ? std::string_view::npos : printed.rfind("\n" + ready + "\n", last - 1);
                    const std::size_t start = before == std::string_view::npos ? 0 : before + ready.size() + 2;
                    if (options.beforeCommit) {
                        options.beforeCommit(printed.substr(start, last - start), markedValue(printed, kEncodingMark));
                    }
                    checkShellFiles(group, shell, folder, anchor, writeAheadLog ? "-wal" : "-journal");
                    checkSideFiles(group, folder, anchor);
                    stillThere();
                    counted = std::string(BrowserDatabaseShell::kReadyMark) + "\n" +
                              std::string(printed.substr(start, last - start));
                    encoding = markedValue(printed, kEncodingMark);
                    for (std::size_t each = 0; each < texts.size(); ++each) {
                        for (auto& form : BrowserPrivacyDeletion::encodedTexts({texts[each]}, encoding)) {
                            encoded.push_back(std::move(form));
                            encodedText.push_back(each);
                        }
                    }
                    // Then the file rebuilt from what it keeps, and the log cut to nothing.
                    // Zeroing what SQLite frees (secure_delete) is not enough: a page SQLite
                    // rebuilds when it moves cells between pages (a split or merge, the
                    // browser's or this removal's) keeps the bytes of cells that lay there in
                    // its unused middle, and those can be removed rows (their titles, what was
                    // typed to reach them, index keys). Only the rebuild leaves no such bytes
                    // (spilling is harmless now: the rebuild goes whole or not at all). A disk
                    // without room for the rebuild (about the file once more) gets none: it
                    // would fill the very disk the user is short of and fail. The rows still go
                    // and the log is still cut; the outcome says the file was not rebuilt. The
                    // cut comes after the rebuild: the rebuild writes every page of the file
                    // into the log with the file's true size, so the checkpoint can always take
                    // it. Before it, the log's last commit may give the size the browser's file
                    // had grown to in chunks, larger than the file and the log together (a
                    // profile copied or trimmed since), which SQLite takes for corruption;
                    // without the rebuild, such a refused cut is told as the file not cleared,
                    // as any stop past COMMIT.
                    const std::string committing = "COMMIT;\nSELECT '" + committedMark + "';\n";
                    if (options.rebuildOnlyWhenHolding) return committing + cut(writeAheadLog) + readyLine;
                    if (const auto room = roomFor(folder, anchor)) {
                        const BrowserPrivacyRemovalError::Room rebuild{BrowserPrivacyDeletion::rebuildRoom(room->needed),
                                                                       room->free};
                        if (rebuild.free < rebuild.needed) {
                            unscrubbed.noRoom = rebuild;
                            return committing + cut(writeAheadLog) + readyLine;
                        }
                    }
                    rebuilding = true;
                    // The rebuilt copy is made in memory up to a size, not in a temporary file
                    // on (most often) the same full disk: the room it needs is the log's or
                    // journal's alone, and its pages are not written twice.
                    const bool inMemory =
                        databaseBytes(folder, anchor) <= BrowserPrivacyDeletion::kMemoryRebuildLimit;
                    return committing + (inMemory ? "PRAGMA temp_store=MEMORY;\n" : "") +
                           "PRAGMA cache_spill=ON;\nVACUUM;\n" + cut(writeAheadLog) + readyLine;
                }
                case kParts:
                    if (options.rebuildOnlyWhenHolding) {
                        // Committed with secure_delete and the log cut: a side database is small
                        // and seldom keeps a removed text then; it is rebuilt only if it does.
                        // Never a throw: its rows are committed.
                        readBack = readBackFiles(folder, anchor, writeAheadLog, encoded);
                        readBackFinal = true;
                        if (readBack->gap == BrowserReadBackGap::none && readBack->found.empty()) return readyLine;
                        if (const auto room = roomFor(folder, anchor)) {
                            const BrowserPrivacyRemovalError::Room rebuild{
                                BrowserPrivacyDeletion::rebuildRoom(room->needed), room->free};
                            if (rebuild.free < rebuild.needed) return readyLine;  // what it found is placed next
                        }
                        rebuilding = true;
                        readBack.reset();
                        readBackFinal = false;
                        return "PRAGMA temp_store=MEMORY;\nPRAGMA cache_spill=ON;\nVACUUM;\n" + cut(writeAheadLog) +
                               readyLine;
                    }
                    return readyLine;
                case kParts + 1:
                    // Never a throw from here on: the rows are committed and must be counted.
                    // The files read back for the removed texts; the rows then searched for each
                    // one found, which tells a text that stays in rows from one only the schema
                    // (or chance bytes) spell.
                    if (rebuilding) {
                        readBack = readBackFiles(folder, anchor, writeAheadLog, encoded);
                        readBackFinal = true;
                    }
                    if (readBack && readBack->gap == BrowserReadBackGap::none && !readBack->found.empty()) {
                        searchable = searchableTables(printed, encoding);
                        std::vector<std::pair<std::size_t, std::string>> found;
                        for (const std::size_t text : foundTexts(*readBack, encodedText)) found.emplace_back(text, texts[text]);
                        return rowsQuery(searchable, found) + readyLine;
                    }
                    return readyLine;
                default:
                    return {};
            }
        };
        // The rebuild's time grows with the file: a fixed limit would cut a large one midway.
        run.timeoutSeconds =
            BrowserPrivacyDeletion::shellTimeLimit(statementBound, databaseBytes(folder, anchor)) + options.extraSeconds;
        CommandResult result =
            environment_.databaseShell ? environment_.databaseShell(run) : BrowserDatabaseShell::run(run);
        // The rows are searched only once the shell went through every part.
        const bool rowsSearched = result.status == 0 && answered >= kParts + 2;
        if (result.status != 0 && printedLine(result.output, committedMark)) {
            // Removed, but the rebuild or the log's cut did not finish; past the read-back, only
            // the search of the rows did not, and what was found is told without a place.
            if (!readBackFinal) unscrubbed.status = result.status;
            result.status = 0;
        }
        if (readBackFinal && readBack) {
            placeReadBack(unscrubbed, *readBack, rebuilding, texts, encoded, encodedText, result.output, searchable,
                          rowsSearched);
        }
        if (result.status != 0) {
            // A file swapped under the shell fails its open, and our file layer fails SQLite's
            // opening of a side file planted since the last check: say what changed, not that it
            // failed. A journal left hot now may be the shell's own: it is not the browser's.
            (void)prove(group.browser, record);
            throwLayerRefusal(group, anchor, result.error);
            // SQLite said the disk was full before the change was recorded (at COMMIT too: what it
            // wrote of it is ignored or played back), so nothing of it holds.
            const auto codes = BrowserPrivacyDeletion::sqliteResultCodes(result.error);
            if (std::find(codes.begin(), codes.end(), BrowserPrivacyDeletion::kSQLiteFull) != codes.end()) {
                if (const auto room = roomFor(folder, anchor)) throw PrivacyNoRoom(group.browser, group.path, *room);
            }
            if (result.status > 0) checkSideFiles(group, folder, anchor);
            throw privacyShellStopped(group.browser, group.path, result.status, answered >= kCommitPart);
        }
        result.output = std::move(counted);
        return result;
    }

    // The ready line whose answer holds COMMIT, and the number of ready lines of a run.
    static constexpr int kCommitPart = 4;
    static constexpr int kParts = 5;

    static std::string cut(bool writeAheadLog) { return writeAheadLog ? "PRAGMA wal_checkpoint(TRUNCATE);\n" : ""; }

    // What the files of the database hold of `texts` (as the database stores them): the
    // database (the anchored file), its log, journal and log index, each a regular file in the
    // proven folder read whole without following a link. One that cannot be read, or is not the
    // file it should be, leaves the database not checked: never clean, never found.
    static FilesReadBack readBackFiles(int folder, const RemovalAnchor& anchor, bool writeAheadLog,
                                       const std::vector<std::string>& texts) {
        FilesReadBack back;
        std::string name;
        const auto gap = [&](BrowserReadBackGap why) {
            back.found.clear();
            back.gap = why;
            back.gapFile = name;
            return back;
        };
        try {
            for (const char* suffix : {"", "-wal", "-journal", "-shm"}) {
                name = anchor.name + suffix;
                fsx::FD file;
                try {
                    file = fsx::openRegularAt(folder, name, O_RDONLY | O_NOCTTY);
                } catch (const fsx::SystemError& error) {
                    if (error.errnoValue() == ENOENT && *suffix != '\0') continue;
                    return gap(error.errnoValue() == ELOOP || error.errnoValue() == ENOENT ? BrowserReadBackGap::notItsFile
                                                                                           : BrowserReadBackGap::unreadable);
                }
                const fsx::Stat st = fsx::statDescriptor(file.get());
                if (*suffix == '\0' ? st.device != anchor.device || st.inode != anchor.inode
                                    : !ownSideFile(anchor, st.device, st.uid, st.linkCount, st.isRegular())) {
                    return gap(BrowserReadBackGap::notItsFile);
                }
                // The log or journal the commit used is cut to nothing once it is done.
                const std::string_view side(suffix);
                if (st.size != 0 && (side == "-wal" || (side == "-journal" && !writeAheadLog))) back.logKept = true;
                const auto found = BrowserPrivacyDeletion::textsFound(file.get(), texts);
                if (!found) return gap(BrowserReadBackGap::unreadable);
                back.found.insert(found->begin(), found->end());
            }
        } catch (...) {
            return gap(BrowserReadBackGap::unreadable);
        }
        return back;
    }

    // The indices of the texts whose forms (`encodedText`: the text of each form) were found.
    static std::set<std::size_t> foundTexts(const FilesReadBack& back, const std::vector<std::size_t>& encodedText) {
        std::set<std::size_t> texts;
        for (const std::size_t form : back.found) {
            if (form < encodedText.size()) texts.insert(encodedText[form]);
        }
        return texts;
    }

    // What the read-back `back` tells of the database, once nothing changes its files any more:
    // each text found placed (rows that stay, by table; the schema alone; neither), or why they
    // were not checked. `rowsSearched`: the shell printed the search of the rows to its end.
    static void placeReadBack(Unscrubbed& unscrubbed, const FilesReadBack& back, bool rebuilt,
                              const std::vector<std::string>& texts, const std::vector<std::string>& encoded,
                              const std::vector<std::size_t>& encodedText, std::string_view printed,
                              const SearchableTables& searchable, bool rowsSearched) {
        if (back.gap != BrowserReadBackGap::none) {
            unscrubbed.scrub = rebuilt ? BrowserDatabaseScrub::rebuiltNotChecked : BrowserDatabaseScrub::notRebuiltNotChecked;
            unscrubbed.gap = back.gap;
            unscrubbed.gapFile = back.gapFile;
            return;
        }
        // The schema's names and SQL as the database stores them, compared as the files were.
        const std::set<std::string> schema = BrowserPrivacyDeletion::markedPages(printed, kSchemaMark, "bytes");
        const auto holding = rowsHolding(printed);
        bool trace = false;
        for (const std::size_t text : foundTexts(back, encodedText)) {
            BrowserTraceFinding finding{texts[text], BrowserTracePlace::unplaced, {}};
            if (const auto tables = holding.find(text); tables != holding.end()) {
                finding.place = BrowserTracePlace::rows;
                for (const std::size_t table : tables->second) {
                    if (table < searchable.tables.size()) finding.tables.push_back(searchable.tables[table].first);
                }
            } else if (rowsSearched && !searchable.skipped) {
                bool inSchema = false;
                for (std::size_t form = 0; form < encoded.size() && !inSchema; ++form) {
                    if (encodedText[form] != text) continue;
                    for (const std::string& definition : schema) {
                        if (definition.find(encoded[form]) != std::string::npos) inSchema = true;
                    }
                }
                // Neither a row nor the schema: in a file rebuilt from its rows (its log cut), bytes
                // that spell it by chance; otherwise a copy of a removed row in unused space.
                finding.place = inSchema                     ? BrowserTracePlace::schema
                                : rebuilt && !back.logKept ? BrowserTracePlace::chance
                                                           : BrowserTracePlace::unusedSpace;
            }
            trace = trace || isTrace(finding.place);
            unscrubbed.found.push_back(std::move(finding));
        }
        unscrubbed.scrub = rebuilt ? (trace ? BrowserDatabaseScrub::rebuiltHolding : BrowserDatabaseScrub::rebuilt)
                                   : (trace ? BrowserDatabaseScrub::notRebuiltHolding : BrowserDatabaseScrub::cleared);
    }

    // The bytes of the database and its log, as the proven folder names them now.
    static std::int64_t databaseBytes(int folder, const RemovalAnchor& anchor) {
        std::int64_t bytes = 0;
        for (const std::string& name : {anchor.name, anchor.name + "-wal"}) {
            struct stat st {};
            if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
                bytes = saturatingAdd(bytes, static_cast<std::int64_t>(st.st_size));
            }
        }
        return bytes;
    }

    // The free room of the database's file system, and the most a change of it may write beside
    // it (every page once more, in its journal or log: the database and its log as they are).
    std::optional<BrowserPrivacyRemovalError::Room> roomFor(int folder, const RemovalAnchor& anchor) const {
        BrowserPrivacyRemovalError::Room room;
        if (environment_.databaseFreeSpace) {
            const auto free = environment_.databaseFreeSpace(folder);
            if (!free) return std::nullopt;
            room.free = *free;
        } else {
            struct statvfs space {};
            if (::fstatvfs(folder, &space) != 0) return std::nullopt;
            const long double free = static_cast<long double>(space.f_bavail) * static_cast<long double>(space.f_frsize);
            room.free = free >= static_cast<long double>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(free);
        }
        room.needed = databaseBytes(folder, anchor);
        return room;
    }

    // The side databases a removal of `group`'s kind changes beside its database: only a removal
    // of pages (Chrome: history, and search terms with the pages only they kept; Firefox and Zen:
    // history and downloads) changes them.
    static std::vector<std::string> sideDatabaseNames(const DeletionGroup& group) {
        const bool pages = group.kind == BrowserPrivacyRecordKind::historyHost ||
                           (isGeckoBrowser(group.browser) && group.kind == BrowserPrivacyRecordKind::downloadHost) ||
                           (group.browser == BrowserPrivacyBrowser::chrome && group.kind == BrowserPrivacyRecordKind::searchTerm);
        if (!pages || group.records.empty() || !group.records.front()->anchor) return {};
        return BrowserPrivacyDeletion::sideDatabaseNames(group.browser, group.records.front()->anchor->name);
    }
    // The same for every group of `first`'s database.
    static std::vector<std::string> sideDatabaseNames(const std::vector<DeletionGroup>& groups, const DeletionGroup& first) {
        for (const DeletionGroup& group : groups) {
            if (group.path != first.path || !group.isDatabase()) continue;
            if (auto names = sideDatabaseNames(group); !names.empty()) return names;
        }
        return {};
    }

    // A database `name` beside `database` in its proven folder, taken as it is now but only as a
    // regular file with one name, of the profile's owner and on its file system; nothing when
    // there is none. Throws the refusal that names it.
    std::optional<fsx::Stat> sideItem(const DeletionGroup& database, const ProvenFile& proven,
                                      const std::string& name) const {
        const std::string path = P::appendingPathComponent(P::deletingLastPathComponent(database.path), name);
        const RemovalAnchor& anchor = *database.records.front()->anchor;
        fsx::Stat item;
        try {
            item = fsx::statAt(proven.folder.get(), name);
        } catch (const fsx::SystemError& error) {
            if (error.errnoValue() == ENOENT) return std::nullopt;  // the browser has not written one
            throw privacyRecordRefused(database.browser);
        }
        if (!item.isRegular()) throw privacyNotAFile(database.browser, path, name);
        if (item.linkCount != 1 || item.uid != anchor.owner || item.device != anchor.device) {
            throw privacySideFileRefused(database.browser, path, name);
        }
        return item;
    }

    // The record of the side database `name` as sideItem found it: anchored to that file.
    static BrowserPrivacyRecord sideRecord(const DeletionGroup& database, const ProvenFile& proven,
                                           const std::string& name, const fsx::Stat& item) {
        BrowserPrivacyRecord side = *database.records.front();
        // The anchor is shared with every record of the history: this record gets its own.
        RemovalAnchor anchor = *side.anchor;
        anchor.name = name;
        anchor.device = item.device;
        anchor.inode = item.inode;
        anchor.type = item.type();
        anchor.birth = RemovalAnchors::birthTime(proven.folder.get(), name);
        side.anchor = anchor;
        side.sourcePath = P::appendingPathComponent(P::deletingLastPathComponent(database.path), name);
        return side;
    }

    // Firefox's and Chrome's icons of pages and Chrome's address-bar shortcuts name the history's
    // pages in files of their own. Their rows of the pages the history's statements removed (and
    // the icons of sites none of whose pages stay) go in a run of each file, like any database's
    // (its own checks, secure_delete, its log cut, read back; rebuilt only if a removed text
    // survived), while the history's change waits uncommitted:
    //   - a side file refused or failed before its commit throws, which kills the history's run
    //     before its COMMIT: the history keeps every row, so the same removal can be chosen
    //     again, and the error names the side file. A side file committed before it keeps no
    //     more than the icons or shortcuts of pages still in the history, which the browser
    //     makes again;
    //   - a crash between a side file's commit and the history's leaves the same: each side
    //     statement removes by URL, so a second run is idempotent and finds the rest.
    // The other order would leave, after a crash or a failed side file, removed pages in files
    // no later reading shows and so no removal reaches. A side file stopped past its commit or
    // without room for a rebuild it needed is not an error: the history still goes, and the
    // outcome lists the side file as holding a removed text.
    // Chrome's "Top Sites" (the most visited sites) goes the same way, by the removed sites' URLs
    // and origins. None of these rows is what the user counted.
    void sideDatabasesBeforeCommit(const std::vector<DeletionGroup>& groups, const DeletionGroup& history,
                                   const ProvenFile& proven, const std::vector<std::pair<std::string, fsx::Stat>>& sides,
                                   std::string_view printed, std::string_view encoding, std::size_t statementBound) {
        const std::set<std::string> matched = BrowserPrivacyDeletion::markedPages(printed, kPageBeforeMark, encoding);
        const std::set<std::string> stay = BrowserPrivacyDeletion::markedPages(printed, kPageAfterMark, encoding);
        std::vector<std::string> pages;
        std::set<std::string> removedOrigins;
        std::set<std::string> keptOrigins;
        for (const auto& page : stay) {
            if (auto origin = urlOrigin(page)) keptOrigins.insert(std::move(*origin));
        }
        for (const auto& page : matched) {
            if (stay.contains(page)) continue;
            pages.push_back(page);
            if (auto origin = urlOrigin(page); origin && !keptOrigins.contains(*origin)) removedOrigins.insert(*origin);
        }
        const std::vector<std::string> origins(removedOrigins.begin(), removedOrigins.end());
        std::vector<std::string> texts = pages;
        texts.insert(texts.end(), origins.begin(), origins.end());
        // Top Sites: by every URL of the removed sites and their origins.
        std::vector<std::string> keys;
        for (const DeletionGroup& group : groups) {
            if (group.path != history.path || group.kind != BrowserPrivacyRecordKind::historyHost) continue;
            for (const auto* record : group.records) keys.push_back(record->key);
        }
        std::vector<std::string> topSitesTexts =
            BrowserPrivacyDeletion::removedTexts(history.browser, BrowserPrivacyRecordKind::historyHost, keys);
        for (std::size_t each = 0, urls = topSitesTexts.size(); each < urls; ++each) {
            if (auto origin = urlOrigin(topSitesTexts[each])) topSitesTexts.push_back(std::move(*origin));
        }
        for (const auto& sideFile : sides) {
            // Named, not bound: the statement's lambda below uses it (clang 14 captures no binding).
            const std::string& name = sideFile.first;
            const fsx::Stat& item = sideFile.second;
            const bool topSites = name == kChromeTopSites;
            if (topSites ? keys.empty() : pages.empty() && origins.empty()) continue;
            BrowserPrivacyRecord side = sideRecord(history, proven, name, item);
            const DeletionGroup group{history.browser, history.kind, side.sourcePath, history.dataRoot, {&side}};
            auto provenSide = prove(group.browser, side);
            if (!provenSide) continue;
            checkProfile(group);
            Unscrubbed unscrubbed;
            ShellOptions options;
            options.rebuildOnlyWhenHolding = true;
            (void)runShell(group, side, *provenSide, [&](const std::set<std::string>& tables) {
                return topSites ? BrowserPrivacyDeletion::topSitesStatement(keys, tables)
                                : BrowserPrivacyDeletion::sideDatabaseStatement(history.browser, name, pages, origins, tables);
            }, statementBound, topSites ? topSitesTexts : texts, unscrubbed, options);
            // Stopped past its commit: its rows went, what its files keep was not read back.
            if (!unscrubbed.scrub) {
                unscrubbed.scrub = BrowserDatabaseScrub::notRebuiltNotChecked;
                unscrubbed.gap = BrowserReadBackGap::notReadBack;
            }
            noteScrub(group, unscrubbed);
        }
    }

    static std::size_t statementCountUpperBound(const std::vector<DeletionGroup>& groups, const DeletionGroup& first) {
        std::size_t count = 0;
        for (const DeletionGroup& group : groups) {
            if (group.path == first.path && group.isDatabase()) {
                count += (group.records.size() + BrowserPrivacyDeletion::kChunkSize - 1) / BrowserPrivacyDeletion::kChunkSize;
            }
        }
        return count;
    }

    void removeFiles(const DeletionGroup& group) {
        for (const auto* record : group.records) {
            auto proven = prove(group.browser, *record);
            if (!proven) continue;
            checkProfile(group);
            const std::string name = record->anchor->name;
            // Aside under a private name first: what is unlinked is what was proven.
            const std::string aside = "." + name + ".corvane-" + UUID::random().string();
            fsx::renameNoReplace(proven->folder.get(), name, proven->folder.get(), aside);
            const fsx::Stat moved = fsx::statAt(proven->folder.get(), aside);
            if (RemovalAnchors::itemChange(*record->anchor, moved, RemovalAnchors::birthTime(proven->folder.get(), aside))) {
                ::renameat(proven->folder.get(), aside.c_str(), proven->folder.get(), name.c_str());
                throw privacyRecordChanged(group.browser, group.path, RemovalAnchors::Change::itemReplaced);
            }
            fsx::unlinkAt(proven->folder.get(), aside, false);
            removed_ = BrowserPrivacyQueries::addedCount(removed_, record->itemCount);
        }
    }

    void rewriteLoginStore(const DeletionGroup& group, const std::vector<std::string>& hosts) {
        const BrowserPrivacyRecord& record = *group.records.front();
        auto proven = prove(group.browser, record);
        if (!proven) throw privacyLoginStoreUnreadable(group.browser);
        checkProfile(group);
        const std::string name = record.anchor->name;
        const int folder = proven->folder.get();
        fsx::FD store;
        try {
            store = fsx::openRegularAt(folder, name, O_RDONLY);
        } catch (const fsx::SystemError&) {
            throw privacyLoginStoreUnreadable(group.browser);
        }
        const fsx::Stat original = fsx::statDescriptor(store.get());
        if (RemovalAnchors::itemChange(*record.anchor, original, RemovalAnchors::birthTime(folder, name))) {
            throw privacyRecordChanged(group.browser, group.path, RemovalAnchors::Change::itemReplaced);
        }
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
        replaceFile(folder, name, original, rewritten->first);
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
    std::vector<BrowserDatabaseScrubbing> scrubbings_;
};

}  // namespace

BrowserPrivacyRemovalError::BrowserPrivacyRemovalError(const Error& cause, int removedBefore, std::optional<Room> room)
    : Error(cause.domain(), cause.code(), cause.description(), cause.underlyingShared()),
      removedBefore_(removedBefore),
      room_(room) {}

double BrowserPrivacyDeletion::shellTimeLimit(std::size_t statementChunks, std::int64_t databaseBytes) {
    return kStatementTimeLimit * static_cast<double>(1 + statementChunks) +
           static_cast<double>(std::max<std::int64_t>(databaseBytes, 0)) / kRebuildBytesPerSecond;
}

std::int64_t BrowserPrivacyDeletion::rebuildRoom(std::int64_t databaseBytes) {
    // The margin: pages SQLite adds around the copy (its journal's headers, the log's frame
    // headers, the tables' own growth), and room the file system keeps for itself. A copy too
    // large for memory is made in a temporary file, taken to lie on the same disk.
    const std::int64_t bytes = std::max<std::int64_t>(databaseBytes, 0);
    const std::int64_t copies = bytes <= kMemoryRebuildLimit ? bytes : saturatingAdd(bytes, bytes);
    return saturatingAdd(copies, std::max(kMinimumRoom, bytes / 8));
}

std::vector<int> BrowserPrivacyDeletion::sqliteResultCodes(std::string_view errors) {
    std::vector<int> codes;
    std::size_t start = 0;
    while (start < errors.size()) {
        std::size_t end = errors.find('\n', start);
        if (end == std::string_view::npos) end = errors.size();
        std::string_view line = errors.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (line.find("near line ") == std::string_view::npos || !line.ends_with(')')) continue;
        const std::size_t open = line.rfind('(');
        if (open == std::string_view::npos) continue;
        const std::string_view digits = line.substr(open + 1, line.size() - open - 2);
        int code = 0;
        const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
        if (error == std::errc() && at == digits.data() + digits.size() && !digits.empty()) codes.push_back(code);
    }
    return codes;
}

int BrowserPrivacyDeletion::removeBrowserPrivacyRecords(const BrowserPrivacyEnvironment& environment,
                                                        const std::vector<BrowserPrivacyRecord>& records) {
    return removeBrowserPrivacyRecordsReporting(environment, records).removed;
}

BrowserPrivacyRemovalOutcome BrowserPrivacyDeletion::removeBrowserPrivacyRecordsReporting(
    const BrowserPrivacyEnvironment& environment, const std::vector<BrowserPrivacyRecord>& records) {
    if (records.empty()) return {};
    BrowserPrivacyEnvironment registering = environment;
    if (registering.registeredProfiles.empty()) {
        registering.registeredProfiles = BrowserPrivacySources::registeredProfiles(environment);
    }
    PrivacyRemovalRun run(registering);
    BrowserPrivacyRemovalOutcome outcome;
    outcome.removed = run.run(records);
    outcome.databases = run.scrubbings();
    outcome.profiles = removalProfiles(registering, records);
    return outcome;
}

std::vector<BrowserRemovalProfiles> BrowserPrivacyDeletion::removalProfiles(
    const BrowserPrivacyEnvironment& environment, const std::vector<BrowserPrivacyRecord>& records) {
    // Each Chrome data folder the records reach, in order, with the profile folders they live in.
    std::vector<std::pair<std::string, std::vector<std::string>>> roots;
    for (const auto& record : records) {
        if (record.browser != BrowserPrivacyBrowser::chrome) continue;
        const std::string path = PathUtilities::standardizedPath(std::string(record.sourcePath));
        const auto root = dataRootHolding(environment, path, record.browser);
        if (!root) continue;
        const std::string inside = path.substr(std::min(path.size(), root->size() + 1));
        const std::string profile = PathUtilities::appendingPathComponent(*root, inside.substr(0, inside.find('/')));
        auto at = std::find_if(roots.begin(), roots.end(), [&](const auto& entry) { return entry.first == *root; });
        if (at == roots.end()) at = roots.insert(roots.end(), {*root, {}});
        if (std::find(at->second.begin(), at->second.end(), profile) == at->second.end()) at->second.push_back(profile);
    }
    std::vector<BrowserRemovalProfiles> made;
    for (const auto& [root, cleaned] : roots) {
        BrowserRemovalProfiles profiles;
        std::map<std::string, std::string> names;
        if (const auto localState = BrowserPrivacyQueries::readFile(
                environment, PathUtilities::appendingPathComponent(root, "Local State"), kBrowserFileReadLimit)) {
            names = ChromiumPrivacyReader::chromiumProfileNames(*localState);
        }
        for (const auto& folder : cleaned) {
            const std::string name = PathUtilities::lastPathComponent(folder);
            const auto shown = names.find(name);
            profiles.cleaned.push_back(shown != names.end() ? shown->second : name);
        }
        if (const auto entries = BrowserPrivacyQueries::listFolder(environment, root, false)) {
            BrowserDataLocation location;
            location.browser = BrowserPrivacyBrowser::chrome;
            location.profiles = BrowserDataLocation::Profiles::chromium;
            std::vector<BrowserProfileNotRead> notRead;
            (void)BrowserPrivacySources::folderProfiles(environment, location, root, *entries, nullptr, &notRead);
            for (auto& profile : notRead) {
                if (std::find(cleaned.begin(), cleaned.end(), profile.folder) == cleaned.end()) {
                    profiles.left.push_back(std::move(profile));
                }
            }
        }
        made.push_back(std::move(profiles));
    }
    return made;
}

namespace {

// `text` as a search page's address carries it in its query: each byte other than an unreserved
// one as %XX, a space as `space` ("+" in a form's query, "%20" elsewhere).
std::string queryEncoded(std::string_view text, std::string_view space) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '_' || byte == '.' || byte == '~') {
            encoded.push_back(c);
        } else if (byte == ' ') {
            encoded += space;
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0x0F]);
        }
    }
    return encoded;
}

}  // namespace

std::vector<std::string> BrowserPrivacyDeletion::removedTexts(BrowserPrivacyBrowser browser,
                                                              BrowserPrivacyRecordKind kind,
                                                              const std::vector<std::string>& keys) {
    std::vector<std::string> texts;
    for (auto& value : statementValues(browser, keys)) {
        if (value.empty()) continue;
        if (browser == BrowserPrivacyBrowser::chrome && kind == BrowserPrivacyRecordKind::searchTerm) {
            // The page of the search keeps the term in its address, encoded as a query: a page
            // that stays (it has visits) still holds the term, and the outcome must say so.
            for (const std::string_view space : {"+", "%20"}) {
                if (std::string encoded = queryEncoded(value, space); encoded != value) texts.push_back(std::move(encoded));
            }
        }
        if (isGeckoBrowser(browser) &&
            (kind == BrowserPrivacyRecordKind::historyHost || kind == BrowserPrivacyRecordKind::downloadHost)) {
            // "moc.elpmaxe." is stored beside "example.com" (the origins, the URLs).
            std::string host(value.rbegin(), value.rend());
            if (host.starts_with('.')) host.erase(0, 1);
            if (!host.empty()) texts.push_back(std::move(host));
        }
        texts.push_back(std::move(value));
    }
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
}

std::vector<std::string> BrowserPrivacyDeletion::encodedTexts(const std::vector<std::string>& texts,
                                                              std::string_view encoding) {
    const bool utf8 = encoding == "UTF-8";
    const bool little = encoding == "UTF-16le";
    const bool big = encoding == "UTF-16be";
    const bool unknown = !utf8 && !little && !big;
    std::vector<std::string> encoded;
    for (const std::string& text : texts) {
        if (utf8 || unknown) encoded.push_back(text);
        if (utf8) continue;
        const std::u16string units = utf16Units(text);
        for (const bool bigEndian : {false, true}) {
            if (bigEndian ? !(big || unknown) : !(little || unknown)) continue;
            std::string bytes;
            bytes.reserve(units.size() * 2);
            for (const char16_t unit : units) {
                const char high = static_cast<char>(unit >> 8);
                const char low = static_cast<char>(unit & 0xFF);
                bytes.push_back(bigEndian ? high : low);
                bytes.push_back(bigEndian ? low : high);
            }
            encoded.push_back(std::move(bytes));
        }
    }
    return encoded;
}

namespace {

// Reads `fd` from its start in pieces of `pieceBytes`, each searched (`search`, true to stop)
// after the last longest-text-less-one bytes of the one before it, so no text is missed across a
// piece's edge. false at the end of the file, true once `search` stopped it, nullopt on a read
// error.
template <class Search>
std::optional<bool> searchInPieces(int fd, const TextFinder& finder, std::size_t pieceBytes, Search&& search) {
    pieceBytes = std::max<std::size_t>(pieceBytes, 1);
    const std::size_t carried = finder.longest() - 1;
    std::string buffer(carried + pieceBytes, '\0');
    std::size_t held = 0;  // bytes of the buffer in use
    off_t offset = 0;
    while (true) {
        ssize_t n = 0;
        while ((n = ::pread(fd, buffer.data() + held, pieceBytes, offset)) < 0 && errno == EINTR) {
        }
        if (n < 0) return std::nullopt;
        if (n == 0) return false;
        offset += n;
        held += static_cast<std::size_t>(n);
        if (search(std::string_view(buffer.data(), held))) return true;
        const std::size_t keep = std::min(carried, held);
        std::memmove(buffer.data(), buffer.data() + held - keep, keep);
        held = keep;
    }
}

}  // namespace

std::optional<bool> BrowserPrivacyDeletion::holdsAnyText(int fd, const std::vector<std::string>& texts,
                                                         std::size_t pieceBytes) {
    const TextFinder finder(texts);
    if (finder.empty()) return false;
    return searchInPieces(fd, finder, pieceBytes, [&](std::string_view piece) { return finder.foundIn(piece); });
}

std::optional<std::set<std::size_t>> BrowserPrivacyDeletion::textsFound(int fd, const std::vector<std::string>& texts,
                                                                       std::size_t pieceBytes) {
    const TextFinder finder(texts);
    std::set<std::size_t> found;
    if (finder.empty()) return found;
    const std::optional<bool> read = searchInPieces(fd, finder, pieceBytes, [&](std::string_view piece) {
        finder.collectIn(piece, found);
        return false;
    });
    if (!read) return std::nullopt;
    return found;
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
    if (browser == BrowserPrivacyBrowser::firefox) {
        // A profile registered elsewhere is its own root; its parent stands for the data folder,
        // so that the profile is the first folder below it, as everywhere else.
        for (const auto& registered : environment.registeredProfiles) {
            const std::string profile = P::standardizedPath(registered);
            if (profile.size() > 1 && standardized.starts_with(profile + "/")) return P::deletingLastPathComponent(profile);
        }
    }
    return std::nullopt;
}

std::string BrowserPrivacyDeletion::sqlLiteral(std::string_view text) {
    if (!isValidUTF8(text) || text.find('\0') != std::string_view::npos) {
        // Bytes that are no text (a value read as bytes): given whole, as the database keeps them.
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string literal = "CAST(X'";
        for (const char c : text) {
            literal.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
            literal.push_back(kHex[static_cast<unsigned char>(c) & 0x0F]);
        }
        return literal + "' AS TEXT)";
    }
    std::string literal = "'";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            literal += "'||char(" + std::to_string(byte) + ")||'";
            continue;
        }
        if (c == '\'') literal.push_back('\'');
        literal.push_back(c);
    }
    literal.push_back('\'');
    return literal;
}

std::optional<std::string> BrowserPrivacyDeletion::firefoxDeletionStatement(BrowserPrivacyRecordKind kind,
                                                                            const std::vector<std::string>& keys) {
    if (keys.empty()) return std::nullopt;
    const std::vector<std::string> values = statementValues(BrowserPrivacyBrowser::firefox, keys);
    switch (kind) {
        case BrowserPrivacyRecordKind::cookieHost: return "DELETE FROM moz_cookies WHERE " + sqlMatching("host", values) + ";";
        case BrowserPrivacyRecordKind::historyHost:
            return "DELETE FROM moz_historyvisits WHERE visit_type NOT IN (4,7,8,9) AND place_id IN "
                   "(SELECT id FROM moz_places WHERE " + sqlMatching("rev_host", values) + ");";
        case BrowserPrivacyRecordKind::downloadHost:
            return "DELETE FROM moz_historyvisits WHERE visit_type=7 AND place_id IN "
                   "(SELECT id FROM moz_places WHERE " + sqlMatching("rev_host", values) + ");";
        case BrowserPrivacyRecordKind::formField: return "DELETE FROM moz_formhistory WHERE " + sqlMatching("fieldname", values) + ";";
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

std::string BrowserPrivacyDeletion::precedingStatement(BrowserPrivacyBrowser browser, BrowserPrivacyRecordKind kind,
                                                       const std::vector<std::string>& keys,
                                                       const std::set<std::string>& tables) {
    if (keys.empty() || browser != BrowserPrivacyBrowser::chrome || kind != BrowserPrivacyRecordKind::searchTerm ||
        !tables.contains("urls") || !tables.contains("visits")) {
        return {};
    }
    return "DELETE FROM urls WHERE " + chromeTermPagesCondition(keys) + ";\n";
}

std::string BrowserPrivacyDeletion::followUpStatement(BrowserPrivacyBrowser browser, BrowserPrivacyRecordKind kind,
                                                      const std::vector<std::string>& keys,
                                                      const std::set<std::string>* tables) {
    if (keys.empty()) return {};
    const auto has = [&](const char* table) { return tables == nullptr || tables->contains(table); };
    const std::vector<std::string> values = statementValues(browser, keys);
    if (browser == BrowserPrivacyBrowser::safari) {
        return kind == BrowserPrivacyRecordKind::historyHost ? "DELETE FROM history_items WHERE " + sqlMatching("url", values) + ";" : "";
    }
    if (browser == BrowserPrivacyBrowser::chrome) {
        if (kind == BrowserPrivacyRecordKind::historyHost) {
            // A URL still named by a search term stays (the term is its own category).
            const std::string urls = sqlMatching("url", values);
            std::string sql = "DELETE FROM urls WHERE " + urls +
                              " AND NOT EXISTS (SELECT 1 FROM visits v WHERE v.url=urls.id)"
                              " AND NOT EXISTS (SELECT 1 FROM keyword_search_terms k WHERE k.url_id=urls.id);"
                              " UPDATE urls SET visit_count=(SELECT count(*) FROM visits v WHERE v.url=urls.id) WHERE " +
                              urls + ";";
            if (tables != nullptr && tables->contains("visited_links")) {
                // Links followed from the removed pages name them as the page they were on.
                std::vector<std::string> pages = values;
                for (const auto& value : values) {
                    if (auto origin = urlOrigin(value)) pages.push_back(std::move(*origin));
                }
                sql += " DELETE FROM visited_links WHERE " + sqlMatching("top_level_url", pages) + " OR " +
                       sqlMatching("frame_url", pages) + ";";
            }
            return sql;
        }
        if (kind == BrowserPrivacyRecordKind::downloadHost && has("downloads_url_chains") && has("downloads_slices")) {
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

std::string BrowserPrivacyDeletion::cleanupStatement(BrowserPrivacyBrowser browser, BrowserPrivacyRecordKind kind,
                                                     const std::set<std::string>& tables) {
    if (kind != BrowserPrivacyRecordKind::historyHost && kind != BrowserPrivacyRecordKind::downloadHost) return {};
    std::string sql;
    // Each rule runs only where its tables exist: browsers add and drop them over versions.
    const auto rule = [&](std::initializer_list<const char*> needed, const char* statement) {
        for (const char* table : needed) {
            if (!tables.contains(table)) return;
        }
        sql += statement;
        sql += "\n";
    };
    if (browser == BrowserPrivacyBrowser::chrome && kind == BrowserPrivacyRecordKind::historyHost) {
        // What only the removed visits used: their sources and annotations, clusters left empty,
        // the most-visited segments no visit counts any more, links no visit followed.
        rule({"visit_source"}, "DELETE FROM visit_source WHERE id NOT IN (SELECT id FROM visits);");
        rule({"content_annotations"}, "DELETE FROM content_annotations WHERE visit_id NOT IN (SELECT id FROM visits);");
        rule({"context_annotations"}, "DELETE FROM context_annotations WHERE visit_id NOT IN (SELECT id FROM visits);");
        rule({"clusters_and_visits"}, "DELETE FROM clusters_and_visits WHERE visit_id NOT IN (SELECT id FROM visits);");
        rule({"cluster_visit_duplicates"},
             "DELETE FROM cluster_visit_duplicates WHERE visit_id NOT IN (SELECT id FROM visits)"
             " OR duplicate_visit_id NOT IN (SELECT id FROM visits);");
        rule({"clusters", "clusters_and_visits"},
             "DELETE FROM clusters WHERE cluster_id NOT IN (SELECT cluster_id FROM clusters_and_visits);");
        rule({"cluster_keywords", "clusters"},
             "DELETE FROM cluster_keywords WHERE cluster_id NOT IN (SELECT cluster_id FROM clusters);");
        // NOT IN over a subquery: one pass over the visits, not one per row.
        const char* unusedSegment =
            "id NOT IN (SELECT segment_id FROM visits WHERE segment_id IS NOT NULL) AND url_id NOT IN (SELECT url FROM"
            " visits)";
        if (tables.contains("segments")) {
            if (tables.contains("segment_usage")) {
                sql += "DELETE FROM segment_usage WHERE segment_id IN (SELECT id FROM segments WHERE " +
                       std::string(unusedSegment) + ");\n";
            }
            sql += "DELETE FROM segments WHERE " + std::string(unusedSegment) + ";\n";
        }
        rule({"visited_links"},
             "DELETE FROM visited_links WHERE id NOT IN (SELECT visited_link_id FROM visits WHERE visited_link_id IS NOT NULL)"
             " AND link_url_id NOT IN (SELECT url FROM visits);");
        rule({"visited_links"},
             "UPDATE visits SET visited_link_id=0 WHERE visited_link_id<>0 AND visited_link_id NOT IN"
             " (SELECT id FROM visited_links);");
    }
    if (isGeckoBrowser(browser)) {
        // Places gone with their visits leave their origin, input and metadata rows behind.
        rule({"moz_origins"},
             "DELETE FROM moz_origins WHERE id NOT IN (SELECT origin_id FROM moz_places WHERE origin_id IS NOT NULL);");
        rule({"moz_inputhistory"}, "DELETE FROM moz_inputhistory WHERE place_id NOT IN (SELECT id FROM moz_places);");
        rule({"moz_annos"}, "DELETE FROM moz_annos WHERE place_id NOT IN (SELECT id FROM moz_places);");
        rule({"moz_places_metadata"},
             "DELETE FROM moz_places_metadata WHERE place_id NOT IN (SELECT id FROM moz_places);");
        // The searches that led to those pages, once no page's metadata names them.
        rule({"moz_places_metadata", "moz_places_metadata_search_queries"},
             "DELETE FROM moz_places_metadata_search_queries WHERE id NOT IN (SELECT search_query_id FROM"
             " moz_places_metadata WHERE search_query_id IS NOT NULL);");
        rule({"moz_places_extra"}, "DELETE FROM moz_places_extra WHERE place_id NOT IN (SELECT id FROM moz_places);");
        rule({"moz_historyvisits_extra"},
             "DELETE FROM moz_historyvisits_extra WHERE visit_id NOT IN (SELECT id FROM moz_historyvisits);");
    }
    return sql;
}

std::vector<std::string> BrowserPrivacyDeletion::sideDatabaseNames(BrowserPrivacyBrowser browser,
                                                                   std::string_view databaseName) {
    if (isGeckoBrowser(browser) && databaseName == "places.sqlite") {
        return {"favicons.sqlite"};
    }
    if (browser == BrowserPrivacyBrowser::chrome && databaseName == "History") {
        return {"Favicons", "Shortcuts", kChromeNetworkActionPredictor, kChromeTopSites};
    }
    return {};
}

std::string BrowserPrivacyDeletion::sideDatabaseStatement(BrowserPrivacyBrowser browser, std::string_view name,
                                                          const std::vector<std::string>& pages,
                                                          const std::vector<std::string>& origins,
                                                          const std::set<std::string>& tables) {
    const auto has = [&](std::initializer_list<const char*> needed) {
        return std::all_of(needed.begin(), needed.end(), [&](const char* table) { return tables.contains(table); });
    };
    const std::string list = sqlLiteralList(pages);
    const std::string originMatch = sqlPrefixMatching("icon_url", origins);
    std::string sql;
    if (isGeckoBrowser(browser) && name == "favicons.sqlite" && has({"moz_icons", "moz_pages_w_icons", "moz_icons_to_pages"})) {
        if (!pages.empty()) {
            // Icons only the removed pages used go with them; then their links and the pages.
            const std::string removedPages = "(SELECT id FROM moz_pages_w_icons WHERE page_url IN (" + list + "))";
            sql += "DELETE FROM moz_icons WHERE id IN (SELECT icon_id FROM moz_icons_to_pages WHERE page_id IN " +
                   removedPages + ") AND id NOT IN (SELECT icon_id FROM moz_icons_to_pages WHERE page_id NOT IN " +
                   removedPages + ");\n";
            sql += "DELETE FROM moz_icons_to_pages WHERE page_id IN " + removedPages + ";\n";
            sql += "DELETE FROM moz_pages_w_icons WHERE page_url IN (" + list + ");\n";
        }
        // A site's own icon is linked to no page: it goes with the last page of its site.
        if (!originMatch.empty()) {
            sql += "DELETE FROM moz_icons WHERE root<>0 AND (" + originMatch +
                   ") AND id NOT IN (SELECT icon_id FROM moz_icons_to_pages);\n";
        }
        return sql;
    }
    if (browser != BrowserPrivacyBrowser::chrome || pages.empty()) return {};
    if (name == "Favicons" && has({"icon_mapping", "favicons"})) {
        const std::string removedIcons = "(SELECT icon_id FROM icon_mapping WHERE page_url IN (" + list +
                                         ") AND icon_id NOT IN (SELECT icon_id FROM icon_mapping WHERE page_url NOT IN (" +
                                         list + ") AND icon_id IS NOT NULL))";
        if (tables.contains("favicon_bitmaps")) sql += "DELETE FROM favicon_bitmaps WHERE icon_id IN " + removedIcons + ";\n";
        sql += "DELETE FROM favicons WHERE id IN " + removedIcons + ";\n";
        sql += "DELETE FROM icon_mapping WHERE page_url IN (" + list + ");\n";
    } else if (name == "Shortcuts" && has({"omni_box_shortcuts"})) {
        sql += "DELETE FROM omni_box_shortcuts WHERE url IN (" + list + ") OR fill_into_edit IN (" + list + ");\n";
    } else if (name == kChromeNetworkActionPredictor) {
        // What was typed before each page was opened, by the page; what each site's pages loaded
        // and where they led, by the site's host, once none of its pages stays.
        if (has({"network_action_predictor"})) {
            sql += "DELETE FROM network_action_predictor WHERE url IN (" + list + ");\n";
        }
        // Older versions kept them by the page too.
        for (const char* table : {"resource_prefetch_predictor_url", "resource_prefetch_predictor_url_redirect"}) {
            if (tables.contains(table)) sql += "DELETE FROM " + std::string(table) + " WHERE key IN (" + list + ");\n";
        }
        std::set<std::string> hosts;
        for (const auto& origin : origins) {
            if (auto host = BrowserPrivacyQueries::urlHost(origin)) hosts.insert(std::move(*host));
        }
        if (!hosts.empty()) {
            const std::string hostList = sqlLiteralList(std::vector<std::string>(hosts.begin(), hosts.end()));
            for (const char* table : {"resource_prefetch_predictor_host_redirect", "resource_prefetch_predictor_origin",
                                      "resource_prefetch_predictor_host"}) {
                if (tables.contains(table)) sql += "DELETE FROM " + std::string(table) + " WHERE key IN (" + hostList + ");\n";
            }
        }
    }
    return sql;
}

std::string BrowserPrivacyDeletion::topSitesStatement(const std::vector<std::string>& keys,
                                                      const std::set<std::string>& tables) {
    const std::vector<std::string> values = statementValues(BrowserPrivacyBrowser::chrome, keys);
    if (values.empty()) return {};
    // A top site is the page a visit ended on, so the site goes by its origins as well as its URLs.
    std::string match = sqlMatching("url", values);
    std::set<std::string> origins;
    for (const auto& value : values) {
        if (auto origin = urlOrigin(value)) origins.insert(std::move(*origin));
    }
    if (!origins.empty()) match += " OR " + sqlPrefixMatching("url", origins);
    std::string sql;
    // Chrome's current table, and the one it kept before it (top sites with their thumbnails).
    for (const char* table : {"top_sites", "thumbnails"}) {
        if (tables.contains(table)) sql += "DELETE FROM " + std::string(table) + " WHERE " + match + ";\n";
    }
    return sql;
}

std::vector<std::vector<std::string>> BrowserPrivacyDeletion::statementChunks(BrowserPrivacyBrowser browser,
                                                                              BrowserPrivacyRecordKind kind,
                                                                              const std::vector<std::string>& keys) {
    // Chrome's saved logins go in one statement, however many realms. A record's URLs always
    // stay in one statement: its site goes whole.
    const std::size_t keyLimit =
        browser == BrowserPrivacyBrowser::chrome && kind == BrowserPrivacyRecordKind::savedLoginHost ? SIZE_MAX : kChunkSize;
    std::vector<std::vector<std::string>> chunks;
    std::size_t chunkKeys = 0;
    for (const auto& key : keys) {
        if (chunks.empty() || chunkKeys == keyLimit) {
            chunks.emplace_back();
            chunkKeys = 0;
        }
        auto values = splitsRecordKeys(browser) ? recordKeyPieces(key) : std::vector<std::string>{key};
        chunks.back().insert(chunks.back().end(), std::make_move_iterator(values.begin()),
                             std::make_move_iterator(values.end()));
        ++chunkKeys;
    }
    return chunks;
}

int BrowserPrivacyDeletion::statementCount(std::string_view output) {
    // What the shell printed after its last ready line: one count per counted statement.
    const std::string ready = std::string(BrowserDatabaseShell::kReadyMark);
    std::size_t start = 0;
    if (const auto mark = output.rfind("\n" + ready + "\n"); mark != std::string_view::npos) {
        start = mark + ready.size() + 2;
    } else if (output.starts_with(ready + "\n")) {
        start = ready.size() + 1;
    }
    int count = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        start = end + 1;
        const auto first = line.find_first_not_of(" \t\r\v\f");
        if (first == std::string_view::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\r\v\f") - first + 1);
        if (const auto value = BrowserPrivacyQueries::decimalInteger(line); value && *value > 0) {
            count = BrowserPrivacyQueries::addedCount(count, *value);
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
