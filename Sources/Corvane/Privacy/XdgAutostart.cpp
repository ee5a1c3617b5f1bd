#include "Corvane/Privacy/XdgAutostart.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/RecentItems.h"
#include "Corvane/Privacy/StartupText.h"
#include "Corvane/Shared/StartupRecords.h"
#include "Corvane/Shared/TextLines.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

namespace P = PathUtilities;

constexpr std::string_view kEntrySpaces = " \t";

std::string_view withoutLeadingSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(kEntrySpaces);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view withoutSpaces(std::string_view text) {
    text = withoutLeadingSpaces(text);
    const auto last = text.find_last_not_of(kEntrySpaces);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The string escapes; an unknown one, and a lone last backslash, stay as written.
std::string decodedEntryString(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out.push_back(raw[i]);
            continue;
        }
        if (i + 1 >= raw.size()) {
            out.push_back('\\');
            continue;
        }
        switch (raw[++i]) {
            case 's': out.push_back(' '); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case '\\': out.push_back('\\'); break;
            default:
                out.push_back('\\');
                out.push_back(raw[i]);
        }
    }
    return out;
}

std::vector<std::string> autostartPathList(const char* value) {
    std::vector<std::string> out;
    if (value != nullptr) {
        for (const auto piece : colonSeparatedItems(value)) out.emplace_back(piece);
    }
    return out;
}

// A yes/no on purpose: the session starts an entry only when it can find its program, so one
// it cannot look at does not start here either, whatever the reason.
bool isAutostartProgram(const MacRoot& root, const std::string& path) {
    try {
        const fsx::FD file = inroot::open(root, path, O_PATH);
        const fsx::Stat st = fsx::statDescriptor(file.get());
        if (!st.isRegular()) return false;
        return fsx::accessible(file.get(), X_OK) || (st.mode & 0111) != 0;
    } catch (const fsx::SystemError&) {
        return false;
    }
}

// TryExec=: an absolute path, else a name looked up in PATH.
bool tryExecFound(const XdgAutostartContext& context, const std::string& program) {
    if (program.empty()) return true;
    if (program.front() == '/') return isAutostartProgram(context.root, program);
    if (program.find('/') != std::string::npos) return false;
    return std::any_of(context.searchPath.begin(), context.searchPath.end(), [&](const std::string& folder) {
        return !folder.empty() && folder.front() == '/' && isAutostartProgram(context.root, folder + "/" + program);
    });
}

// A folder that is missing lists nothing; one that cannot be read is added to `unread` with its
// reason, so a short list is not taken for the whole of it.
std::vector<std::string> desktopFileNames(const MacRoot& root, const std::string& folder,
                                          std::vector<UnreadStartupFolder>& unread) {
    std::vector<std::string> names;
    try {
        const fsx::FD listing = inroot::open(root, folder, O_RDONLY | O_DIRECTORY);
        fsx::listDirectory(listing.get(), {}, [&](std::string_view name) {
            if (name.size() > 8 && name.front() != '.' && name.ends_with(".desktop")) names.emplace_back(name);
        });
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() != ENOENT) unread.push_back({folder, error.errnoValue()});
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The keys the listing reads: whether and where the entry starts, its command, its name in the
// interface's locale.
DesktopEntry::Wanted listedKeys(const std::string& locale) {
    std::vector<std::string> keys = DesktopEntry::localeKeys("Name", locale);
    for (const char* key : {"Hidden", "X-GNOME-Autostart-enabled", "OnlyShowIn", "NotShowIn", "Type", "TryExec", "Exec",
                            "DBusActivatable", "Icon"}) {
        keys.emplace_back(key);
    }
    return [keys = std::move(keys)](std::string_view key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
}

// nullopt when the file cannot be read or parsed, `tooLarge` telling a file over the bound.
std::optional<DesktopEntry> readDesktopEntry(const MacRoot& root, const std::string& path,
                                             const DesktopEntry::Wanted& wanted, bool& tooLarge) {
    tooLarge = false;
    try {
        const fsx::FD fd = inroot::openRegular(root, path, O_RDONLY);
        return DesktopEntry::read(fd.get(), wanted, tooLarge);
    } catch (const Error&) {
        return std::nullopt;
    }
}

bool isSwitchedOffCopy(const DesktopEntry& entry) {
    return entry.boolean("Hidden") == true || entry.boolean("X-GNOME-Autostart-enabled") == false;
}

// The dump's values are one line each.
std::string recordLine(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return text;
}

}  // namespace

// ---- Desktop entries ----

namespace {

// GLib's g_ascii_isspace: what the key-file reader skips before a line and a value.
constexpr std::string_view kKeyFileSpaces = " \t\n\v\f\r";

// A group name GLib takes: not empty, no brackets, no control characters.
bool isGroupName(std::string_view name) {
    if (name.empty()) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '[' || c == ']' || byte < 0x20 || byte == 0x7F;
    });
}

