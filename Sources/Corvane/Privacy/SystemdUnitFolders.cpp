/*
 * Finds and reads systemd unit files the way the service manager and systemctl do, to report each
 * service, socket, timer and path unit with the command it runs and whether something enables it.
 * SystemdPlaces supplies the home, XDG and runtime folders and maps machine paths under a root,
 * and systemdSearchFolders turns them into the unit folders, most important first. The
 * SystemdUnitFolders constructor lists every folder once, recording its entries and the links
 * inside its .wants, .requires and .upholds folders. units() and unitAt() then work only from that
 * listing: they pick the winning file for a name, stream it and its drop-ins through
 * UnitStreamParser keeping only the listed settings, expand specifiers, and follow a trigger to
 * the service it starts.
 */
#include "Corvane/Privacy/SystemdUnitFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/TextLines.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

namespace P = PathUtilities;

// The whitespace set shared by trimming, word splitting and line parsing.
constexpr std::string_view kUnitWhitespace = " \t\n\r";
// The characters isValid allows in a unit name's prefix and instance; '@' is absent, so a name can
// hold only the one '@' that splits them.
constexpr std::string_view kUnitNameCharacters =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ:-_.\\";
// The only suffixes type() accepts; a name ending in anything else has no type and is never valid.
constexpr std::string_view kUnitTypes[] = {"service", "socket", "target", "device", "mount", "automount",
                                           "swap",    "timer",  "path",   "slice",  "scope"};
// Folder-name suffixes whose entries pull units in; the constructor records what such folders hold
// in Listing::pulling.
constexpr std::string_view kPullingSuffixes[] = {".wants", ".requires", ".upholds"};
// isValid rejects any longer name.
constexpr std::size_t kMaximumUnitNameBytes = 255;

// Trims kUnitWhitespace from both ends; empty or all-whitespace text gives an empty view. For
// example " a b\t" gives "a b".
std::string_view strippedUnitText(std::string_view text) {
    const auto first = text.find_first_not_of(kUnitWhitespace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kUnitWhitespace);
    return text.substr(first, last - first + 1);
}

// extract_first_word with unquoting and, when `unescape`, C escapes (else escapes are kept).
// Returns false for a malformed word; an empty `word` with `found` false means the end.
bool nextUnitWord(std::string_view& p, std::string& word, bool& found, bool unescape) {
    // Both outputs are reset first, so once only whitespace remains the caller sees an empty word
    // with `found` false.
    word.clear();
    found = false;
    const auto start = p.find_first_not_of(kUnitWhitespace);
    // Nothing but whitespace is left: `p` is emptied and the call succeeds with `found` false,
    // which unitWords and commands read as the end.
    if (start == std::string_view::npos) {
        p = {};
        return true;
    }
    p.remove_prefix(start);
    found = true;
    // `quote` holds the open quote character, zero outside quotes; whitespace inside quotes
    // belongs to the word, and the quote characters themselves are dropped.
    char quote = 0;
    while (!p.empty()) {
        const char c = p.front();
        // Unquoted whitespace ends the word and stays in `p` for the next call.
        if (quote == 0 && kUnitWhitespace.find(c) != std::string_view::npos) break;
        p.remove_prefix(1);
        // A quote closes only on the same character, so a ' inside "..." is kept as a plain
        // character.
        if (quote != 0 && c == quote) {
            quote = 0;
        } else if (quote == 0 && (c == '\'' || c == '"')) {
            quote = c;
        } else if (c == '\\') {
            // A backslash with nothing after it is malformed.
            if (p.empty()) return false;
            // Without unescaping, only the backslash and the next character are copied as a pair;
            // for "\x41" the remaining "41" then follows as plain characters, so all four survive.
            if (!unescape) {
                word.push_back('\\');
                word.push_back(p.front());
                p.remove_prefix(1);
                continue;
            }
            // The longest escape is "\U" and eight digits.
            std::size_t length = 1;
            if (p.front() == 'x') length = 3;
            if (p.front() == 'u') length = 5;
            if (p.front() == 'U') length = 9;
            if (p.front() >= '0' && p.front() <= '7') length = 3;
            // Too few characters left for the escape is malformed; the digits themselves are
            // checked by unescaped.
            if (p.size() < length) return false;
            // Decoding exactly this one escape through SystemdCommandLine::unescaped keeps word
            // escapes under the same rules as whole texts, including its refusal of NUL.
            const auto decoded = SystemdCommandLine::unescaped(std::string("\\") + std::string(p.substr(0, length)));
            if (!decoded) return false;
            word += *decoded;
            p.remove_prefix(length);
        } else {
            word.push_back(c);
        }
    }
    // An unterminated quote at the end of the input is malformed.
    return quote == 0;
}

// Splits a value into words with escapes kept as written; a malformed word ends the list quietly,
// and the words before it are kept. load uses it for the [Install] lists.
std::vector<std::string> unitWords(std::string_view value) {
    std::vector<std::string> words;
    std::string word;
    bool found = false;
    while (nextUnitWord(value, word, found, false) && found) words.push_back(word);
    return words;
}

// Accepts ASCII hex digits in either case.
bool isUnitHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character isUnitHexDigit accepted; anything else falls through to the uppercase
// formula.
unsigned unitHexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

// The part before "@" or before the type.
std::string_view unitPrefix(std::string_view name) {
    const auto at = name.find('@');
    if (at != std::string_view::npos) return name.substr(0, at);
    return name.substr(0, name.rfind('.'));
}

std::string_view unitInstance(std::string_view name) {
    const auto at = name.find('@');
    if (at == std::string_view::npos) return {};
    const auto dot = name.rfind('.');
    return name.substr(at + 1, dot - at - 1);
}

// systemd's unit-name unescaping of an instance for %I: "\xNN" is that byte, "-" is "/".
std::string unescapedInstance(std::string_view instance) {
    std::string out;
    for (std::size_t i = 0; i < instance.size(); ++i) {
        // Each dash becomes a slash, so "home-user" gives "home/user".
        if (instance[i] == '-') {
            out.push_back('/');
        } else if (instance[i] == '\\' && i + 3 < instance.size() && instance[i + 1] == 'x' &&
                   isUnitHexDigit(instance[i + 2]) && isUnitHexDigit(instance[i + 3])) {
            // Two hex digits become one byte, so "\x2d" yields a literal '-' rather than a slash.
            out.push_back(static_cast<char>(unitHexValue(instance[i + 2]) * 16 + unitHexValue(instance[i + 3])));
            // Skips 'x' and the first digit; the loop's increment passes the second.
            i += 3;
        } else {
            // Any other character, including a backslash not followed by 'x' and two hex digits,
            // is copied unchanged.
            out.push_back(instance[i]);
        }
    }
    return out;
}

