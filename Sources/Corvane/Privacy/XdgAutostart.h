#pragma once
// What the desktop session starts at login on a Linux host: the XDG autostart entries of the
// user's folder (~/.config/autostart) and of the machine's ($XDG_CONFIG_DIRS, /etc/xdg/autostart),
// read by the Desktop Entry and Autostart rules:
//   - an entry is known by its file name: the user's file of a name overrides the machine's, and
//     an earlier machine folder a later one;
//   - files are read whole, as GLib reads them; a file that cannot be read (too large, unreadable,
//     or refused by the key-file rules) is still listed, as such, under its file name: it may
//     start for another reader, and it never hides; a too large one says so, as GLib would still
//     read and start it;
//   - Hidden=true removes an entry; X-GNOME-Autostart-enabled=false switches it off (listed,
//     switched off); a user's copy that is Hidden or switched off switches the machine's entry
//     off; an entry whose first group is not [Desktop Entry], that is not an application
//     (another Type=), has no usable Exec= (unless D-Bus activated), an Exec= the quoting rules
//     refuse, a TryExec= program that is not there, or an OnlyShowIn=/NotShowIn= that rules out
//     the session's desktops ($XDG_CURRENT_DESKTOP, in order) never starts here and is not
//     listed;
//   - values are decoded: the string escapes (\s \n \t \r \\) everywhere, then Exec='s quoting
//     (double quotes with \" \` \$ \\ inside, single quotes, a backslash outside quotes) and its
//     field codes; the name is Name[…] for the interface language by the locale rules
//     (lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang, then Name), the country and
//     modifier taken from the session's locale when it speaks that language.
// Reads only, every file reached inside `root` to its end and streamed, keeping only the keys the
// listing reads (at most DesktopEntry::maximumBytes of what is not comment is read).
// Stateless; any thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/StartupRecords.h"

namespace corvane {

// One desktop entry's "[Desktop Entry]" group, read as GLib's key-file reader reads it.
class DesktopEntry {
public:
    // What is read of one file once its comment and blank lines are left out (GLib reads a file
    // whole, whatever its size); more is listed as an entry that could not be read.
    static constexpr std::size_t maximumBytes = 64u << 20;
    // nullopt for a file GLib refuses: a line that is neither a comment, a group nor a key
    // (a key before any group, an invalid key or group name), or an Encoding= other than UTF-8.
    // Comments are never read, and a value that is not UTF-8 only makes that key unusable.
    static std::optional<DesktopEntry> parse(std::string_view bytes);

    // Which keys of the "[Desktop Entry]" group a reader keeps.
    using Wanted = std::function<bool(std::string_view key)>;
    // An open file read to its end in chunks of `chunkBytes` and parsed line by line as parse()
    // parses a whole text, keeping only the keys `wanted` asks for: time goes with the file's
    // size, memory with one line and what is kept (a comment line is passed over as it streams).
    // nullopt when it cannot be read, when GLib refuses it, or (`tooLarge` set) when more than
    // maximumBytes of it is not comment.
    static std::optional<DesktopEntry> read(int fd, const Wanted& wanted, bool& tooLarge, std::size_t chunkBytes = 65536);
    // The keys localeString(key, locale) may look up, most specific first, the bare key last.
    static std::vector<std::string> localeKeys(std::string_view key, std::string_view locale);

    // The first group of the file: a desktop file only when it is "Desktop Entry".
    const std::string& firstGroup() const noexcept { return firstGroup_; }
    // The value as written ("Name", "Name[it]"); the last of a repeated key. nullopt also for a
    // value that is not UTF-8.
    std::optional<std::string> raw(std::string_view key) const;
    // The value with its string escapes decoded (\s \n \t \r \\); an unknown one stays as written.
    std::optional<std::string> string(std::string_view key) const;
    // The value for `locale` ("it", "it_IT", "sr_RS@latin"), by the locale rules above.
    std::optional<std::string> localeString(std::string_view key, std::string_view locale) const;
    // "true" or "false"; nullopt for anything else.
    std::optional<bool> boolean(std::string_view key) const;
    // A list split at each ";" that is not escaped (a last ";" ends the list), decoded.
    std::vector<std::string> strings(std::string_view key) const;