// A key name GLib takes: not empty, no "=", "[" or "]" in the name, no space at either end, and
// an optional "[locale]" of letters, digits and "-_.@" at the end.
bool isKeyName(std::string_view key) {
    const auto bracket = key.find_first_of("=[]");
    const std::string_view name = key.substr(0, bracket);
    if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
    if (bracket == std::string_view::npos) return true;
    if (key[bracket] != '[' || key.back() != ']' || key.size() < bracket + 2) return false;
    const std::string_view locale = key.substr(bracket + 1, key.size() - bracket - 2);
    return std::all_of(locale.begin(), locale.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '.' || c == '@';
    });
}

}  // namespace

// One file's lines as GLib's key-file reader takes them, one at a time: a line it cannot read
// refuses the file; a comment is never read, so its bytes cannot change the meaning; values are
// kept as written and judged when asked for. Only the "[Desktop Entry]" keys `wanted` asks for
// are kept (all without a filter).
class DesktopEntry::LineParser {
public:
    explicit LineParser(const Wanted* wanted) : wanted_(wanted) {}

    // false: GLib refuses the file.
    bool take(std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A NUL ends the line for GLib, which reads lines as C strings.
        line = line.substr(0, line.find('\0'));
        const auto first = line.find_first_not_of(kKeyFileSpaces);
        const std::string_view text = first == std::string_view::npos ? std::string_view() : line.substr(first);
        if (text.empty() || text.front() == '#') return true;
        if (text.front() == '[') {
            const auto close = text.find(']');
            if (close == std::string_view::npos || text.find_first_not_of(" \t", close + 1) != std::string_view::npos) {
                return false;
            }
            const std::string_view name = text.substr(1, close - 1);
            if (!isGroupName(name)) return false;
            group_ = std::string(name);
            if (entry_.firstGroup_.empty()) entry_.firstGroup_ = *group_;
            return true;
        }
        const auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0 || !group_) return false;
        std::string_view key = text.substr(0, equals);
        key = key.substr(0, key.find_last_not_of(kKeyFileSpaces) + 1);
        if (!isKeyName(key)) return false;
        std::string_view value = text.substr(equals + 1);
        value.remove_prefix(std::min(value.size(), value.find_first_not_of(kKeyFileSpaces)));
        if (*group_ == entry_.firstGroup_ && key == "Encoding" && startupText::lowercased(value) != "utf-8") return false;
        if (*group_ != "Desktop Entry" || (wanted_ != nullptr && !(*wanted_)(key))) return true;
        // A repeated key (a repeated group too): the last one counts, as GLib takes it. Found by
        // an index, so a file of many keys costs its size, never its square.
        const auto [found, added] = index_.try_emplace(std::string(key), entry_.keys_.size());
        if (added) {
            entry_.keys_.emplace_back(std::string(key), std::string(value));
        } else {
            entry_.keys_[found->second].second = std::string(value);
        }
        return true;
    }

    DesktopEntry entry() && { return std::move(entry_); }

