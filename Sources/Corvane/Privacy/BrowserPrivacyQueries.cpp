// The shared half of the browser privacy readers.
//
// Data flow: database paths -> each resolved inside the Mac root and copied as its program would
// read it into a private folder of its owner's shell (BrowserDatabaseSnapshot: the database with
// the log frames SQLite would replay) -> one run of `sqlite3 -init /dev/null -batch -separator TAB
// :memory:` per owner (BrowserDatabaseShell: as that owner when root reads), its script on
// standard input attaching each copy by its own name through our file layer's reading VFS -> two
// columns per line (the hex of one text value, its count) -> records. Every query groups in SQL,
// so only one short line per distinct value crosses the process boundary, and hex keeps tabs and
// line breaks inside a value from splitting a row. The init file is /dev/null so a ~/.sqliterc
// never runs.

#include "Corvane/Privacy/BrowserPrivacyQueries.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <limits>
#include <unordered_map>
#include <utility>
#include <unistd.h>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/BrowserDatabaseSnapshot.h"
#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Shared/LocalizedCollator.h"
#include "Corvane/Shared/ParsedURL.h"
#include "Corvane/Shared/Saturating.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

constexpr const char* kQuerySQLiteTool = "/usr/bin/sqlite3";

int sqliteHexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <typename Each>
void forEachOutputLine(std::string_view text, Each&& each) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) each(text.substr(start, end - start));
        start = end + 1;
    }
}

// Calls `each` with the text before each line that is the query end mark alone (from the end of
// the previous such line), in place, until it returns false; what follows the last mark is no
// section.
template <typename Each>
void forEachMarkedSection(std::string_view text, Each&& each) {
    std::size_t start = 0;
    std::size_t line = 0;
    while (line < text.size()) {
        std::size_t end = text.find('\n', line);
        if (end == std::string_view::npos) return;
        if (text.substr(line, end - line) == BrowserPrivacyQueries::kQueryEndMark) {
            if (!each(text.substr(start, line - start))) return;
            start = end + 1;
        }
        line = end + 1;
    }
}

}  // namespace

CommandResult BrowserPrivacyEnvironment::run(const std::string& macToolPath, const std::vector<std::string>& arguments,
                                             double timeoutSeconds) const {
    // Through ToolPaths, our stand-in told the Mac root as it is located.
    return runMacTool(runCommand ? runCommand : defaultCommandRunner(), macToolPath, arguments, timeoutSeconds, stop);
}

std::string BrowserPrivacyEnvironment::configFolder() const {
    return configHome.empty() ? PathUtilities::appendingPathComponent(home, ".config") : configHome;
}

std::string BrowserPrivacyQueries::sqliteFileURI(std::string_view path, std::string_view parameters) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    uri.reserve(path.size() + parameters.size() + 8);
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // The URI's own syntax, and every control byte: no line end or other control of a script
        // the URI is written into is ever carried raw.
        if (byte < 0x20 || byte == 0x7F || c == '%' || c == '?' || c == '#') {
            uri.push_back('%');
            uri.push_back(kHex[byte >> 4]);
            uri.push_back(kHex[byte & 0x0F]);
        } else {
            uri.push_back(c);
        }
    }
    uri.push_back('?');
    uri.append(parameters);
    return uri;
}