// Only these lowercase spellings are true; any other text, including "True" or an empty value, is
// false. It is used for Accept=.
bool parsedBoolean(std::string_view value) {
    const std::string text(value);
    return text == "1" || text == "yes" || text == "y" || text == "true" || text == "t" || text == "on";
}

// Only the leading '/' is checked; nothing is normalised.
bool isAbsoluteSystemdPath(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Relative pieces are dropped, so the list can end up empty, and then it still replaces the
// defaults.
std::vector<std::string> absoluteSystemdPathList(const char* value) {
    std::vector<std::string> out;
    for (const auto piece : colonSeparatedItems(value)) {
        if (isAbsoluteSystemdPath(piece)) out.emplace_back(piece);
    }
    return out;
}

}  // namespace

// ---- Places and folders ----

SystemdPlaces SystemdPlaces::standard(const std::string& home, const std::string& root) {
    SystemdPlaces places;
    // An empty root means the machine's own, for which hostPath returns paths unchanged.
    places.root = root.empty() ? "/" : root;
    places.home = home;
    // These are the XDG base-directory defaults; runtimeDir is left empty, which makes
    // systemdSearchFolders leave out every runtime folder.
    places.configHome = P::appendingPathComponent(home, ".config");
    places.dataHome = P::appendingPathComponent(home, ".local/share");
    places.configDirs = {"/etc/xdg"};
    places.dataDirs = {"/usr/local/share", "/usr/share"};
    return places;
}

SystemdPlaces SystemdPlaces::fromEnvironment(const std::string& home) {
    // Starts from the defaults; each variable overrides only when it qualifies.
    SystemdPlaces places = standard(home);
    // An unset or relative value is ignored and the default stays.
    const auto absolute = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr || !isAbsoluteSystemdPath(value)) return std::nullopt;
        return std::string(value);
    };
    if (const auto value = absolute("XDG_CONFIG_HOME")) places.configHome = *value;
    if (const auto value = absolute("XDG_DATA_HOME")) places.dataHome = *value;
    // A set but empty list keeps the defaults; a list holding only relative entries gives no
    // folders at all.
    if (const char* value = std::getenv("XDG_CONFIG_DIRS"); value != nullptr && *value != '\0') {
        places.configDirs = absoluteSystemdPathList(value);
    }
    if (const char* value = std::getenv("XDG_DATA_DIRS"); value != nullptr && *value != '\0') {
        places.dataDirs = absoluteSystemdPathList(value);
    }
    // The runtime folder has no default and stays empty when this variable is unset or relative.
    if (const auto value = absolute("XDG_RUNTIME_DIR")) places.runtimeDir = *value;
    return places;
}

std::string SystemdPlaces::hostPath(std::string_view machinePath) const {
    // For root "/mnt/sys", "/etc/systemd/system" becomes the standardized "/mnt/sys" + "/" +
    // "/etc/systemd/system".
    if (root.empty() || root == "/") return std::string(machinePath);
    return P::standardizedPath(root + "/" + std::string(machinePath));
}

// Folder order follows systemd's lookup order: control, transient and early generator folders,
// configuration, attached, runtime, generator, vendor, then late generator. winningFolder and
// units() let the first folder holding a name win.
std::vector<SystemdUnitFolder> systemdSearchFolders(const SystemdPlaces& places, SystemdScope scope) {
    std::vector<SystemdUnitFolder> folders;
    // configures: persistent configuration, the user configuration of /etc and every runtime
    // folder (systemctl counts links there as enabling); generated: generator and transient output.
    const auto machine = [&](std::string_view path, bool configures, bool generated = false) {
        // Machine folders are mapped under the root; the last field, usersOwn, is false for them.
        folders.push_back({places.hostPath(path), configures, generated, false});
    };
    // The user's own folders are already host paths under home, so they skip hostPath; they are
    // marked usersOwn and never generated.
    const auto own = [&](const std::string& path, bool configures) { folders.push_back({path, configures, false, true}); };
    if (scope == SystemdScope::system) {
        machine("/etc/systemd/system.control", false);
        machine("/run/systemd/system.control", true);
        machine("/run/systemd/transient", true, true);
        machine("/run/systemd/generator.early", true, true);
        machine("/etc/systemd/system", true);
        machine("/etc/systemd/system.attached", false);
        machine("/run/systemd/system", true);
        machine("/run/systemd/system.attached", true);
        machine("/run/systemd/generator", true, true);
        machine("/usr/local/lib/systemd/system", false);
        machine("/lib/systemd/system", false);
        machine("/usr/lib/systemd/system", false);
        machine("/run/systemd/generator.late", true, true);
        return folders;
    }
    // Without a runtime folder each runtime-based entry below is skipped.
    const std::string runtime = places.runtimeDir.empty() ? std::string() : places.runtimeDir + "/systemd/";
    own(P::appendingPathComponent(places.configHome, "systemd/user.control"), false);
    if (!runtime.empty()) {
        machine(runtime + "user.control", true);
        machine(runtime + "transient", true, true);
        machine(runtime + "generator.early", true, true);
    }
    own(P::appendingPathComponent(places.configHome, "systemd/user"), true);
    // Each XDG config folder in its listed order; none of them counts as configuring.
    for (const auto& folder : places.configDirs) machine(folder + "/systemd/user", false);
    machine("/etc/systemd/user", true);
    if (!runtime.empty()) machine(runtime + "user", true);
    machine("/run/systemd/user", true);
    if (!runtime.empty()) machine(runtime + "generator", true, true);
    own(P::appendingPathComponent(places.dataHome, "systemd/user"), false);
    // Each XDG data folder in its listed order, after the user's own data folder.
    for (const auto& folder : places.dataDirs) machine(folder + "/systemd/user", false);
    machine("/usr/local/lib/systemd/user", false);
    machine("/usr/lib/systemd/user", false);
    if (!runtime.empty()) machine(runtime + "generator.late", true, true);
    return folders;
}

// ---- Names ----