private:
    const Wanted* wanted_;
    DesktopEntry entry_;
    std::unordered_map<std::string, std::size_t> index_;  // key -> its place in keys_
    std::optional<std::string> group_;
};

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view bytes) {
    LineParser parser(nullptr);
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        if (!parser.take(bytes.substr(start, end - start))) return std::nullopt;
        start = end + 1;
    }
    return std::move(parser).entry();
}

std::optional<DesktopEntry> DesktopEntry::read(int fd, const Wanted& wanted, bool& tooLarge, std::size_t chunkBytes) {
    tooLarge = false;
    LineParser parser(&wanted);
    // Per line (to "\n"): leading spaces counted until its first other byte shows whether the
    // parser reads it; a "#" or a NUL there makes it a comment or a blank line, passed over as it
    // streams (the parser passes leading spaces over too). A kept line is read where it lies in
    // its chunk, copied only when it spans chunks.
    enum class Mode { leading, keeping, dropping };
    Mode mode = Mode::leading;
    std::size_t leading = 0;
    std::string pending;  // a kept line begun in an earlier chunk
    std::size_t meaningful = 0;
    bool refused = false;
    std::string buffer(std::max<std::size_t>(chunkBytes, 1), '\0');
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        std::size_t i = 0;
        while (i < chunk.size() && !refused) {
            if (mode == Mode::leading) {
                const char c = chunk[i];
                if (c == '\n') {
                    leading = 0;  // a blank line
                    ++i;
                } else if (kKeyFileSpaces.find(c) != std::string_view::npos) {
                    ++leading;
                    ++i;
                } else {
                    mode = c == '#' || c == '\0' ? Mode::dropping : Mode::keeping;
                    if (mode == Mode::keeping) meaningful += leading;
                    leading = 0;
                }
                continue;
            }
            const std::size_t end = std::min(chunk.find('\n', i), chunk.size());
            const bool ends = end < chunk.size();
            const std::string_view piece = chunk.substr(i, end - i);
            i = ends ? end + 1 : end;
            if (mode == Mode::keeping) {
                meaningful += piece.size() + (ends ? 1 : 0);
                if (meaningful > maximumBytes) {
                    tooLarge = true;
                    return std::nullopt;
                }
                if (ends && pending.empty()) {
                    refused = !parser.take(piece);
                } else {
                    pending.append(piece);
                    if (ends) refused = !parser.take(pending);
                }
            }
            if (ends) {
                mode = Mode::leading;
                pending.clear();
            }
        }
        if (refused) return std::nullopt;
    }
    if (mode == Mode::keeping && !parser.take(pending)) return std::nullopt;
    return std::move(parser).entry();
}

