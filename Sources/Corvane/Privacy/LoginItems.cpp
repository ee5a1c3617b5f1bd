/*
 * Reads login items and removes them again. Reading always takes the shared login list: XDG
 * autostart entries on a Linux host, or the background-items file under a Mac root. When
 * authorization is requested, it also parses a `sfltool dumpbtm` dump, retried as root through an
 * administrator prompt if the plain run fails. Both sources are merged by path, with the dump's
 * record winning, and sorted by name. Removal first deletes matching entries from the shared list,
 * then sends the rest to a System Events AppleScript. Where osascript is missing,
 * `runRemovalScript` parses that script back and applies it to the shared list itself.
 */
#include "Corvane/Privacy/LoginItems.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <map>
#include <set>
#include <unistd.h>

#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/RecentItems.h"
#include "Corvane/Privacy/SharedFileListFile.h"
#include "Corvane/Privacy/StartupText.h"
#include "Corvane/Privacy/XdgAutostart.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/LocalizedCollator.h"
#include "Corvane/Shared/ParsedURL.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/TextLines.h"

namespace corvane {

namespace {

namespace P = PathUtilities;

// An application's Info.plist, read whole (padding must not hide its identifier).
constexpr std::size_t kMaximumInfoPlistBytes = 16u << 20;
// Only these keys of each dump record are kept; every other line is skipped, so a later line with
// the same key overwrites the earlier value.
constexpr std::string_view kKeptRecordKeys[] = {"Name", "Developer Name", "Type", "Disposition", "Identifier", "URL"};

// The three lines of a script's item that hold values.
constexpr std::string_view kPathTestStart = "if (path of currentItem as text) is \"";
// `loginRemovalTargets` finds the values by these exact prefixes and suffixes, so the script text
// built in `loginRemovalAppleScript` must keep them unchanged.
constexpr std::string_view kPathTestEnd = "\" then set matchesTarget to true";
// The index line carries the position of the item in the list given to the script; the parser
// pairs it with the nearest path line above it.
constexpr std::string_view kIndexStart = "copy \"";
constexpr std::string_view kIndexEnd = "\" to end of removedIndexes";

// Returns nullopt when the Info.plist is unreadable, unparsable, lacks CFBundleIdentifier or has
// it empty; callers then fall back to the path as identifier.
std::optional<std::string> bundleIdentifier(const MacRoot& root, const std::string& bundlePath) {
    const auto bytes = SharedFileListFile::bytesFollowingLinks(P::appendingPathComponent(bundlePath, "Contents/Info.plist"),
                                                               kMaximumInfoPlistBytes, root);
    const auto info = bytes ? PropertyList::parse(*bytes) : std::nullopt;
    const auto identifier = info ? info->stringForKey("CFBundleIdentifier") : std::nullopt;
    if (!identifier || identifier->empty()) return std::nullopt;
    return identifier;
}

// Case is folded after standardizing, so "/Applications/Foo.app" and "/applications/foo.app" fall
// together when merging.
std::string mergeKey(const std::string& path) { return startupText::lowercased(P::standardizedPath(path)); }

// A failed administrator step of `domain`: described in the language descriptions are looked up
// from when shown, so a record of it reads right in any later language; a prompt program a
// signal ended (it gave no exit status) is told as stopped by that signal.
Error loginStepFailure(const char* domain, const char* message, std::int32_t status, std::int32_t signal = 0) {
    const std::string language = AppErrorText::kDescriptionLanguage;
    return Error(domain, status,
                 signal > 0 ? AppErrorText::commandStopped(message, signal, language)
                            : AppErrorText::commandFailure(message, status, language));
}

}  // namespace

LoginItems::LoginItems(Dependencies dependencies) : d_(std::move(dependencies)) {}

// On the host, both the shared list and the background records come from XDG autostart. Under a
// Mac root, `hostBackgroundRecords` stays empty, which makes `read()` run sfltool instead.
LoginItems::Dependencies LoginItems::standard(CommandRunnerFunction runner, const std::string& home, const MacRoot& root,
                                              std::string language) {
    Dependencies dependencies;
    dependencies.runner = std::move(runner);
    dependencies.root = root;
    dependencies.language = std::move(language);
    if (root.isHost()) {
        const XdgAutostartContext autostart = XdgAutostartContext::fromEnvironment(home, dependencies.language);
        // Each call builds a new list object, so every snapshot reads the state afresh; the
        // captures are by value, keeping the closure valid after `standard` returns.
        dependencies.sharedList = [autostart, home, root]() -> std::unique_ptr<SharedLoginList> {
            return std::make_unique<AutostartLoginList>(autostart, home, root);
        };
        // Folders that autostart could not read are appended to the caller's list rather than
        // dropped.
        dependencies.hostBackgroundRecords = [autostart](std::vector<UnreadStartupFolder>& unread) {
            return XdgAutostart::backgroundRecords(autostart, &unread);
        };
    } else {
        dependencies.sharedList = [home, root]() -> std::unique_ptr<SharedLoginList> {
            return std::make_unique<BackgroundItemsLoginList>(BackgroundItemsLoginList::defaultPath(home), root);
        };
    }
    return dependencies;
}

// ---- Reading ----

std::vector<LoginItem> LoginItems::sharedListItems(std::vector<UnreadStartupFolder>& unread) const {
    std::vector<LoginItem> items;
    // A missing factory or a failed snapshot yields no items. Folders the list reports as unread
    // are still passed on, because they are collected before the early return.
    auto list = d_.sharedList ? d_.sharedList() : nullptr;
    const auto entries = list ? list->snapshot() : std::nullopt;
    if (list) {
        for (auto& folder : list->unreadFolders()) unread.push_back(std::move(folder));
    }
    if (!entries) return items;
    for (const auto& entry : *entries) {
        LoginItem item;
        item.path = entry.path;
        // Falls back to the path, the same convention the dump parser uses, so `read()` can tell
        // path-identified items apart.
        item.identifier = bundleIdentifier(d_.root, entry.path).value_or(entry.path);
        item.name = entry.displayName.empty() ? fileNameWithoutExtension(entry.path) : entry.displayName;
        item.developer = entry.note;
        item.isEnabled = entry.isEnabled;
        item.source = LoginItem::Source::sharedFileList;
        items.push_back(std::move(item));
    }
    return items;
}

// Same items as `read()`, with the unread-folder report discarded.
std::vector<LoginItem> LoginItems::scan(bool requestingAuthorization, std::stop_token stop) const {
    return read(requestingAuthorization, stop).items;
}

LoginItems::Reading LoginItems::read(bool requestingAuthorization, std::stop_token stop) const {
    Reading reading;
    std::vector<LoginItem> items = sharedListItems(reading.unreadFolders);
    if (requestingAuthorization) {
        std::string dump;
        if (d_.hostBackgroundRecords) {
            dump = d_.hostBackgroundRecords(reading.unreadFolders);
        } else {
            // Nothing of a Mac root runs: our sfltool reads its records as data (ToolPaths).
            CommandResult run = runMacTool(d_.runner, kDumpToolPath, {"dumpbtm"}, kDumpTimeLimit, stop);
            // A non-zero status means the direct run failed. The dump is retried as root, but only
            // with a program `PrivilegedTools` accepts; otherwise the locator's refusal text, or a
            // generic launch failure, is thrown.
            if (run.status != 0) {
                // As root only root's own sfltool runs (the host's, or ours reading a Mac root's
                // records as data), never the one a Mac root holds.
                const std::optional<PrivilegedTools::Program> privileged = PrivilegedTools::find(kDumpToolPath);
                if (!privileged) {
                    const std::optional<std::string> refused = ToolPaths::locate(kDumpToolPath).refusal;
                    if (refused) throw Error(kReadingDomain, kCommandLaunchFailed, *refused);
                    throw loginStepFailure(kReadingDomain, kReadingFailure, kCommandLaunchFailed);
                }
                const std::string command = privileged->commandText(kDumpToolPath) + " dumpbtm";
                const AdministratorPrompt::Outcome outcome =
                    AdministratorPrompt::run(AdministratorPrompt::script(command), kPromptTimeLimit, d_.runner, stop);
                // Throws for a dismissed, refused, timed-out or failed prompt; only a completed
                // run reaches the dump.
                AdministratorPrompt::requireDone(outcome, [](std::int32_t status, std::int32_t signal) {
                    return loginStepFailure(kReadingDomain, kReadingFailure, status, signal);
                });
                run = outcome.result;
            }
            dump = std::move(run.output);
        }
        for (auto& item : loginItems(dump)) {
            // The dump names the Mac's paths; inside a Mac root they are mapped into it.
            const bool identifiedByPath = item.identifier == item.path;
            item.path = d_.root.path(item.path);
            if (identifiedByPath) item.identifier = item.path;
            items.push_back(std::move(item));
        }
    }
    // Shared-list items come first, so a dump record of the same path replaces them in their
    // position.
    reading.items = merged(items, stop);
    return reading;
}

// A "UUID:" line closes the current record and starts the next. Lines before the first UUID form a
// record of their own, and lines without a colon are ignored. Only the first colon splits, so
// "Name: Foo: Bar" gives key "Name" and value "Foo: Bar".
std::vector<LoginItem> LoginItems::loginItems(std::string_view dump) {
    using Record = std::map<std::string, std::string, std::less<>>;
    std::vector<Record> records;
    Record current;
    for (const std::string_view raw : nonEmptyLines(dump)) {
        const std::string line = startupText::trimmed(raw);
        if (line.starts_with("UUID:")) {
            if (!current.empty()) records.push_back(std::move(current));
            current.clear();
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = startupText::trimmed(std::string_view(line).substr(0, colon));
        if (std::find(std::begin(kKeptRecordKeys), std::end(kKeptRecordKeys), key) == std::end(kKeptRecordKeys)) continue;
        current[key] = startupText::trimmed(std::string_view(line).substr(colon + 1));
    }
    if (!current.empty()) records.push_back(std::move(current));

    std::vector<LoginItem> items;
    for (const auto& record : records) {
        const auto value = [&](std::string_view key) -> std::optional<std::string> {
            const auto found = record.find(key);
            return found == record.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        const auto type = value("Type");
        const auto url = value("URL");
        // Kept only if its Type mentions "login item" in any case and it has a URL with a usable
        // file path.
        if (!type || !startupText::contains(startupText::lowercased(*type), "login item") || !url) continue;
        const auto path = filePath(*url);
        if (!path) continue;
        LoginItem item;
        item.path = *path;
        const auto identifier = value("Identifier");
        item.identifier = identifier && !identifier->empty() ? *identifier : item.path;
        const auto name = value("Name");
        item.name = name && !name->empty() ? *name : fileNameWithoutExtension(item.path);
        item.developer = value("Developer Name");
        const auto disposition = value("Disposition");
        // An absent disposition counts as enabled. Otherwise both words must appear: "[enabled,
        // allowed, visible]" is enabled, "[disabled, allowed, visible]" is not, since "disabled"
        // does not contain "enabled".
        if (!disposition || disposition->empty()) {
            item.isEnabled = true;
        } else {
            const std::string lower = startupText::lowercased(*disposition);
            item.isEnabled = startupText::contains(lower, "enabled") && startupText::contains(lower, "allowed");
        }
        item.source = LoginItem::Source::backgroundTaskManagement;
        items.push_back(std::move(item));
    }
    return items;
}

std::optional<std::string> LoginItems::filePath(std::string_view url) {
    const auto start = url.find("file://");
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view text = url.substr(start);
    const auto end = text.find_first_of(" \t\r\n\v\f>),");
    if (end != std::string_view::npos) text = text.substr(0, end);
    const auto parsed = ParsedURL::parse(text);
    if (!parsed || !parsed->isFileURL()) return std::nullopt;
    const std::string path = P::standardizedPath(parsed->decodedPath());
    if (path.empty() || path.front() != '/') return std::nullopt;
    return path;
}

// The first item of each key keeps its slot. A later item replaces it only if it comes from the
// background task dump, so among several dump items of one path the last wins.
std::vector<LoginItem> LoginItems::merged(const std::vector<LoginItem>& items, std::stop_token stop) {
    std::vector<LoginItem> kept;
    std::map<std::string, std::size_t> byKey;
    for (const auto& item : items) {
        // A stop ends merging early; the items merged so far are still sorted and returned.
        if (stop.stop_requested()) break;
        const std::string key = mergeKey(item.path);
        const auto found = byKey.find(key);
        if (found == byKey.end()) {
            byKey.emplace(key, kept.size());
            kept.push_back(item);
        } else if (item.source == LoginItem::Source::backgroundTaskManagement) {
            kept[found->second] = item;
        }
    }
    const LocalizedCollator& collator = LocalizedCollator::current(LocalizedCollator::Kind::caseInsensitive);
    std::vector<std::pair<std::string, std::size_t>> keys;
    for (std::size_t i = 0; i < kept.size(); ++i) keys.emplace_back(collator.sortKey(kept[i].name), i);
    // Collator keys compare case-insensitively, and the stable sort keeps equal names in their
    // merged order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<LoginItem> sorted;
    sorted.reserve(kept.size());
    for (const auto& [key, index] : keys) sorted.push_back(std::move(kept[index]));
    return sorted;
}

// ---- Removal ----

std::string LoginItems::loginRemovalAppleScript(const std::vector<LoginItem>& items) {
    // Each item gets its own block that refetches every login item, because earlier deletes change
    // the list. Only the first match is deleted, and `try` lets an unreadable path or a failed
    // delete skip that item without ending the script. Indexes deleted, e.g. 0 and 2, come back as
    // "0|2".
    std::vector<std::string> lines{"tell application \"System Events\"", "set removedIndexes to {}"};
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string index = std::to_string(i);
        lines.insert(lines.end(), {
                                      "set currentItems to every login item",
                                      "repeat with currentItem in currentItems",
                                      "set matchesTarget to false",
                                      "try",
                                      std::string(kPathTestStart) +
                                          AdministratorPrompt::escapedForAppleScript(items[i].path, true) +
                                          std::string(kPathTestEnd),
                                      "end try",
                                      "if matchesTarget then",
                                      "try",
                                      "delete currentItem",
                                      std::string(kIndexStart) + index + std::string(kIndexEnd),
                                      "exit repeat",
                                      "end try",
                                      "end if",
                                      "end repeat",
                                  });
    }
    lines.insert(lines.end(), {"set AppleScript's text item delimiters to \"|\"", "return removedIndexes as text",
                               "end tell"});
    std::string script;
    // Lines are joined by "\n" without a trailing newline; the parser requires exactly the first
    // line followed by "\n".
    for (std::size_t i = 0; i < lines.size(); ++i) script += (i == 0 ? "" : "\n") + lines[i];
    return script;
}

// Inverts `loginRemovalAppleScript`. Each path line sets the pending path, and each index line
// must parse wholly as an int and follow a path; otherwise the whole parse gives nullopt. Other
// lines are ignored, and a path with no index line is overwritten by the next path.
std::optional<std::vector<std::pair<int, std::string>>> LoginItems::loginRemovalTargets(std::string_view script) {
    if (!script.starts_with("tell application \"System Events\"\n")) return std::nullopt;
    std::vector<std::pair<int, std::string>> targets;
    std::optional<std::string> path;
    std::size_t start = 0;
    // `<=` also reads a last line without a newline; `start = end + 1` then passes the size and
    // ends the loop.
    while (start <= script.size()) {
        std::size_t end = script.find('\n', start);
        if (end == std::string_view::npos) end = script.size();
        const std::string_view line = script.substr(start, end - start);
        start = end + 1;
        if (line.starts_with(kPathTestStart) && line.ends_with(kPathTestEnd) &&
            line.size() >= kPathTestStart.size() + kPathTestEnd.size()) {
            path = AdministratorPrompt::unescapedFromAppleScript(
                line.substr(kPathTestStart.size(), line.size() - kPathTestStart.size() - kPathTestEnd.size()));
            if (!path) return std::nullopt;
        } else if (line.starts_with(kIndexStart) && line.ends_with(kIndexEnd)) {
            const std::string_view digits =
                line.substr(kIndexStart.size(), line.size() - kIndexStart.size() - kIndexEnd.size());
            int index = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
            if (error != std::errc() || end != digits.data() + digits.size() || !path) return std::nullopt;
            targets.emplace_back(index, std::move(*path));
            path.reset();
        }
    }
    return targets;
}

// Splits the trimmed output on '|'. Pieces that are not wholly a number, or fall outside [0,
// count), are skipped, and repeats are dropped in first-seen order: " 2|0|2|x|9\n" with count 3
// gives [2, 0].
std::vector<int> LoginItems::removedIndexes(std::string_view output, std::size_t count) {
    std::vector<int> indexes;
    const std::string text = startupText::trimmed(output);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('|', start);
        if (end == std::string::npos) end = text.size();
        const std::string piece = startupText::trimmed(std::string_view(text).substr(start, end - start));
        start = end + 1;
        int index = -1;
        const auto [last, error] = std::from_chars(piece.data(), piece.data() + piece.size(), index);
        if (piece.empty() || error != std::errc() || last != piece.data() + piece.size()) continue;
        if (index < 0 || static_cast<std::size_t>(index) >= count) continue;
        if (std::find(indexes.begin(), indexes.end(), index) == indexes.end()) indexes.push_back(index);
    }
    return indexes;
}

// Each entry goes to the first item with the same standardized path, compared exactly, not
// case-folded as in merging. All tokens are removed in one call, and only the tokens that call
// reports turn into removed ids.
std::set<std::string> LoginItems::removeFromSharedList(const std::vector<LoginItem>& items) const {
    std::set<std::string> removed;
    auto list = d_.sharedList ? d_.sharedList() : nullptr;
    const auto entries = list ? list->snapshot() : std::nullopt;
    if (!entries) return removed;
    std::map<std::size_t, std::string> matches;  // entry token -> the id it removes
    for (const auto& entry : *entries) {
        const std::string entryPath = P::standardizedPath(entry.path);
        for (const auto& item : items) {
            if (P::standardizedPath(item.path) == entryPath) {
                matches.emplace(entry.token, item.id());
                break;
            }
        }
    }
    std::set<std::size_t> tokens;
    for (const auto& [token, id] : matches) tokens.insert(token);
    for (const std::size_t token : list->remove(tokens)) removed.insert(matches.at(token));
    return removed;
}

// Runs osascript when it resolves to an executable. Otherwise it plays System Events' part on the
// shared list, answering an unreadable script with status 1 and an osascript-shaped error.
CommandResult LoginItems::runRemovalScript(const std::string& script, std::stop_token stop) const {
    const std::string osascript = ToolPaths::resolve(kScriptToolPath);
    if (startupText::isExecutable(osascript)) return d_.runner(osascript, {"-e", script}, kPromptTimeLimit, stop);
    // System Events' part, done here on the shared login list: for each target, the first entry
    // with its path is deleted.
    const auto targets = loginRemovalTargets(script);
    if (!targets) return {1, {}, "execution error: the script could not be read. (-2741)"};
    std::string output;
    for (const auto& [index, path] : *targets) {
        // A stop returns `kCommandCancelled`, and entries already removed stay removed.
        if (stop.stop_requested()) return {kCommandCancelled, {}, {}};
        // A fresh list and snapshot for each target, so its tokens reflect the removals already
        // made.
        auto list = d_.sharedList ? d_.sharedList() : nullptr;
        const auto entries = list ? list->snapshot() : std::nullopt;
        if (!entries) continue;
        const std::string wanted = P::standardizedPath(path);
        for (const auto& entry : *entries) {
            if (P::standardizedPath(entry.path) != wanted) continue;
            if (!list->remove({entry.token}).empty()) output += (output.empty() ? "" : "|") + std::to_string(index);
            break;
        }
    }
    // The indexes are joined by '|' and end in a newline, as osascript prints, so `removedIndexes`
    // reads both paths the same way.
    return {0, output + "\n", {}};
}

// An empty request returns at once without a prompt. Items the shared list removed directly never
// reach the script.
LoginItemRemovalResult LoginItems::remove(const std::vector<LoginItem>& items, std::stop_token stop) const {
    LoginItemRemovalResult result;
    if (items.empty()) return result;
    result.removedIDs = removeFromSharedList(items);
    std::vector<LoginItem> remaining;
    for (const auto& item : items) {
        if (!result.removedIDs.contains(item.id())) remaining.push_back(item);
    }
    if (remaining.empty()) return result;
    const AdministratorPrompt::Outcome outcome =
        AdministratorPrompt::outcome(AdministratorPrompt::Program::osascript, runRemovalScript(loginRemovalAppleScript(remaining), stop));
    // A failed or cancelled script throws before any results are recorded.
    AdministratorPrompt::requireDone(outcome, [](std::int32_t status, std::int32_t signal) {
        return loginStepFailure(kRemovalDomain, kRemovalFailure, status, signal);
    });
    const CommandResult& run = outcome.result;
    // The indexes count positions in `remaining`, not in `items`, because the script was built
    // from `remaining`.
    for (const int index : removedIndexes(run.output, remaining.size())) {
        result.removedIDs.insert(remaining[static_cast<std::size_t>(index)].id());
    }
    // The names of items still not removed are listed in the order given.
    for (const auto& item : items) {
        if (!result.removedIDs.contains(item.id())) result.unremovedNames.push_back(item.name);
    }
    return result;
}

}  // namespace corvane