namespace systemdName {

std::string_view type(std::string_view name) {
    // The type is what follows the last dot: "foo.service" gives "service"; "foo.bar" and "foo"
    // give an empty view. The result points into `name`.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    const std::string_view suffix = name.substr(dot + 1);
    return std::find(std::begin(kUnitTypes), std::end(kUnitTypes), suffix) == std::end(kUnitTypes) ? std::string_view()
                                                                                                    : suffix;
}

bool isValid(std::string_view name) {
    // A valid name is non-empty, at most 255 bytes, ends in a known type, has a non-empty prefix
    // of allowed characters and, after '@', an instance of allowed characters that may be empty,
    // as in a template.
    if (name.empty() || name.size() > kMaximumUnitNameBytes || type(name).empty()) return false;
    // The stem is the name without its type, cut at the same last dot type() used.
    const std::string_view stem = name.substr(0, name.rfind('.'));
    const auto at = stem.find('@');
    const std::string_view prefix = stem.substr(0, at);
    if (prefix.empty() || prefix.find_first_not_of(kUnitNameCharacters) != std::string_view::npos) return false;
    if (at == std::string_view::npos) return true;
    const std::string_view instance = stem.substr(at + 1);
    return instance.find_first_not_of(kUnitNameCharacters) == std::string_view::npos;
}

// "a@.service" is a template: "@." is found at 1 and the last dot is at 2. Since a valid name
// holds one '@', the first "@." is the only one.
bool isTemplate(std::string_view name) { return isValid(name) && name.find("@.") == name.rfind('.') - 1; }

bool isInstance(std::string_view name) { return isValid(name) && name.find('@') != std::string_view::npos && !isTemplate(name); }

std::string templateOf(std::string_view instance) {
    return std::string(unitPrefix(instance)) + "@." + std::string(type(instance));
}

std::string withInstance(std::string_view templateName, std::string_view instance) {
    return std::string(unitPrefix(templateName)) + "@" + std::string(instance) + "." + std::string(type(templateName));
}

// The types units() lists; others are read only as drop-in folders or trigger targets.
bool isListedType(std::string_view type) { return type == "service" || type == "socket" || type == "timer" || type == "path"; }

}  // namespace systemdName

// ---- One file's text ----

namespace {

// A "key=value" line of `section`; systemd ignores a line without "=", without a key or outside
// any section.
void addUnitAssignment(std::vector<SystemdUnitText::Assignment>& out, const std::string& section,
                       std::string_view stripped) {
    // Key and value are trimmed; an empty value is kept, since callers read it as a reset.
    const auto equals = stripped.find('=');
    if (equals == std::string_view::npos || section.empty()) return;
    const std::string_view key = strippedUnitText(stripped.substr(0, equals));
    if (key.empty()) return;
    out.push_back({section, std::string(key), std::string(strippedUnitText(stripped.substr(equals + 1)))});
}

}  // namespace

// Parses a whole in-memory text; text over maximumUnitBytes gives no assignments.
// SystemdUnitReader::program uses it, while file reads go through UnitStreamParser.
std::vector<SystemdUnitText::Assignment> SystemdUnitText::assignments(std::string_view text) {
    std::vector<Assignment> out;
    if (text.size() > maximumUnitBytes) return out;
    // A UTF-8 byte-order mark opening the text is skipped.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::string section;
    std::string continuation;
    bool continuing = false;
    std::size_t start = 0;
    while (start < text.size()) {
        // Lines end at "\n", "\r", "\r\n" or a NUL, as systemd reads them.
        std::size_t end = text.find_first_of(std::string_view("\n\r\0", 3), start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(start, end - start);
        // The next line starts past the terminator, two bytes for "\r\n": in "a\r\nb", end is 1
        // and start becomes 3.
        start = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);
        // An over-long line, alone or joined to its continuation, makes the whole text give
        // nothing.
        if (raw.size() > maximumLineBytes || (continuing && continuation.size() + raw.size() > maximumLineBytes)) return {};
        // A comment line is skipped, even inside a continued line.
        const auto first = raw.find_first_not_of(kUnitWhitespace);
        if (first != std::string_view::npos && (raw[first] == '#' || raw[first] == ';')) continue;
        // The continuation already has its trailing backslash turned into a space.
        std::string line = continuing ? continuation + std::string(raw) : std::string(raw);
        std::size_t backslashes = 0;
        while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
        // An odd count of trailing backslashes means the last one escapes the line end: "a=b\"
        // continues, while "a=b\\" ends with a literal backslash pair.
        if (backslashes % 2 == 1) {
            // The escaping backslash becomes a space, so "a=b\" followed by "c" joins as "a=b c".
            line.back() = ' ';
            continuation = std::move(line);
            continuing = true;
            continue;
        }
        continuing = false;
        continuation.clear();
        const std::string_view stripped = strippedUnitText(line);
        // Blank lines and lines holding only whitespace are skipped.
        if (stripped.empty()) continue;
        if (stripped.front() == '[') {
            // "[Service]" gives "Service"; a header without a closing ']' empties the section, so
            // assignments are dropped until the next good header.
            section = stripped.back() == ']' ? std::string(stripped.substr(1, stripped.size() - 2)) : std::string();
            continue;
        }
        addUnitAssignment(out, section, stripped);
    }
    // Text ending mid-continuation still yields its last line, unless that line is a header.
    if (continuing) {
        const std::string_view stripped = strippedUnitText(continuation);
        if (!stripped.empty() && stripped.front() != '[') addUnitAssignment(out, section, stripped);
    }
    return out;
}

namespace {

// assignments() as a stream: lines are split as it splits them (at "\n", "\r", "\r\n" or a
// NUL, a "\r\n" split between two chunks included) and parsed as they complete, and only the
// assignments `wanted` asks for are kept. What a line costs is its own length: a line within a
// chunk is read where it lies, only one that spans chunks or continues another is copied (up to
// systemd's longest line). A line over that longest makes the file give nothing, as systemd
// refuses such a file; reading stops there.
class UnitStreamParser {
public:
    // Both references must outlive the parser; `kept` can carry a budget shared by several files,
    // as load does.
    UnitStreamParser(const SystemdUnitText::Wanted& wanted, std::size_t& kept) : wanted_(wanted), kept_(kept) {}

    // The kept assignments, in file order.
    std::vector<SystemdUnitText::Assignment> out;
    bool refused = false;   // an over-long line: the file gives no assignments
    bool tooLarge = false;  // more than maximumUnitBytes meaningful, or more kept than maximumKeptBytes
    // Bytes of non-blank, non-comment lines and of continued lines, one more for each terminator,
    // checked against maximumUnitBytes; unlike assignments(), blank and comment lines cost
    // nothing.
    std::size_t meaningful = 0;

    // Once stopped, feed ignores further chunks and finish returns at once.
    bool stopped() const noexcept { return refused || tooLarge; }