std::vector<std::string> DesktopEntry::localeKeys(std::string_view key, std::string_view locale) {
    // lang_COUNTRY.ENCODING@MODIFIER: the encoding never takes part.
    std::string_view modifier;
    if (const auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (const auto dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
    std::string_view language = locale;
    std::string_view country;
    if (const auto underscore = locale.find('_'); underscore != std::string_view::npos) {
        language = locale.substr(0, underscore);
        country = locale.substr(underscore + 1);
    }
    std::vector<std::string> candidates;
    const std::string base(language);
    if (!base.empty()) {
        if (!country.empty() && !modifier.empty()) candidates.push_back(base + "_" + std::string(country) + "@" + std::string(modifier));
        if (!country.empty()) candidates.push_back(base + "_" + std::string(country));
        if (!modifier.empty()) candidates.push_back(base + "@" + std::string(modifier));
        candidates.push_back(base);
    }
    std::vector<std::string> keys;
    for (const auto& candidate : candidates) keys.push_back(std::string(key) + "[" + candidate + "]");
    keys.emplace_back(key);
    return keys;
}

std::optional<std::string> DesktopEntry::raw(std::string_view key) const {
    const auto found = std::find_if(keys_.begin(), keys_.end(), [&](const auto& pair) { return pair.first == key; });
    // A value that is not UTF-8 is unusable, as GLib refuses it; the entry's other keys stand.
    if (found == keys_.end() || !isValidUTF8(found->second)) return std::nullopt;
    return found->second;
}

std::optional<std::string> DesktopEntry::string(std::string_view key) const {
    const auto value = raw(key);
    return value ? std::optional<std::string>(decodedEntryString(*value)) : std::nullopt;
}

std::optional<std::string> DesktopEntry::localeString(std::string_view key, std::string_view locale) const {
    for (const std::string& candidate : localeKeys(key, locale)) {
        if (auto value = string(candidate)) return value;
    }
    return std::nullopt;
}

std::optional<bool> DesktopEntry::boolean(std::string_view key) const {
    const auto value = raw(key);
    if (!value) return std::nullopt;
    const std::string_view text = withoutSpaces(*value);
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return std::nullopt;
}

std::vector<std::string> DesktopEntry::strings(std::string_view key) const {
    std::vector<std::string> out;
    const auto value = raw(key);
    if (!value) return out;
    std::string piece;
    for (std::size_t i = 0; i < value->size(); ++i) {
        const char c = (*value)[i];
        if (c == '\\' && i + 1 < value->size() && (*value)[i + 1] == ';') {
            piece.push_back(';');
            ++i;
        } else if (c == '\\' && i + 1 < value->size()) {
            piece.push_back(c);
            piece.push_back((*value)[++i]);
        } else if (c == ';') {
            out.push_back(decodedEntryString(piece));
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!std::string(withoutSpaces(piece)).empty()) out.push_back(decodedEntryString(piece));
    return out;
}

std::optional<std::vector<std::string>> DesktopEntry::execArguments(std::string_view raw, const std::string& name,
                                                                    const std::string& icon, const std::string& location) {
    // The launcher reads Exec= as a string whose unknown escapes stay as written (the quoting
    // rules then take the backslash).
    const std::string text = decodedEntryString(raw);
    std::vector<std::string> arguments;
    std::string current;
    bool started = false;  // a quoted empty string is an argument too
    char quote = 0;
    const auto finish = [&] {
        if (started) arguments.push_back(current);
        current.clear();
        started = false;
    };
    const std::string& s = text;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // Field codes are expanded before the quoting is read, inside quotes too, as the
        // desktop's launcher does.
        if (c == '%' && i + 1 < s.size()) {
            const char code = s[++i];
            if (code == '%') {
                current.push_back('%');
                started = true;
            } else if (code == 'c' || code == 'k') {
                current += code == 'c' ? name : location;
                started = true;
            } else if (code == 'i' && !icon.empty()) {
                if (quote == 0) {
                    current += "--icon";
                    started = true;
                    finish();
                    current = icon;
                } else {
                    current += "--icon " + icon;
                }
                started = true;
            }
            // %f %F %u %U (no files are opened at login) and the deprecated codes: nothing.
            continue;
        }
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
            } else {
                current.push_back(c);
            }
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else if (c == '\\' && i + 1 < s.size() && std::string_view("\"`$\\").find(s[i + 1]) != std::string_view::npos) {
                current.push_back(s[++i]);
            } else {
                current.push_back(c);
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            finish();
        } else if (c == '#' && !started) {
            // A comment to the end of the line, as the launcher's shell rules read it.
            const auto newline = s.find('\n', i);
            i = newline == std::string::npos ? s.size() : newline;
        } else if (c == '"' || c == '\'') {
            quote = c;
            started = true;
        } else if (c == '\\') {
            if (i + 1 >= s.size()) return std::nullopt;
            current.push_back(s[++i]);
            started = true;
        } else {
            current.push_back(c);
            started = true;
        }
    }
    if (quote != 0) return std::nullopt;
    finish();
    if (arguments.empty() || arguments.front().empty()) return std::nullopt;
    return arguments;
}

// ---- The session ----

std::string XdgAutostartContext::localeFor(const std::string& language, std::string_view sessionLocale) {
    std::string_view modifier;
    if (const auto at = sessionLocale.find('@'); at != std::string_view::npos) {
        modifier = sessionLocale.substr(at + 1);
        sessionLocale = sessionLocale.substr(0, at);
    }
    if (const auto dot = sessionLocale.find('.'); dot != std::string_view::npos) sessionLocale = sessionLocale.substr(0, dot);
    const auto underscore = sessionLocale.find('_');
    if (sessionLocale.substr(0, underscore) != language) return language;
    std::string locale = language;
    if (underscore != std::string_view::npos) locale += "_" + std::string(sessionLocale.substr(underscore + 1));
    if (!modifier.empty()) locale += "@" + std::string(modifier);
    return locale;
}

XdgAutostartContext XdgAutostartContext::fromEnvironment(const std::string& home, const std::string& language) {
    XdgAutostartContext context;
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    context.userFolder = configHome != nullptr && configHome[0] == '/'
                             ? P::appendingPathComponent(configHome, "autostart")
                             : P::appendingPathComponent(home, ".config/autostart");
    const char* configDirs = std::getenv("XDG_CONFIG_DIRS");
    std::vector<std::string> dirs = configDirs != nullptr && configDirs[0] != '\0' ? autostartPathList(configDirs)
                                                                                   : std::vector<std::string>{"/etc/xdg"};
    for (const auto& dir : dirs) {
        if (!dir.empty() && dir.front() == '/') context.machineFolders.push_back(P::appendingPathComponent(dir, "autostart"));
    }
    context.desktops = autostartPathList(std::getenv("XDG_CURRENT_DESKTOP"));
    context.searchPath = autostartPathList(std::getenv("PATH"));
    std::string session;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable); value != nullptr && value[0] != '\0') {
            session = value;
            break;
        }
    }
    context.locale = localeFor(language, session);
    context.root = MacRoot::current();
    return context;
}