    // The arguments of an Exec= value as written in the file, as the desktop's launcher reads
    // it: the string escapes, then the quoting (double quotes with \" \` \$ \\ inside, single
    // quotes, a backslash outside quotes taking the next character, "#" starting a comment) and
    // the field codes, inside quotes too: "%%" is "%", %c is `name`, %k is `location`, %i is
    // "--icon" and `icon` (nothing without an icon); the file and URL codes and the deprecated
    // ones are dropped. nullopt for a value the rules refuse (an unterminated quote, a last lone
    // backslash, no program).
    static std::optional<std::vector<std::string>> execArguments(std::string_view raw, const std::string& name,
                                                                 const std::string& icon, const std::string& location);

private:
    class LineParser;

    std::vector<std::pair<std::string, std::string>> keys_;
    std::string firstGroup_;
};

struct XdgAutostartContext {
    std::string userFolder;                // host path: ~/.config/autostart
    std::vector<std::string> machineFolders;  // host paths, the most important first
    std::vector<std::string> desktops;     // $XDG_CURRENT_DESKTOP, in order
    std::vector<std::string> searchPath;   // $PATH, for a TryExec= without a folder
    std::string locale;                    // "it", "it_IT", "de_DE@euro"
    MacRoot root;

    // The folders of `home` ($XDG_CONFIG_HOME, $XDG_CONFIG_DIRS), the session's desktops and
    // PATH, and the locale of the interface language (`language`, "it" or "en").
    static XdgAutostartContext fromEnvironment(const std::string& home, const std::string& language);
    // The interface language with the country and modifier of the session's locale (LC_ALL,
    // LC_MESSAGES, LANG) when that speaks the same language.
    static std::string localeFor(const std::string& language, std::string_view sessionLocale);
};

struct XdgAutostartEntry {
    std::string fileName;   // "backup.desktop": the entry's identity across folders
    std::string path;       // the file listed (host path)
    bool usersOwn = false;  // in the user's folder
    bool switchedOn = true; // false: switched off by X-GNOME-Autostart-enabled=false or the user's copy
    std::string name;       // the localised name, else the file name without its extension
    std::vector<std::string> arguments;  // Exec=, decoded (empty for a D-Bus activated or unreadable entry)
    bool readable = true;  // false: the file could not be read (listed under its file name, no command)
    // Not read for being over DesktopEntry::maximumBytes (readable false): GLib reads it whole, so
    // it may still start.
    bool tooLargeToRead = false;

    // What its row says in place of a developer (Italian, a localisation key): the too-large or
    // the unreadable note; nullopt for an entry that was read.
    std::optional<std::string> note() const;

    bool operator==(const XdgAutostartEntry&) const = default;
};

// One reading of the entries, with the folders that exist but could not be listed (the user's
// or a machine folder, each named once with its error number): what they hold is missing from
// `entries`, so the reading is partial rather than "nothing starts".
struct XdgAutostartReading {
    std::vector<XdgAutostartEntry> entries;
    std::vector<UnreadStartupFolder> unreadFolders;

    bool operator==(const XdgAutostartReading&) const = default;
};

struct XdgAutostart {
    // The note an entry that could not be read shows in place of a developer (Italian, a
    // localisation key); one too large to read shows kStartupFileTooLargeNote instead.
    static constexpr const char* kUnreadableNote = "File di avvio non leggibile";
    // The entries that start in this session (the user's, then the machine's), each file name
    // once, sorted by file name within each.
    static std::vector<XdgAutostartEntry> entries(const XdgAutostartContext& context);
    // The same entries, with the folders that could not be listed.
    static XdgAutostartReading read(const XdgAutostartContext& context);
    // Whether `entry` starts on these desktops (OnlyShowIn=, NotShowIn=).
    static bool showsIn(const DesktopEntry& entry, const std::vector<std::string>& desktops);
    // The machine's entries in the format of `sfltool dumpbtm`, for the login items' parser.
    // The machine folders that could not be listed are added to `unread` when given.
    static std::string backgroundRecords(const XdgAutostartContext& context,
                                         std::vector<UnreadStartupFolder>* unread = nullptr);
};

}  // namespace corvane