    // Chunks must be fed in file order; state between them lives in pending_, skipLineFeed_ and
    // the continuation fields.
    void feed(std::string_view chunk) {
        std::size_t i = 0;
        // The previous chunk ended in '\r', so a '\n' opening this chunk belongs to the same
        // terminator.
        if (skipLineFeed_ && !chunk.empty()) {
            skipLineFeed_ = false;
            if (chunk.front() == '\n') i = 1;  // the second half of a "\r\n"
        }
        while (i < chunk.size() && !stopped()) {
            const std::size_t end = chunk.find_first_of(std::string_view("\n\r\0", 3), i);
            // No terminator in the rest of the chunk: the text waits in pending_, and the length
            // check here keeps an endless line from growing pending_ without bound.
            if (end == std::string_view::npos) {
                pending_.append(chunk.substr(i));
                // A byte-order mark opening the file is no part of its first line's length.
                if (pending_.size() > SystemdUnitText::maximumLineBytes + (first_ ? 3 : 0)) refused = true;
                return;
            }
            std::string_view line = chunk.substr(i, end - i);
            // A line begun in an earlier chunk is joined in pending_ and taken from there; a line
            // wholly within the chunk is viewed in place.
            if (!pending_.empty()) {
                pending_.append(line);
                line = pending_;
            }
            i = end + 1;
            // A "\r\n" inside the chunk is skipped as one terminator; a '\r' ending the chunk
            // leaves the check to the next feed.
            if (chunk[end] == '\r') {
                if (i < chunk.size()) {
                    if (chunk[i] == '\n') ++i;
                } else {
                    skipLineFeed_ = true;
                }
            }
            // take runs before pending_ is cleared, since `line` may view pending_.
            take(line);
            pending_.clear();
        }
    }

    // Called once after the last chunk: a final line without a terminator is taken, then a
    // dangling continuation is parsed like a last line.
    void finish() {
        if (stopped()) return;
        if (!pending_.empty()) take(pending_);
        pending_.clear();
        if (stopped() || !continuing_) return;
        const std::string_view stripped = strippedUnitText(continuation_);
        if (!stripped.empty() && stripped.front() != '[') assign(stripped);
    }

private:
    // Handles one complete line without its terminator.
    void take(std::string_view raw) {
        if (first_) {
            first_ = false;
            // The byte-order mark is stripped only from the first line.
            if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
        }
        // The same limit as assignments(); `refused` stops the parse and read() then returns an
        // empty list.
        if (raw.size() > SystemdUnitText::maximumLineBytes ||
            (continuing_ && continuation_.size() + raw.size() > SystemdUnitText::maximumLineBytes)) {
            refused = true;
            return;
        }
        // A comment line is skipped, even inside a continued line.
        const auto firstShown = raw.find_first_not_of(kUnitWhitespace);
        if (firstShown != std::string_view::npos && (raw[firstShown] == '#' || raw[firstShown] == ';')) return;
        // For example "a=b" adds 4 with its terminator.
        if (continuing_ || firstShown != std::string_view::npos) {
            meaningful += raw.size() + 1;
            if (meaningful > SystemdUnitText::maximumUnitBytes) {
                tooLarge = true;
                return;
            }
        }
        // Continued text is appended before the backslash count, so the count runs on the joined
        // line.
        if (continuing_) continuation_.append(raw);
        const std::string_view line = continuing_ ? std::string_view(continuation_) : raw;
        std::size_t backslashes = 0;
        while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 1) {
            // The first line of a continuation is copied from raw, later ones were appended above;
            // either way its last backslash becomes a space.
            if (!continuing_) continuation_.assign(raw);
            continuation_.back() = ' ';
            continuing_ = true;
            return;
        }
        continuing_ = false;
        const std::string_view stripped = strippedUnitText(line);
        if (!stripped.empty()) {
            if (stripped.front() == '[') {
                section_ = stripped.back() == ']' ? std::string(stripped.substr(1, stripped.size() - 2)) : std::string();
            } else {
                assign(stripped);
            }
        }
        // Cleared only after a completed line; during a continuation it holds the text so far.
        continuation_.clear();
    }

    // A "key=value" line of the current section; systemd ignores a line without "=", without a
    // key or outside any section. Only what `wanted` asks for is kept, and it counts towards
    // maximumKeptBytes with what its words will cost once split.
    void assign(std::string_view stripped) {
        const auto equals = stripped.find('=');
        if (equals == std::string_view::npos || section_.empty()) return;
        const std::string_view key = strippedUnitText(stripped.substr(0, equals));
        if (key.empty() || !wanted_(section_, key)) return;
        const std::string_view value = strippedUnitText(stripped.substr(equals + 1));
        // The word estimate counts whitespace characters plus one, so "a  b" counts 3; runs of
        // spaces overestimate.
        const std::size_t words = 1 + static_cast<std::size_t>(std::count_if(value.begin(), value.end(), [](char c) {
                                      return kUnitWhitespace.find(c) != std::string_view::npos;
                                  }));
        // For section "Service" (7), key "ExecStart" (9) and value "/bin/x -v" (9, two words) the
        // cost is 25 + 32 × 4 = 153.
        kept_ += section_.size() + key.size() + value.size() + kKeptOverhead * (2 + words);
        // Going over the budget marks the whole read too large, not just this assignment.
        if (kept_ > SystemdUnitText::maximumKeptBytes) {
            tooLarge = true;
            return;
        }
        out.push_back({section_, std::string(key), std::string(value)});
    }

    // What a kept string costs beyond its characters (its own size, a vector's slot).
    static constexpr std::size_t kKeptOverhead = 32;

    const SystemdUnitText::Wanted& wanted_;
    std::size_t& kept_;
    // Whether the first line, which may carry a byte-order mark, is still to come.
    bool first_ = true;
    // Set when the previous chunk ended in '\r'.
    bool skipLineFeed_ = false;
    bool continuing_ = false;
    std::string pending_;       // a line begun in an earlier chunk
    std::string continuation_;  // a continued line so far, its backslashes made spaces
    std::string section_;
};

}  // namespace

// Streams `fd` in chunks without closing it: nullopt on a read error or when too large (with
// `tooLarge` set), an empty list when a line is over-long, else the kept assignments. `kept`
// starts from the caller's value, so several reads share one budget.
std::optional<std::vector<SystemdUnitText::Assignment>> SystemdUnitText::read(int fd, const Wanted& wanted, bool& tooLarge,
                                                                               std::size_t& kept, std::size_t chunkBytes) {
    tooLarge = false;
    UnitStreamParser parser(wanted, kept);
    // At least one byte, so a zero chunk size still makes progress.
    std::string buffer(std::max<std::size_t>(chunkBytes, 1), '\0');
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // An interrupted read is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        parser.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        // A stopped parser ends reading at once; the rest of the file is left unread.
        if (parser.stopped()) break;
    }
    if (!parser.stopped()) parser.finish();
    if (parser.tooLarge) {
        tooLarge = true;
        return std::nullopt;
    }
    // A refused file reads as empty, as systemd ignores it; the caller cannot tell it from an
    // empty file.
    if (parser.refused) return std::vector<Assignment>();
    return std::move(parser.out);
}