// ---- Entries ----

bool XdgAutostart::showsIn(const DesktopEntry& entry, const std::vector<std::string>& desktops) {
    const auto only = entry.strings("OnlyShowIn");
    const auto never = entry.strings("NotShowIn");
    for (const auto& desktop : desktops) {
        if (std::find(only.begin(), only.end(), desktop) != only.end()) return true;
        if (std::find(never.begin(), never.end(), desktop) != never.end()) return false;
    }
    return only.empty();
}

std::vector<XdgAutostartEntry> XdgAutostart::entries(const XdgAutostartContext& context) { return read(context).entries; }

XdgAutostartReading XdgAutostart::read(const XdgAutostartContext& context) {
    // An entry that would start here: a desktop file of an application with a command the rules
    // accept, its program present, shown on these desktops. Its name and arguments are filled.
    const auto starts = [&](const DesktopEntry& entry, const std::string& path, XdgAutostartEntry& out) {
        if (entry.firstGroup() != "Desktop Entry" || entry.boolean("Hidden") == true) return false;
        if (const auto type = entry.string("Type"); type && *type != "Application") return false;
        if (!showsIn(entry, context.desktops)) return false;
        if (const auto tryExec = entry.string("TryExec"); tryExec && !tryExecFound(context, *tryExec)) return false;
        out.name = entry.localeString("Name", context.locale).value_or(std::string());
        if (startupText::trimmed(out.name).empty()) out.name = fileNameWithoutExtension(out.fileName);
        const auto exec = entry.raw("Exec");
        if (!exec) return entry.boolean("DBusActivatable") == true;
        const auto arguments = DesktopEntry::execArguments(*exec, out.name, entry.string("Icon").value_or(std::string()), path);
        if (!arguments) return false;
        out.arguments = *arguments;
        return true;
    };
    const auto unreadable = [](const std::string& name, const std::string& path, bool usersOwn, bool tooLarge) {
        return XdgAutostartEntry{name, path, usersOwn, true, fileNameWithoutExtension(name), {}, false, tooLarge};
    };

    const DesktopEntry::Wanted wanted = listedKeys(context.locale);
    XdgAutostartReading reading;
    std::vector<XdgAutostartEntry> own;
    std::vector<XdgAutostartEntry> machine;
    std::map<std::string, std::string> machineFiles;  // file name -> the most important machine file
    for (const auto& folder : context.machineFolders) {
        for (const auto& name : desktopFileNames(context.root, folder, reading.unreadFolders)) machineFiles.emplace(name, folder + "/" + name);
    }
    // The user's desktop files by name: whether each switches the machine's entry off, and
    // whether it is listed itself (then it replaces the machine's).
    struct OwnCopy {
        bool switchesOff = false;
        bool listed = false;
    };
    std::map<std::string, OwnCopy> ownCopies;
    for (const auto& name : desktopFileNames(context.root, context.userFolder, reading.unreadFolders)) {
        const std::string path = context.userFolder + "/" + name;
        bool tooLarge = false;
        const auto entry = readDesktopEntry(context.root, path, wanted, tooLarge);
        if (!entry) {
            // It overrides nothing here (what it says is not known), but it is shown.
            own.push_back(unreadable(name, path, true, tooLarge));
            continue;
        }
        if (entry->firstGroup() != "Desktop Entry") continue;  // no desktop file: it neither starts nor overrides
        OwnCopy& copy = ownCopies[name];
        copy.switchesOff = isSwitchedOffCopy(*entry);
        XdgAutostartEntry item{name, path, true, true, {}, {}};
        if (starts(*entry, path, item)) {
            item.switchedOn = entry->boolean("X-GNOME-Autostart-enabled") != false;
            copy.listed = true;
            own.push_back(std::move(item));
        }
    }
    for (const auto& [name, path] : machineFiles) {
        const auto copy = ownCopies.find(name);
        // The user's own entry replaces it, or shows it switched off in its place.
        if (copy != ownCopies.end() && (!copy->second.switchesOff || copy->second.listed)) continue;
        bool tooLarge = false;
        const auto entry = readDesktopEntry(context.root, path, wanted, tooLarge);
        if (!entry) {
            machine.push_back(unreadable(name, path, false, tooLarge));
            continue;
        }
        XdgAutostartEntry item{name, path, false, true, {}, {}};
        if (!starts(*entry, path, item)) continue;
        item.switchedOn = copy == ownCopies.end() && entry->boolean("X-GNOME-Autostart-enabled") != false;
        machine.push_back(std::move(item));
    }
    own.insert(own.end(), std::make_move_iterator(machine.begin()), std::make_move_iterator(machine.end()));
    reading.entries = std::move(own);
    return reading;
}