namespace {

// The bytes of hex digit pairs (either letter case); nothing for an odd length or a non-hex pair.
std::optional<std::string> hexBytes(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = sqliteHexDigit(hex[i]);
        const int low = sqliteHexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

}  // namespace

std::optional<std::string> BrowserPrivacyQueries::decodeSQLiteHex(std::string_view hex) {
    auto bytes = hexBytes(hex);
    if (!bytes || !isValidUTF8(*bytes)) return std::nullopt;
    return bytes;
}

std::string BrowserPrivacyQueries::markedValue(std::string bytes) {
    // A text holding the separator of a record's keys is marked too: joined with others, it would
    // come apart into pieces that name other rows.
    const bool text = isValidUTF8(bytes) && bytes.find('\0') == std::string::npos &&
                      bytes.find(kKeySeparator) == std::string::npos && (bytes.empty() || bytes.front() != kBytesMark);
    if (text) return bytes;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string marked(1, kBytesMark);
    marked.reserve(1 + bytes.size() * 2);
    for (const char c : bytes) {
        marked.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
        marked.push_back(kHex[static_cast<unsigned char>(c) & 0x0F]);
    }
    return marked;
}

std::optional<std::string> BrowserPrivacyQueries::markedBytes(std::string_view value) {
    if (value.empty() || value.front() != kBytesMark) return std::nullopt;
    return hexBytes(value.substr(1));
}

std::string BrowserPrivacyQueries::valueBytes(std::string_view value) {
    if (auto bytes = markedBytes(value)) return std::move(*bytes);
    return std::string(value);
}

std::string BrowserPrivacyQueries::shownBytes(std::string_view bytes) {
    std::string shown = repairedUTF8(bytes);
    if (shown.find('\0') == std::string::npos) return shown;
    std::string replaced;
    replaced.reserve(shown.size() + 8);
    for (const char c : shown) {
        if (c == '\0') {
            appendUTF8(replaced, 0xFFFD);
        } else {
            replaced.push_back(c);
        }
    }
    return replaced;
}

int BrowserPrivacyQueries::addedCount(int a, std::int64_t b) noexcept {
    const std::int64_t sum = saturatingAdd(a, b);
    return static_cast<int>(std::clamp<std::int64_t>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::optional<std::int64_t> BrowserPrivacyQueries::decimalInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || (text.front() == '-' && text.size() == 1)) return std::nullopt;
    if (text.front() != '-' && (text.front() < '0' || text.front() > '9')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<BrowserPrivacyQueries::GroupedRow> BrowserPrivacyQueries::groupedRow(std::string_view line) {
    const std::size_t firstTab = line.find('\t');
    if (firstTab == std::string_view::npos) return std::nullopt;
    std::string_view second = line.substr(firstTab + 1);
    second = second.substr(0, second.find('\t'));
    const auto count = decimalInteger(second);
    if (!count || *count < std::numeric_limits<int>::min() || *count > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    auto bytes = hexBytes(line.substr(0, firstTab));
    if (!bytes) return std::nullopt;
    return GroupedRow{markedValue(std::move(*bytes)), static_cast<int>(*count)};
}

std::vector<BrowserPrivacyQueries::GroupedRow> BrowserPrivacyQueries::groupedRows(std::string_view output) {
    std::vector<GroupedRow> rows;
    rows.reserve(static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n')) + 1);
    forEachOutputLine(output, [&](std::string_view line) {
        if (auto row = groupedRow(line)) rows.push_back(std::move(*row));
    });
    return rows;
}

std::vector<BrowserPrivacyQueries::GroupedRow> BrowserPrivacyQueries::queryGroupedRows(
    const BrowserPrivacyEnvironment& environment, const std::string& path, const std::string& query) {
    BrowserQueryBatch batch(environment);
    const std::size_t index = batch.add(path, {query});
    batch.run();
    return batch.take(index);
}

// One shell of a batch: the databases of one account, copied into a folder of their own, and
// the script that reads them.
struct BrowserQueryBatch::Shell {
    std::uint32_t key = 0;  // the account's user id
    std::optional<BrowserDatabaseShellUser> account;
    BrowserReadingFolder folder;
    std::string script;
    std::size_t lines = 0;
    std::size_t asked = 0;
    std::size_t setupLines = 0;  // the lines before the first database's
    // Each database it reads: its copy's name, the lines that attach and detach it, and its
    // queries (numbers in the batch).
    struct Database {
        std::string name;
        std::size_t attach = 0;
        std::size_t detach = 0;
        std::vector<std::size_t> queries;
    };
    std::vector<Database> databases;

    void line(const std::string& text) {
        script += text;
        script += '\n';
        lines += 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
};

BrowserQueryBatch::BrowserQueryBatch(const BrowserPrivacyEnvironment& environment, double secondsPerQuery)
    : environment_(environment), secondsPerQuery_(secondsPerQuery), guard_(BrowserDatabaseShell::guard()) {
    if (environment.copyFreeSpace) budget_.setFreeSpace(environment.copyFreeSpace);
}

BrowserQueryBatch::~BrowserQueryBatch() = default;

std::optional<BrowserDatabaseShellUser> BrowserQueryBatch::readingAccount(std::uint32_t owner) {
    if (::geteuid() != 0 || owner == 0) return std::nullopt;
    if (auto user = BrowserDatabaseShell::user(owner)) return user;
    constexpr gid_t kOverflowGroup = 65534;
    return BrowserDatabaseShellUser{owner, kOverflowGroup, {}, "/"};
}

// The shell that reads databases of `owner`, made with its folder the first time; nullptr when
// no folder can be made. Its script starts by trusting no schema and, with our file layer,
// loading it in its reading mode.
BrowserQueryBatch::Shell* BrowserQueryBatch::shellFor(std::uint32_t owner) {
    auto account = readingAccount(owner);
    const std::uint32_t key = account ? account->uid : static_cast<std::uint32_t>(::geteuid());
    for (const auto& shell : shells_) {
        if (shell->key == key) return shell.get();
    }
    auto folder = BrowserReadingFolder::make();
    if (!folder) return nullptr;
    auto shell = std::make_unique<Shell>(Shell{key, std::move(account), std::move(*folder), {}, 0, 0});
    shell->line("PRAGMA trusted_schema=OFF;");
    if (guard_) {
        shell->line(".load " + BrowserDatabaseShell::dotArgument(*guard_) + " " +
                    std::string(BrowserDatabaseShell::kGuardReadingEntry));
    }
    shell->setupLines = shell->lines;
    shells_.push_back(std::move(shell));
    return shells_.back().get();
}

std::string BrowserQueryBatch::attachedURI(const std::string& name, bool guarded) {
    std::string parameters = "mode=rw";
    if (guarded) parameters += "&vfs=" + std::string(BrowserDatabaseShell::kGuardReadingVFS);
    return BrowserPrivacyQueries::sqliteFileURI(name, parameters);
}

std::size_t BrowserQueryBatch::add(const std::string& path, const std::vector<std::string>& queries) {
    const std::size_t first = queries_.size();
    queries_.resize(first + queries.size());
    for (std::size_t at = first; at < queries_.size(); ++at) queries_[at].path = path;
    if (ran_) return first;
    Shell* shell = nullptr;
    const std::string name = "database-" + std::to_string(++databases_);
    BrowserDatabaseSnapshot::Failure failure;
    // A journal goes into the copy only where the layer keeps its playback inside the folder.
    const auto snapshot = BrowserDatabaseSnapshot::take(
        environment_.root, path,
        [&](std::uint32_t owner) -> const BrowserReadingFolder* {
            shell = shellFor(owner);
            return shell != nullptr ? &shell->folder : nullptr;
        },
        name, guard_.has_value(), budget_, environment_.stop, &failure);
    for (std::size_t at = first; at < queries_.size(); ++at) {
        Query& query = queries_[at];
        query.found = snapshot.has_value() || !failure.absent;
        if (!snapshot) query.failure = failure;
        if (snapshot && snapshot->logLeftOut) {
            query.failure = snapshot->logLeftOut;
            query.withoutLog = true;
        }
    }
    if (!snapshot || shell == nullptr) return first;
    std::size_t number = 0;
    while (shells_[number].get() != shell) ++number;
    Shell::Database database{snapshot->name, shell->lines + 1, 0, {}};
    shell->line("ATTACH " + BrowserPrivacyDeletion::sqlLiteral(attachedURI(snapshot->name, guard_.has_value())) +
                " AS browser_database;");
    for (std::size_t at = 0; at < queries.size(); ++at) {
        queries_[first + at].shell = number;
        queries_[first + at].line = shell->lines + 1;
        database.queries.push_back(first + at);
        shell->line(queries[at]);
        shell->line(".print " + std::string(BrowserPrivacyQueries::kQueryEndMark));
        ++shell->asked;
    }
    database.detach = shell->lines + 1;
    shell->line("DETACH browser_database;");
    shell->databases.push_back(std::move(database));
    return first;
}

void BrowserQueryBatch::run() {
    if (ran_) return;
    ran_ = true;
    for (std::size_t number = 0; number < shells_.size(); ++number) {
        Shell& shell = *shells_[number];
        if (shell.asked == 0) continue;
        // The copies are made: the folder is hers from now on, and nothing of ours is written there.
        if (shell.account && !shell.folder.handOver(shell.account->uid, shell.account->gid)) continue;
        BrowserDatabaseShellRun run;
        run.executable = ToolPaths::resolve(kQuerySQLiteTool);
        run.folder = shell.folder.descriptor();
        run.arguments = {"-init", "/dev/null", "-batch", "-separator", "\t", ":memory:"};
        run.opening = std::move(shell.script);
        run.readyLines = 0;
        run.timeoutSeconds = secondsPerQuery_ * static_cast<double>(shell.asked);
        run.user = shell.account;
        run.stop = environment_.stop;
        CommandResult result =
            environment_.databaseShell ? environment_.databaseShell(run) : BrowserDatabaseShell::run(run);
        // Out of time, not started or stopped: nothing is known. Running out of time is said as
        // such (a stop is told by the stop itself, when the query's outcome is asked).
        if (result.status < 0) {
            if (result.status == kCommandTimedOut) {
                for (Query& asked : queries_) {
                    if (asked.line != 0 && asked.shell == number) asked.problem = BrowserReadProblem::timedOut;
                }
            }
            continue;
        }
        outputs_.push_back(std::move(result.output));
        const std::string_view output = outputs_.back();
        const ShellErrors errors = shellErrors(shell, result.status, result.error);
        std::size_t query = 0;  // the next of this shell's queries, in script order
        const auto next = [&]() -> Query* {
            while (query < queries_.size() && (queries_[query].line == 0 || queries_[query].shell != number)) ++query;
            return query < queries_.size() ? &queries_[query++] : nullptr;
        };
        forEachMarkedSection(output, [&](std::string_view section) {
            Query* asked = next();
            if (asked == nullptr) return false;
            asked->answered = true;
            asked->section = section;
            return true;
        });
        // Whatever the shell said went wrong takes back the answer of what it concerns.
        for (const Shell::Database& database : shell.databases) {
            for (const std::size_t each : database.queries) {
                Query& asked = queries_[each];
                std::optional<BrowserReadProblem> problem = errors.all;
                if (const auto found = errors.databases.find(database.name); found != errors.databases.end()) {
                    problem = found->second;
                }
                if (!problem && errors.lines.contains(asked.line)) problem = BrowserReadProblem::failed;
                if (!problem) continue;
                asked.answered = false;
                asked.section = {};
                asked.problem = *problem;
            }
        }
    }
}

// What the shell's standard error and exit status say went wrong. sqlite3 names a failed
// statement "… near line N: …" and ends with 1 after any; our file layer names a refused file
// "corvane-guard: refused <what>: <name>". An error that names neither (the lines that show a
// named error's statement aside), a status other than 0 and 1, or a 1 with no error named,
// leaves every query of the shell without an answer: which of them it concerns is not known.
BrowserQueryBatch::ShellErrors BrowserQueryBatch::shellErrors(const Shell& shell, int status, std::string_view errors) {
    ShellErrors found;
    bool named = false;
    bool context = false;  // the lines after a named error that show where it is
    forEachOutputLine(errors, [&](std::string_view line) {
        named = true;
        // sqlite3 follows an error with the statement and a caret, each line indented by two spaces.
        if (context && line.starts_with("  ")) return;
        context = false;
        constexpr std::string_view kRefused = "corvane-guard: refused ";
        if (line.starts_with(kRefused)) {
            const std::size_t colon = line.find(": ", kRefused.size());
            std::string_view name = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 2);
            for (const std::string_view side : {"-wal", "-journal", "-shm"}) {
                if (name.ends_with(side)) name.remove_suffix(side.size());
            }
            const bool ours = std::any_of(shell.databases.begin(), shell.databases.end(),
                                          [&](const Shell::Database& database) { return database.name == name; });
            if (ours) {
                found.databases[std::string(name)] = BrowserReadProblem::refused;
            } else {
                found.all = BrowserReadProblem::failed;
            }
            return;
        }
        const auto lines = failedLines(line);
        if (lines.empty()) {
            found.all = BrowserReadProblem::failed;
            return;
        }
        context = true;
        for (const std::size_t number : lines) {
            if (number <= shell.setupLines) {
                found.all = BrowserReadProblem::failed;
                continue;
            }
            const auto database = std::find_if(shell.databases.begin(), shell.databases.end(),
                                               [&](const Shell::Database& each) {
                                                   return number >= each.attach && number <= each.detach;
                                               });
            if (database == shell.databases.end()) {
                found.all = BrowserReadProblem::failed;
            } else if (number == database->attach || number == database->detach) {
                // Not attached, or still attached when the next one is: none of its rows can be told.
                found.databases.try_emplace(database->name, BrowserReadProblem::failed);
            } else {
                found.lines.insert(number);
            }
        }
    });
    if (status != 0 && (status != 1 || !named)) found.all = BrowserReadProblem::failed;
    return found;
}

bool BrowserQueryBatch::answered(std::size_t index) const { return index < queries_.size() && queries_[index].answered; }

bool BrowserQueryBatch::found(std::size_t index) const { return index < queries_.size() && queries_[index].found; }

std::optional<BrowserUnreadFile> BrowserQueryBatch::leftOut(std::size_t index) const {
    if (index >= queries_.size()) return std::nullopt;
    const Query& query = queries_[index];
    if (!query.found) return std::nullopt;
    BrowserUnreadFile unread{query.path, BrowserReadProblem::failed, false, 0, 0};
    if (query.failure && !query.withoutLog) {
        unread.problem = query.failure->problem;
        unread.roomNeeded = query.failure->roomNeeded;
        unread.roomFree = query.failure->roomFree;
        unread.errnoValue = query.failure->errnoValue;
        return unread;
    }
    if (!query.answered) {
        // Copied, but the shell gave no answer: it did not start, ran out of time, was stopped,
        // or named an error of this query.
        unread.problem = environment_.stop.stop_requested() ? BrowserReadProblem::stopped : query.problem;
        return unread;
    }
    if (!query.failure) return std::nullopt;
    unread.problem = query.failure->problem;
    unread.withoutLog = true;
    unread.roomNeeded = query.failure->roomNeeded;
    unread.roomFree = query.failure->roomFree;
    unread.errnoValue = query.failure->errnoValue;
    return unread;
}

std::vector<BrowserPrivacyQueries::GroupedRow> BrowserQueryBatch::take(std::size_t index) {
    if (index >= queries_.size()) return {};
    return BrowserPrivacyQueries::groupedRows(std::exchange(queries_[index].section, {}));
}

std::string BrowserQueryBatch::takeText(std::size_t index) {
    if (index >= queries_.size()) return {};
    std::string text;
    forEachOutputLine(std::exchange(queries_[index].section, {}), [&](std::string_view line) {
        text.append(line);
        text.push_back('\n');
    });
    return text;
}

std::vector<std::string> BrowserQueryBatch::markedSections(std::string_view output) {
    std::vector<std::string> sections;
    forEachMarkedSection(output, [&](std::string_view section) {
        std::string& text = sections.emplace_back();
        forEachOutputLine(section, [&](std::string_view line) {
            text.append(line);
            text.push_back('\n');
        });
        return true;
    });
    return sections;
}

std::vector<std::size_t> BrowserQueryBatch::failedLines(std::string_view errors) {
    std::vector<std::size_t> lines;
    constexpr std::string_view kNear = "near line ";
    std::size_t at = 0;
    while ((at = errors.find(kNear, at)) != std::string_view::npos) {
        at += kNear.size();
        std::size_t value = 0;
        const auto [end, error] = std::from_chars(errors.data() + at, errors.data() + errors.size(), value);
        if (error == std::errc()) lines.push_back(value);
        at = static_cast<std::size_t>(end - errors.data());
    }
    return lines;
}

std::vector<BrowserPrivacyRecord> BrowserPrivacyQueries::sqliteGroupedRecords(
    const BrowserPrivacyEnvironment& environment, BrowserPrivacyBrowser browser, const std::string& path,
    const std::string& query, BrowserPrivacyRecordKind kind, const std::string& category,
    const std::string& profileName, const std::function<std::string(const std::string&)>& title) {
    return groupedRecords(queryGroupedRows(environment, path, query), browser, path, fileAnchor(environment, path),
                          kind, category, profileName, title);
}

std::vector<BrowserPrivacyRecord> BrowserPrivacyQueries::groupedRecords(
    std::vector<GroupedRow> rows, BrowserPrivacyBrowser browser, const std::string& path,
    const std::optional<RemovalAnchor>& anchor, BrowserPrivacyRecordKind kind, const std::string& category,
    const std::string& profileName, const std::function<std::string(const std::string&)>& title) {
    std::vector<BrowserPrivacyRecord> records;
    records.reserve(rows.size());
    // Made once: every record of the file shares them.
    const SharedText sharedCategory(category);
    const SharedText subtitle("Profilo " + profileName);
    const SharedText sharedPath(path);
    const SharedOptional<RemovalAnchor> sharedAnchor(anchor);
    for (auto& row : rows) {
        const auto bytes = markedBytes(row.text);
        std::string shown = bytes ? shownBytes(title(*bytes)) : title(row.text);
        records.push_back(BrowserPrivacyRecord{browser, kind, sharedCategory, std::move(shown), subtitle, row.count,
                                               sharedPath, std::move(row.text), sharedAnchor});
    }
    return records;
}

std::optional<RemovalAnchor> BrowserPrivacyQueries::fileAnchor(const BrowserPrivacyEnvironment& environment,
                                                                const std::string& path) {
    return RemovalAnchors::make(environment.root, path);
}

std::function<std::string(const std::string&)> BrowserPrivacyQueries::titleOr(const char* placeholder) {
    return [placeholder](const std::string& text) { return text.empty() ? std::string(placeholder) : text; };
}

std::optional<std::string> BrowserPrivacyQueries::urlHost(std::string_view url) {
    if (const auto host = urlHostView(url)) return std::string(*host);
    return std::nullopt;
}

// What ParsedURL accepts as a URL with a scheme and a host, read in place: a history holds
// thousands of URLs, and grouping them must not copy each one several times to find its host.
std::optional<std::string_view> BrowserPrivacyQueries::urlHostView(std::string_view url) {
    if (url.empty()) return std::nullopt;
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
    }
    // A scheme: a letter, then letters, digits, "+", "-" or ".", up to the first ":", which
    // comes before any "/", "?" or "#".
    const std::size_t colon = url.find_first_of(":/?#");
    if (colon == std::string_view::npos || url[colon] != ':' || colon == 0) return std::nullopt;
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (!isLetter(url[0])) return std::nullopt;
    for (const char c : url.substr(0, colon)) {
        if (!isLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    // The authority: after "scheme://", up to the path, query or fragment.
    std::string_view authority = url.substr(colon + 1);
    if (!authority.starts_with("//")) return std::nullopt;
    authority.remove_prefix(2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const auto host = authorityHost(authority);
    if (!host || host->empty()) return std::nullopt;
    return host;
}

std::string BrowserPrivacyQueries::urlGroupName(std::string_view url) { return std::string(urlGroupView(url)); }

std::string_view BrowserPrivacyQueries::urlGroupView(std::string_view url) {
    if (url.empty()) return kLocalAddresses;
    return urlHostView(url).value_or(url);
}

std::vector<BrowserPrivacyRecord> BrowserPrivacyQueries::urlGroupedRecords(
    const BrowserPrivacyEnvironment& environment, BrowserPrivacyBrowser browser, const std::string& path,
    const std::string& query, BrowserPrivacyRecordKind kind, const std::string& category,
    const std::string& profileName) {
    return urlGroupedRecords(queryGroupedRows(environment, path, query), browser, path, fileAnchor(environment, path),
                             kind, category, profileName);
}

std::vector<BrowserPrivacyRecord> BrowserPrivacyQueries::urlGroupedRecords(
    std::vector<GroupedRow> rows, BrowserPrivacyBrowser browser, const std::string& path,
    const std::optional<RemovalAnchor>& anchor, BrowserPrivacyRecordKind kind, const std::string& category,
    const std::string& profileName) {
    std::vector<BrowserPrivacyRecord> records;
    // Looked up by a view of the row's host; a host's own copy is made once, when it is new.
    struct ViewHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::size_t, ViewHash, std::equal_to<>> groupIndex;
    groupIndex.reserve(rows.size());
    // Made once: every record of the file shares them.
    const SharedText sharedCategory(category);
    const SharedText subtitle(profileName);
    const SharedText sharedPath(path);
    const SharedOptional<RemovalAnchor> sharedAnchor(anchor);
    for (auto& row : rows) {
        // A value of bytes that are no text is grouped by its host as shown, apart from the texts
        // that show alike (its group is looked up behind the mark, which begins no text's group):
        // a removal of one never takes the other.
        const auto bytes = markedBytes(row.text);
        const std::string shown = bytes ? shownBytes(*bytes) : std::string();
        const std::string_view group = urlGroupView(bytes ? std::string_view(shown) : std::string_view(row.text));
        std::string markedGroup;
        if (bytes) {
            markedGroup.reserve(1 + group.size());
            markedGroup.push_back(kBytesMark);
            markedGroup.append(group);
        }
        const std::string_view lookup = bytes ? std::string_view(markedGroup) : group;
        const auto found = groupIndex.find(lookup);
        if (found == groupIndex.end()) {
            groupIndex.emplace(std::string(lookup), records.size());
            records.push_back(BrowserPrivacyRecord{browser, kind, sharedCategory, std::string(group), subtitle,
                                                   row.count, sharedPath, std::move(row.text), sharedAnchor});
            continue;
        }
        BrowserPrivacyRecord& record = records[found->second];
        record.itemCount = addedCount(record.itemCount, row.count);
        record.key.append(kKeySeparator);
        record.key.append(row.text);
    }
    // Each title's collation key made once: comparing keys byte by byte orders as the collator
    // does, without a collator call for every comparison of a long list.
    const LocalizedCollator& collator = LocalizedCollator::current(LocalizedCollator::Kind::caseInsensitive);
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(records.size());
    for (std::size_t index = 0; index < records.size(); ++index) order.emplace_back(collator.sortKey(records[index].title), index);
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        const int countA = records[a.second].itemCount;
        const int countB = records[b.second].itemCount;
        if (countA != countB) return countA > countB;
        return a.first < b.first;
    });
    std::vector<BrowserPrivacyRecord> sorted;
    sorted.reserve(records.size());
    for (const auto& each : order) sorted.push_back(std::move(records[each.second]));
    return sorted;
}

void BrowserPrivacyQueries::addBrowserTotal(const BrowserPrivacyEnvironment& environment, const std::string& category,
                                            const std::string& path, bool sensitive,
                                            std::vector<BrowserPrivacyRecord> records, BrowserPrivacyTotals& totals,
                                            std::optional<BrowserUnreadFile> unread) {
    const Presence there = presence(environment, path);
    std::optional<std::int64_t> measured;
    if (there.isThere()) {
        measured = fileSize(environment, path);
        // There a moment ago but not looked at now: its size is not known, and that is said.
        if (!measured && !unread) unread = notKnownFile(path, presence(environment, path));
    } else if (there.isUnknown() && !unread) {
        // Whether it is there could not be told (a folder on its way not searchable, a link
        // loop): named with the reason, never taken for a file that is not there.
        unread = notKnownFile(path, there);
    }
    if (!measured) {
        // Not there, or not reachable now: named when its reading left it out, with no rows and
        // no size; nothing at all when it is simply not there.
        if (!unread) return;
        const auto [found, inserted] = totals.try_emplace(category);
        if (inserted) {
            found->second.path = path;
            found->second.sensitive = sensitive;
        }
        found->second.unread.push_back(std::move(*unread));
        return;
    }
    const std::int64_t size = *measured;
    int count = 0;
    for (const auto& record : records) count = addedCount(count, record.itemCount);
    const auto [found, inserted] = totals.try_emplace(category);
    BrowserPrivacyTotal& total = found->second;
    if (unread) total.unread.push_back(std::move(*unread));
    if (inserted) {
        total.count = count;
        total.size = size;
        total.path = path;
        total.sensitive = sensitive;
        total.records = std::move(records);
        return;
    }
    total.count = addedCount(total.count, count);
    total.size = saturatingAdd(total.size, size);
    total.sensitive = total.sensitive || sensitive;
    total.records.insert(total.records.end(), std::make_move_iterator(records.begin()),
                         std::make_move_iterator(records.end()));
}

const std::vector<std::string>& BrowserPrivacyQueries::categories(BrowserPrivacyBrowser browser) {
    using namespace BrowserPrivacyCategory;
    static const std::vector<std::string> safari{kLocalStorage, kCookies, kHistory, kDownloads, kSessions, kFormData};
    static const std::vector<std::string> chrome{kCookies,   kHistory,  kDownloads, kSessions,
                                                 kPasswords, kSearches, kFormData};
    static const std::vector<std::string> gecko{kCookies, kHistory, kDownloads, kSessions, kPasswords, kFormData};
    switch (browser) {
        case BrowserPrivacyBrowser::safari: return safari;
        case BrowserPrivacyBrowser::chrome: return chrome;
        case BrowserPrivacyBrowser::firefox:
        case BrowserPrivacyBrowser::zen: return gecko;
    }
    return gecko;
}

std::optional<BrowserNotReadReason> BrowserPrivacyQueries::notReadByCorvane(BrowserPrivacyBrowser browser,
                                                                           std::string_view category) {
    using namespace BrowserPrivacyCategory;
    if (browser != BrowserPrivacyBrowser::safari) return std::nullopt;
    if (category == kLocalStorage) return BrowserNotReadReason::safariLocalStorage;
    if (category == kCookies) return BrowserNotReadReason::safariCookies;
    if (category == kFormData) return BrowserNotReadReason::safariFormValues;
    return std::nullopt;
}

bool BrowserPrivacyQueries::isSensitiveByDefault(std::string_view category) {
    using namespace BrowserPrivacyCategory;
    return category == kSessions || category == kPasswords || category == kFormData;
}

std::vector<BrowserPrivacyItem> BrowserPrivacyQueries::makeBrowserItems(BrowserPrivacyBrowser browser,
                                                                        const std::string& root,
                                                                        BrowserPrivacyTotals totals) {
    std::vector<BrowserPrivacyItem> items;
    for (const std::string& category : categories(browser)) {
        BrowserPrivacyItem item;
        item.browser = browser;
        item.category = category;
        if (const auto reason = notReadByCorvane(browser, category)) {
            // Nothing of Corvane reads it: not known, and why, whatever a total says.
            item.path = root;
            item.isSensitive = isSensitiveByDefault(category);
            item.state = BrowserCategoryState::notReadByCorvane;
            item.notReadReason = reason;
        } else if (const auto found = totals.find(category); found != totals.end()) {
            item.itemCount = found->second.count;
            item.path = found->second.path;
            item.size = found->second.size;
            item.isSensitive = found->second.sensitive;
            item.records = std::move(found->second.records);
            item.unread = std::move(found->second.unread);
        } else {
            item.path = root;
            item.isSensitive = isSensitiveByDefault(category);
        }
        items.push_back(std::move(item));
    }
    return items;
}

BrowserPrivacyReading BrowserPrivacyQueries::makeBrowserReading(BrowserPrivacyBrowser browser, const std::string& root,
                                                                BrowserPrivacyTotals totals, bool readAny) {
    BrowserPrivacyReading reading;
    reading.items = makeBrowserItems(browser, root, std::move(totals));
    reading.readAny = readAny;
    // In category order: a file feeding several categories (Chrome's History) is named once.
    for (const auto& item : reading.items) {
        for (const auto& unread : item.unread) {
            const bool named = std::any_of(reading.unread.begin(), reading.unread.end(),
                                           [&](const BrowserUnreadFile& each) { return each.path == unread.path; });
            if (!named) reading.unread.push_back(unread);
        }
    }
    return reading;
}

// ---- Files inside the Mac root ----

Presence BrowserPrivacyQueries::presence(const BrowserPrivacyEnvironment& environment, const std::string& path) {
    try {
        (void)inroot::open(environment.root, path, O_PATH);
        return Presence::there();
    } catch (const fsx::SystemError& error) {
        return Presence::ofFailure(error.errnoValue());
    } catch (const Error&) {
        return Presence::notKnown(EIO);
    }
}

BrowserUnreadFile BrowserPrivacyQueries::notKnownFile(const std::string& path, const Presence& presence) {
    BrowserUnreadFile file{path, BrowserReadProblem::notKnown, false, 0, 0};
    file.errnoValue = presence.isUnknown() ? presence.errnoValue() : EIO;
    return file;
}

std::optional<std::int64_t> BrowserPrivacyQueries::fileSize(const BrowserPrivacyEnvironment& environment,
                                                            const std::string& path) {
    try {
        const fsx::FD fd = inroot::open(environment.root, path, O_PATH);
        const fsx::Stat st = fsx::statDescriptor(fd.get());
        return st.isRegular() ? st.size : 0;
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<std::string> BrowserPrivacyQueries::readFile(const BrowserPrivacyEnvironment& environment,
                                                           const std::string& path, std::size_t maximumBytes) {
    try {
        // Looked at before it is opened: a FIFO or a device put in a profile is never opened.
        const fsx::FD fd = inroot::openRegular(environment.root, path, O_RDONLY);
        const fsx::Stat st = fsx::statDescriptor(fd.get());
        if (!st.isRegular() || st.size < 0 || static_cast<std::uint64_t>(st.size) > maximumBytes) return std::nullopt;
        std::string bytes;
        bytes.resize(static_cast<std::size_t>(st.size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
        // A file that grew while it was read is taken as far as its size said.
        return bytes;
    } catch (const Error&) {
        return std::nullopt;
    }
}

BrowserReadProblem BrowserPrivacyQueries::accessProblem(const BrowserPrivacyEnvironment& environment,
                                                        const std::string& path, bool folder) {
    try {
        const fsx::FD fd = folder ? inroot::open(environment.root, path, O_RDONLY | O_DIRECTORY)
                                  : inroot::openRegular(environment.root, path, O_RDONLY);
        if (!folder) {
            const fsx::Stat st = fsx::statDescriptor(fd.get());
            if (!st.isRegular()) return BrowserReadProblem::refused;
            // It opens: larger than a reading loads whole, or its reading failed after the open
            // (an I/O error). Never SQLite's failure: no database is read here.
            if (st.size > 0 && static_cast<std::uint64_t>(st.size) > kBrowserFileReadLimit) return BrowserReadProblem::limit;
        }
        return BrowserReadProblem::readFailed;
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() == EACCES || error.errnoValue() == EPERM) return BrowserReadProblem::denied;
        // Links that never end, a file where a folder belongs, or where a file belongs a folder, a
        // FIFO or a device (or something swapped while it was opened): not what the browser keeps there.
        if (error.errnoValue() == ELOOP || (folder && error.errnoValue() == ENOTDIR)) return BrowserReadProblem::refused;
        if (!folder && (error.errnoValue() == EISDIR || error.errnoValue() == ENXIO || error.errnoValue() == ESTALE)) {
            return BrowserReadProblem::refused;
        }
    } catch (const Error&) {
    }
    return BrowserReadProblem::failed;
}

std::optional<std::string> BrowserPrivacyQueries::resolvedFile(const BrowserPrivacyEnvironment& environment,
                                                               const std::string& path) {
    return inroot::resolvedPath(environment.root, path);
}

std::optional<std::vector<BrowserPrivacyQueries::Entry>> BrowserPrivacyQueries::listFolder(
    const BrowserPrivacyEnvironment& environment, const std::string& folder, bool includeHidden) {
    std::vector<Entry> entries;
    try {
        const fsx::FD fd = inroot::open(environment.root, folder, O_RDONLY | O_DIRECTORY);
        fsx::listDirectory(fd.get(), {}, [&](std::string_view name) {
            if (!includeHidden && name.front() == '.') return;
            entries.push_back(Entry{std::string(name), false, 0});
        });
        for (Entry& entry : entries) {
            try {
                const fsx::Stat st = fsx::statAt(fd.get(), entry.name);
                entry.isDirectory = st.isDirectory();
                entry.isLink = st.isSymbolicLink();
                if (st.isRegular()) entry.size = st.size;
            } catch (const fsx::SystemError& error) {
                // Listed without its facts (a folder that can be read but not searched): what it
                // is is not known, and why.
                entry.lookupError = error.errnoValue();
            } catch (const Error&) {
                entry.lookupError = EIO;
            }
        }
    } catch (const Error&) {
        return std::nullopt;
    }
    return entries;
}

}  // namespace corvane