// Uses a fresh budget and drops the too-large flag; a too-large file still gives nullopt.
std::optional<std::vector<SystemdUnitText::Assignment>> SystemdUnitText::read(int fd, const Wanted& wanted) {
    bool tooLarge = false;
    std::size_t kept = 0;
    return read(fd, wanted, tooLarge, kept);
}

// ---- Command lines ----

std::optional<std::string> SystemdCommandLine::unescaped(std::string_view text) {
    // Decodes C-style escapes plus "\s"; any malformed escape, or one giving NUL, makes the whole
    // text nullopt.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        // A lone trailing backslash is malformed.
        if (++i >= text.size()) return std::nullopt;
        const char c = text[i];
        switch (c) {
            case 'a': out.push_back('\a'); continue;
            case 'b': out.push_back('\b'); continue;
            case 'f': out.push_back('\f'); continue;
            case 'n': out.push_back('\n'); continue;
            case 'r': out.push_back('\r'); continue;
            case 't': out.push_back('\t'); continue;
            case 'v': out.push_back('\v'); continue;
            // "\s" stands for a space.
            case 's': out.push_back(' '); continue;
            case '\\':
            case '"':
            case '\'':
            case '?': out.push_back(c); continue;
            default: break;
        }
        if (c == 'x' || c == 'u' || c == 'U') {
            const std::size_t digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
            // All digits must follow: "\x4" at the end fails because i + 2 reaches the size.
            if (i + digits >= text.size()) return std::nullopt;
            char32_t value = 0;
            for (std::size_t k = 1; k <= digits; ++k) {
                if (!isUnitHexDigit(text[i + k])) return std::nullopt;
                value = value * 16 + unitHexValue(text[i + k]);
            }
            i += digits;
            // NUL is refused in every escape form.
            if (value == 0) return std::nullopt;
            if (c == 'x') {
                // "\x" gives a raw byte, even one of 0x80 or more, without UTF-8 encoding.
                out.push_back(static_cast<char>(value));
            } else {
                // Code points past Unicode's range or in the surrogate block are refused; others
                // are written as UTF-8.
                if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
                appendUTF8(out, value);
            }
            continue;
        }
        // Octal needs exactly three digits; "\101" gives 65.
        if (c >= '0' && c <= '7') {
            if (i + 2 >= text.size() || text[i + 1] < '0' || text[i + 1] > '7' || text[i + 2] < '0' || text[i + 2] > '7') {
                return std::nullopt;
            }
            const unsigned value = static_cast<unsigned>(c - '0') * 64 + static_cast<unsigned>(text[i + 1] - '0') * 8 +
                                   static_cast<unsigned>(text[i + 2] - '0');
            // Three octal digits reach up to 511, so values over 255 are refused.
            if (value == 0 || value > 255) return std::nullopt;
            out.push_back(static_cast<char>(value));
            i += 2;
            continue;
        }
        // Any other escape character is malformed.
        return std::nullopt;
    }
    return out;
}

// Splits an ExecStart= value into commands, each a list of unquoted, unescaped words with the
// program first; one malformed word makes the whole value nullopt.
std::optional<std::vector<std::vector<std::string>>> SystemdCommandLine::commands(std::string_view value) {
    std::vector<std::vector<std::string>> commands;
    const auto separatorAt = [](std::string_view p, std::size_t at) {
        // A ';' separates only when followed by whitespace or the end.
        return p.size() == at || kUnitWhitespace.find(p[at]) != std::string_view::npos;
    };
    std::string_view p = value;
    for (;;) {
        const auto start = p.find_first_not_of(kUnitWhitespace);
        if (start == std::string_view::npos) break;
        p.remove_prefix(start);
        bool argumentZero = false;
        // Leading prefix characters are stripped; '@' means the word after the program is a
        // separate argument zero.
        while (!p.empty() && std::string_view("-@:+!").find(p.front()) != std::string_view::npos) {
            argumentZero = argumentZero || p.front() == '@';
            p.remove_prefix(1);
        }
        std::vector<std::string> command;
        std::string word;
        bool found = false;
        // The program word must exist and be non-empty.
        if (!nextUnitWord(p, word, found, true) || !found || word.empty()) return std::nullopt;
        command.push_back(word);
        // With '@', the argument-zero word must exist; it is read and left out of the command.
        if (argumentZero && (!nextUnitWord(p, word, found, true) || !found)) return std::nullopt;
        for (;;) {
            const auto next = p.find_first_not_of(kUnitWhitespace);
            if (next == std::string_view::npos) {
                p = {};
                break;
            }
            p.remove_prefix(next);
            // A standalone ";" ends this command, and the outer loop starts the next.
            if (p.front() == ';' && separatorAt(p, 1)) {
                p.remove_prefix(1);
                break;
            }
            // A standalone "\;" is a literal ";" argument.
            if (p.starts_with("\\;") && separatorAt(p, 2)) {
                p.remove_prefix(2);
                command.emplace_back(";");
                continue;
            }
            // A malformed word anywhere fails the whole value.
            if (!nextUnitWord(p, word, found, true)) return std::nullopt;
            if (!found) break;
            command.push_back(word);
        }
        commands.push_back(std::move(command));
    }
    return commands;
}

// Collects [Service] ExecStart= values in order: an empty value clears the commands so far and
// unparsable values are skipped. The result is the first command's program, or nullopt when there
// is none.
std::optional<std::string> SystemdUnitReader::program(std::string_view unit) {
    if (unit.size() > maximumUnitBytes) return std::nullopt;
    std::vector<std::vector<std::string>> commands;
    for (const auto& assignment : SystemdUnitText::assignments(unit)) {
        if (assignment.section != "Service" || assignment.key != "ExecStart") continue;
        if (assignment.value.empty()) {
            commands.clear();
        } else if (auto parsed = SystemdCommandLine::commands(assignment.value)) {
            commands.insert(commands.end(), parsed->begin(), parsed->end());
        }
    }
    if (commands.empty() || commands.front().empty()) return std::nullopt;
    return commands.front().front();
}

// ---- The folders ----