std::optional<std::string> XdgAutostartEntry::note() const {
    if (tooLargeToRead) return std::string(kStartupFileTooLargeNote);
    if (!readable) return std::string(XdgAutostart::kUnreadableNote);
    return std::nullopt;
}

std::string XdgAutostart::backgroundRecords(const XdgAutostartContext& context, std::vector<UnreadStartupFolder>* unread) {
    XdgAutostartReading reading = read(context);
    if (unread != nullptr) {
        // The machine's folders: the user's belongs to the shared login list.
        for (auto& folder : reading.unreadFolders) {
            if (folder.path != context.userFolder) unread->push_back(std::move(folder));
        }
    }
    std::string dump = "========================\n Records for UID " + std::to_string(::getuid()) + "\n";
    for (const auto& entry : reading.entries) {
        if (entry.usersOwn) continue;
        dump += "\n #" + std::to_string(startupText::stableNumber(entry.path)) + ":\n";
        dump += "                 UUID: " + std::to_string(startupText::stableNumber(entry.fileName)) + "\n";
        dump += "                 Name: " + recordLine(entry.name) + "\n";
        if (const auto note = entry.note()) dump += "       Developer Name: " + *note + "\n";
        dump += "                 Type: login item (0x4)\n";
        dump += std::string("          Disposition: [") + (entry.switchedOn ? "enabled" : "disabled") +
                ", allowed, visible, notified]\n";
        dump += "           Identifier: " + recordLine(fileNameWithoutExtension(entry.fileName)) + "\n";
        dump += "                  URL: " + fileURLText(entry.path, false) + "\n";
    }
    return dump;
}

}  // namespace corvane