SystemdUnitFolders::SystemdUnitFolders(SystemdPlaces places, SystemdScope scope)
    : places_(std::move(places)), root_(places_.root), scope_(scope), folders_(systemdSearchFolders(places_, scope)) {
    // The root as MacRoot, for the inroot calls below.
    const MacRoot& root = root_;
    // One Listing per folder, at the same index as folders_.
    listings_.resize(folders_.size());
    for (std::size_t index = 0; index < folders_.size(); ++index) {
        Listing& listing = listings_[index];
        try {
            // Opened through inroot relative to root_, so the folder path is resolved within that
            // root.
            const fsx::FD folder = inroot::open(root, folders_[index].path, O_RDONLY | O_DIRECTORY);
            // Names are gathered first and examined after the directory listing ends.
            std::vector<std::string> names;
            fsx::listDirectory(folder.get(), {}, [&](std::string_view name) { names.emplace_back(name); });
            for (const auto& name : names) {
                Entry entry;
                try {
                    const fsx::Stat st = fsx::statAt(folder.get(), name);
                    entry.size = st.size;
                    // Kinds other than file, folder and link keep the Entry default kind.
                    if (st.isRegular()) entry.kind = Entry::Kind::file;
                    if (st.isDirectory()) entry.kind = Entry::Kind::folder;
                    if (st.isSymbolicLink()) {
                        entry.kind = Entry::Kind::link;
                        char buffer[4096];
                        const ssize_t n = ::readlinkat(folder.get(), name.c_str(), buffer, sizeof buffer);
                        // A target that fills the buffer or cannot be read leaves `target` empty.
                        if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) entry.target.assign(buffer, static_cast<std::size_t>(n));
                    }
                } catch (const fsx::SystemError&) {
                    continue;  // gone while listed
                }
                // For example "multi-user.target.wants".
                const bool pulls = std::any_of(std::begin(kPullingSuffixes), std::end(kPullingSuffixes),
                                               [&](std::string_view suffix) { return name.ends_with(suffix); });
                if (pulls && entry.kind == Entry::Kind::folder) {
                    const std::string subPath = folders_[index].path + "/" + name;
                    try {
                        const fsx::FD sub = inroot::open(root, subPath, O_RDONLY | O_DIRECTORY);
                        fsx::listDirectory(sub.get(), {}, [&](std::string_view linkName) {
                            // Only names isValid accepts count as pulled units.
                            if (!systemdName::isValid(linkName)) return;
                            try {
                                const fsx::Stat st = fsx::statAt(sub.get(), std::string(linkName));
                                // systemctl counts links; the user's manager obeys any entry of the user's own folders.
                                if (st.isSymbolicLink() || (st.isRegular() && folders_[index].usersOwn)) {
                                    // Keyed by the pulled unit's name, with the pulling folder's
                                    // name as value, such as "sshd.service" and
                                    // "multi-user.target.wants".
                                    listing.pulling.emplace(std::string(linkName), name);
                                }
                            } catch (const fsx::SystemError&) {
                            }
                        });
                    } catch (const fsx::SystemError& error) {
                        // The units it starts are not known: the reading names the folder.
                        if (error.errnoValue() != ENOENT) unread_.push_back({subPath, error.errnoValue()});
                    }
                }
                // The entry is recorded even when its pulling folder could not be read.
                listing.entries.emplace(name, std::move(entry));
            }
        } catch (const fsx::SystemError& error) {
            // A missing folder holds nothing; one that exists but cannot be listed is named.
            if (error.errnoValue() != ENOENT) unread_.push_back({folders_[index].path, error.errnoValue()});
        }
    }
}

namespace {

// The settings the listing reads: [Install] for whether and where a unit is enabled, ExecStart=
// for what a service runs, and what a timer, path or socket starts.
bool isListedSetting(std::string_view section, std::string_view key) {
    if (section == "Install") {
        return key == "Alias" || key == "WantedBy" || key == "RequiredBy" || key == "UpheldBy" || key == "DefaultInstance";
    }
    if (section == "Service") return key == "ExecStart";
    if (section == "Timer" || section == "Path") return key == "Unit";
    if (section == "Socket") return key == "Service" || key == "Accept";
    return false;
}

}  // namespace

std::optional<std::vector<SystemdUnitText::Assignment>> SystemdUnitFolders::read(const std::string& hostPath, bool& tooLarge,
                                                                               std::size_t& kept) const {
    // The function converts once to the Wanted type that SystemdUnitText::read expects.
    static const SystemdUnitText::Wanted listed = isListedSetting;
    try {
        // A missing, unreadable or non-regular file is caught as an Error and gives nullopt, like
        // a failed read.
        const fsx::FD fd = inroot::openRegular(root_, hostPath, O_RDONLY);
        bool over = false;
        auto assignments = SystemdUnitText::read(fd.get(), listed, over, kept);
        // The flag is only ever set, so after several reads it tells whether any of them was too
        // large.
        tooLarge = tooLarge || over;
        return assignments;
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The first folder, in search order, with a file or link of this name; a folder entry of that name
// does not count. Masking is left to unitFile.
std::optional<std::size_t> SystemdUnitFolders::winningFolder(const std::string& name) const {
    for (std::size_t index = 0; index < listings_.size(); ++index) {
        const auto found = listings_[index].entries.find(name);
        if (found != listings_[index].entries.end() &&
            (found->second.kind == Entry::Kind::file || found->second.kind == Entry::Kind::link)) {
            return index;
        }
    }
    return std::nullopt;
}

std::optional<std::string> SystemdUnitFolders::unitFile(const std::string& name, std::size_t index) const {
    // The name must be in that folder's listing, since at() throws otherwise.
    const Entry& entry = listings_[index].entries.at(name);
    const std::string path = folders_[index].path + "/" + name;
    if (entry.kind == Entry::Kind::file) {
        // An empty regular file masks the unit.
        if (entry.size == 0) return std::nullopt;  // masked
        return path;
    }
    // A link to /dev/null masks the unit.
    if (entry.target == "/dev/null") return std::nullopt;  // masked
    const MacRoot& root = root_;
    // The link is followed within the root; an unresolvable link gives nullopt.
    const auto resolved = inroot::resolvedPath(root, path);
    if (!resolved) return std::nullopt;
    try {
        const fsx::Stat st = inroot::statPath(root, *resolved);
        if (!st.isRegular() || st.size == 0) return std::nullopt;  // a device (/dev/null) or an empty file masks
    } catch (const fsx::SystemError&) {
        return std::nullopt;
    }
    // A link to a file of another name is that unit's alias.
    if (P::lastPathComponent(*resolved) != name) return std::nullopt;
    return resolved;
}

std::vector<std::string> SystemdUnitFolders::dropIns(const std::string& name, bool forTheManager) const {
    std::vector<std::string> dirs;  // host paths, most important first
    // Adds a drop-in folder only when the listing holds that name as a folder or a link.
    const auto add = [&](std::size_t index, const std::string& dirName) {
        const auto found = listings_[index].entries.find(dirName);
        if (found == listings_[index].entries.end()) return;
        if (found->second.kind != Entry::Kind::folder && found->second.kind != Entry::Kind::link) return;
        dirs.push_back(folders_[index].path + "/" + dirName);
    };
    const std::string type(systemdName::type(name));
    if (forTheManager) {
        // Per folder: the name's own, its template's, then each dashed prefix's ("a-b-c" gives
        // "a-b-" and "a-"), the more specific first; the type's own folder after all folders.
        const std::function<void(std::size_t, const std::string&)> find = [&](std::size_t index, const std::string& unit) {
            add(index, unit + ".d");
            // A template's drop-ins come right after the instance's own in the same folder.
            if (systemdName::isInstance(unit)) find(index, systemdName::templateOf(unit));
            std::string prefix(unitPrefix(unit));
            bool chopped = false;
            for (;;) {
                const auto dash = prefix.rfind('-');
                // No dash, or only one at the start, leaves no shorter prefix.
                if (dash == std::string::npos || dash == 0) return;
                if (dash + 1 < prefix.size() || chopped) {
                    prefix.resize(dash + 1);
                    break;
                }
                prefix.resize(dash);
                chopped = true;
            }
            const std::string_view instance = unitInstance(unit);
            // The instance is kept on built names, so "a-b-@x.service" is an instance and also
            // adds its template "a-b-@.service".
            const std::string built = prefix + (unit.find('@') != std::string::npos ? "@" + std::string(instance) : "") + "." + type;
            if (systemdName::isValid(built)) find(index, built);
        };
        for (std::size_t index = 0; index < folders_.size(); ++index) find(index, name);
        // For example "service.d" in each folder, after every specific folder.
        for (std::size_t index = 0; index < folders_.size(); ++index) add(index, type + ".d");
    } else {
        // What systemctl reads for [Install]: the name's folders, then the template's.
        for (std::size_t index = 0; index < folders_.size(); ++index) add(index, name + ".d");
        if (systemdName::isInstance(name)) {
            for (std::size_t index = 0; index < folders_.size(); ++index) add(index, systemdName::templateOf(name) + ".d");
        }
    }
    const MacRoot& root = root_;
    std::map<std::string, std::string> byName;  // file name -> the first folder's file
    // Folders are visited most important first, so emplace keeps the first folder's file for each
    // name and ignores later files of that name.
    for (const auto& dir : dirs) {
        try {
            const fsx::FD folder = inroot::open(root, dir, O_RDONLY | O_DIRECTORY);
            fsx::listDirectory(folder.get(), {}, [&](std::string_view file) {
                // Only names ending ".conf", longer than ".conf" and not starting with a dot.
                if (file.size() > 5 && file.ends_with(".conf") && file.front() != '.') {
                    byName.emplace(std::string(file), dir + "/" + std::string(file));
                }
            });
        } catch (const fsx::SystemError&) {
        }
    }
    std::vector<std::string> files;
    // The map's order gives the files sorted by file name, the order their assignments are
    // appended in.
    for (const auto& [file, path] : byName) files.push_back(path);
    return files;
}

// Fills `unit` from its file and drop-ins: the [Install] lists, then the commands of a service or,
// with `withTrigger`, of the service a trigger starts. One budget covers all reads of this unit;
// the nested load for a started unit starts its own.
void SystemdUnitFolders::load(SystemdUnit& unit, bool withTrigger) const {
    std::size_t kept = 0;
    // An unreadable or too-large own file is read as empty.
    std::vector<SystemdUnitText::Assignment> own =
        read(unit.path, unit.tooLargeToRead, kept).value_or(std::vector<SystemdUnitText::Assignment>());
    // The [Install] view uses systemctl's drop-ins, the name's and its template's; the managed
    // view uses the manager's full set.
    std::vector<SystemdUnitText::Assignment> install = own;
    for (const auto& path : dropIns(unit.name, false)) {
        if (const auto more = read(path, unit.tooLargeToRead, kept)) install.insert(install.end(), more->begin(), more->end());
    }
    std::vector<SystemdUnitText::Assignment> managed = std::move(own);
    for (const auto& path : dropIns(unit.name, true)) {
        if (const auto more = read(path, unit.tooLargeToRead, kept)) managed.insert(managed.end(), more->begin(), more->end());
    }

    for (const auto& a : install) {
        if (a.section != "Install") continue;
        std::vector<std::string>* list = a.key == "Alias"        ? &unit.aliases
                                         : a.key == "WantedBy"   ? &unit.wantedBy
                                         : a.key == "RequiredBy" ? &unit.requiredBy
                                         : a.key == "UpheldBy"   ? &unit.upheldBy
                                                                 : nullptr;
        if (list != nullptr) {
            // An empty value resets the list so far; otherwise its words are appended, so
            // "WantedBy=" then "WantedBy=a.target b.target" leaves two targets.
            if (a.value.empty()) list->clear();
            for (auto& word : unitWords(a.value)) list->push_back(std::move(word));
        } else if (a.key == "DefaultInstance" && systemdName::isTemplate(unit.name)) {
            unit.defaultInstance = a.value.empty() ? std::nullopt : std::optional<std::string>(a.value);
        }
    }
    unit.installable = !unit.aliases.empty() || !unit.wantedBy.empty() || !unit.requiredBy.empty() || !unit.upheldBy.empty();

    const std::string type(systemdName::type(unit.name));
    // The instance a template runs as when it is started by its default name.
    const std::string instance = systemdName::isInstance(unit.name) ? std::string(unitInstance(unit.name))
                                                                     : unit.defaultInstance.value_or(std::string());
    const auto expanded = [&](std::string_view value) {
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] != '%' || i + 1 >= value.size()) {
                out.push_back(value[i]);
                continue;
            }
            const char c = value[++i];
            const std::string stem(unit.name.substr(0, unit.name.rfind('.')));
            const bool hasInstance = !instance.empty() || systemdName::isInstance(unit.name);
            if (c == '%') {
                out.push_back('%');
            } else if (c == 'n') {
                out += unit.name;
            } else if (c == 'N') {
                out += stem;
            } else if (c == 'p') {
                out += std::string(unitPrefix(unit.name));
            } else if (c == 'i' && hasInstance) {
                out += instance;
            } else if (c == 'I' && hasInstance) {
                out += unescapedInstance(instance);
            } else if (c == 'h') {
                // The home folder of the user scope, else root's.
                out += scope_ == SystemdScope::user ? places_.home : std::string("/root");
            } else {
                out.push_back('%');
                out.push_back(c);
            }
        }
        return out;
    };

    if (type == "service") {
        for (const auto& a : managed) {
            if (a.section != "Service" || a.key != "ExecStart") continue;
            // An empty ExecStart= clears the commands gathered so far.
            if (a.value.empty()) {
                unit.commands.clear();
            } else if (auto parsed = SystemdCommandLine::commands(a.value)) {
                // Specifiers are expanded in each word once it is unquoted, as systemd does.
                for (auto& command : *parsed) {
                    for (auto& word : command) word = expanded(word);
                    unit.commands.push_back(std::move(command));
                }
            }
        }
        return;
    }
    // Other types, and triggers read without `withTrigger`, end with only their [Install] data.
    if (!withTrigger || (type != "timer" && type != "path" && type != "socket")) return;
    std::optional<std::string> starts;
    bool accepts = false;
    for (const auto& a : managed) {
        if ((type == "timer" && a.section == "Timer" && a.key == "Unit") ||
            (type == "path" && a.section == "Path" && a.key == "Unit") ||
            (type == "socket" && a.section == "Socket" && a.key == "Service")) {
            // The last setting wins, and an empty value restores the default.
            starts = a.value.empty() ? std::nullopt : std::optional<std::string>(expanded(a.value));
        }
        // The last Accept= wins.
        if (type == "socket" && a.section == "Socket" && a.key == "Accept") accepts = parsedBoolean(a.value);
    }
    if (!starts) {
        const std::string stem(unitPrefix(unit.name));
        if (accepts) {
            starts = stem + "@.service";
        } else {
            const std::string_view own = unitInstance(unit.name);
            starts = unit.name.find('@') != std::string::npos ? stem + "@" + std::string(own) + ".service" : stem + ".service";
        }
    }
    unit.starts = starts;
    // Only a valid service name is followed; `starts` is kept either way.
    if (!systemdName::isValid(*starts) || systemdName::type(*starts) != "service") return;
    // The started unit: its own file, else its template's.
    SystemdUnit started;
    started.name = *starts;
    std::optional<std::size_t> index = winningFolder(started.name);
    std::optional<std::string> file = index ? unitFile(started.name, *index) : std::nullopt;
    // The template is tried only when no entry of the instance's name exists at all; a masked
    // instance file does not fall back.
    if (!file && !index && systemdName::isInstance(started.name)) {
        index = winningFolder(systemdName::templateOf(started.name));
        file = index ? unitFile(systemdName::templateOf(started.name), *index) : std::nullopt;
    }
    if (!file) return;
    started.path = *file;
    // Loaded without `withTrigger`, so no further unit is followed.
    load(started, false);
    // The started service's commands replace the trigger's.
    unit.commands = std::move(started.commands);
    unit.tooLargeToRead = unit.tooLargeToRead || started.tooLargeToRead;
}

// A unit is enabled when a configuring or user-owned folder pulls its name, an alias or its
// default instance, or for a template any instance of it, or when a configuring folder holds an
// alias link pointing at it.
bool SystemdUnitFolders::startsByItself(const SystemdUnit& unit) const {
    const bool isTemplate = systemdName::isTemplate(unit.name);
    std::vector<std::string> known{unit.name};
    known.insert(known.end(), unit.aliases.begin(), unit.aliases.end());
    if (isTemplate && unit.defaultInstance) known.push_back(systemdName::withInstance(unit.name, *unit.defaultInstance));
    for (std::size_t index = 0; index < folders_.size(); ++index) {
        const SystemdUnitFolder& folder = folders_[index];
        const Listing& listing = listings_[index];
        // Vendor folders, neither configuring nor the user's own, never enable.
        if (!folder.configures && !folder.usersOwn) continue;
        for (const auto& name : known) {
            if (listing.pulling.count(name) != 0) return true;
        }
        if (isTemplate) {
            // A link named after any instance starts that instance.
            for (const auto& [name, sub] : listing.pulling) {
                if (systemdName::isInstance(name) && systemdName::templateOf(name) == unit.name) return true;
            }
        }
        // Alias links count only in configuring folders.
        if (!folder.configures) continue;
        // An Alias= link next to the units enables as systemctl enable makes it.
        for (const auto& alias : unit.aliases) {
            const auto found = listing.entries.find(alias);
            if (found != listing.entries.end() && found->second.kind == Entry::Kind::link &&
                P::lastPathComponent(found->second.target) == unit.name) {
                return true;
            }
        }
    }
    return false;
}

// Paths within folder `folder` that name this unit, such as "multi-user.target.wants/foo.service"
// for a pulling link or the alias name for an alias link; an out-of-range folder gives none.
std::vector<std::string> SystemdUnitFolders::linksNaming(const SystemdUnit& unit, std::size_t folder) const {
    std::vector<std::string> links;
    if (folder >= listings_.size()) return links;
    const Listing& listing = listings_[folder];
    const bool isTemplate = systemdName::isTemplate(unit.name);
    for (const auto& [name, sub] : listing.pulling) {
        const bool names = name == unit.name ||
                           std::find(unit.aliases.begin(), unit.aliases.end(), name) != unit.aliases.end() ||
                           (isTemplate && systemdName::isInstance(name) && systemdName::templateOf(name) == unit.name);
        if (names) links.push_back(sub + "/" + name);
    }
    for (const auto& alias : unit.aliases) {
        const auto found = listing.entries.find(alias);
        if (found != listing.entries.end() && found->second.kind == Entry::Kind::link &&
            P::lastPathComponent(found->second.target) == unit.name) {
            links.push_back(alias);
        }
    }
    return links;
}

// Lists each valid service, socket, timer and path name once, visiting folders in search order;
// within a folder the order is the listing's.
std::vector<SystemdUnit> SystemdUnitFolders::units() const {
    std::vector<SystemdUnit> units;
    std::set<std::string> seen;
    for (std::size_t index = 0; index < listings_.size(); ++index) {
        for (const auto& [name, entry] : listings_[index].entries) {
            if (entry.kind != Entry::Kind::file && entry.kind != Entry::Kind::link) continue;
            if (!systemdName::isValid(name) || !systemdName::isListedType(systemdName::type(name))) continue;
            if (!seen.insert(name).second) continue;  // a higher folder's file of that name won
            // The name is already in `seen`, so a generated unit also hides later folders' files
            // of that name.
            if (folders_[index].generated) continue;
            const auto file = unitFile(name, index);
            // A masked unit, or a link that is an alias, is skipped, and its name stays claimed.
            if (!file) continue;
            SystemdUnit unit;
            unit.name = name;
            unit.path = *file;
            unit.folder = index;
            load(unit, true);
            unit.enabled = startsByItself(unit);
            units.push_back(std::move(unit));
        }
    }
    return units;
}

SystemdUnit SystemdUnitFolders::unitAt(const std::string& name, const std::string& path) const {
    SystemdUnit unit;
    unit.name = name;
    unit.path = path;
    // folders_.size() stands for no listed folder, for which linksNaming returns nothing;
    // `enabled` is left unset here.
    unit.folder = folders_.size();
    load(unit, true);
    return unit;
}

}  // namespace corvane
