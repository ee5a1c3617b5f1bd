#include "Corvane/Platform/TrustedEnvironment.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/OwnFiles.h"
#include "Corvane/Platform/SessionBusSearch.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

// What the search path becomes when none of its folders can be trusted.
constexpr const char* kSystemSearchPath = "/usr/sbin:/usr/bin:/sbin:/bin";

// How a variable names places, and what is left when it fails.
enum class Shape {
    home,             // HOME: one folder; else the password database's home
    folder,           // one folder; else removed
    temporaryFolder,  // TMPDIR: one folder, sticky allowed; else removed
    folderList,       // ':'-separated folders; failing ones dropped, removed when none is left
    searchPath,       // PATH: as folderList; with none left, the system's
    file,             // one file opened as named (absolute or "~/…"; a bare name would be the
                      // working folder's, which may be hers)
    searchedFile,     // one file, or a bare name its reader looks up in folders judged here
    programList,      // BROWSER: ':'-separated commands; one whose program is a path must pass
    moduleList,       // GTK_MODULES: ':'-separated names; a name with "/" is a file that must pass
    locale,           // LANG, LC_*: a name, or with "/" a folder of locale data that must pass
    languageList,     // LANGUAGE: ':'-separated names; one with "/" is dropped
    bus,              // a D-Bus address list that must pass; else removed (the system's socket;
                      // for the accessibility bus, the address the session bus gives)
    sessionBus,       // the same; else no session bus at all (libdbus would otherwise launch one
                      // from what the display says)
    platform,         // QT_QPA_PLATFORM: ';'-separated platforms; only those that show the window
                      // on the session's display, or nowhere, with no options
    inputPlugins,     // QT_QPA_GENERIC_PLUGINS: always removed
    dataFolders,      // XDG_DATA_DIRS: as folderList, and each folder's subfolders that readers
                      // take desktop entries, services, schemas and the like from pass too
    configFolders,    // XDG_CONFIG_DIRS: the same for autostart entries and settings
    fileList,         // ':'-separated files; failing ones dropped, removed when none is left
    templateList,     // NLSPATH: ':'-separated path templates; the folder before the first "%"
                      // must pass
    timeZone,         // TZ: a zone's name below the zone folder, or a file that must pass; a
                      // name that climbs out of the zone folder is removed
    server,           // PULSE_SERVER: addresses; only Unix sockets the user or root listens on
    socketName,       // PIPEWIRE_REMOTE: a name in the judged runtime folder, or a socket path
                      // the user or root listens on
};

// The platforms that show the window on the display the session names (whose owner drives it
// anyway), or nowhere. The others serve it on the network (vnc) or draw it on a device and take
// input from devices; their options may name files.
constexpr std::string_view kDisplayPlatforms[] = {"xcb", "wayland", "wayland-egl", "offscreen", "minimal"};

struct Rule {
    const char* name;
    Shape shape;
};

// Every variable that names where this process, the libraries in it (Qt, fontconfig, glibc,
// GLib/GTK under a GTK platform theme, libxkbcommon, libX11) and the programs it starts read
// settings or code from, or which program runs.
constexpr Rule kEnvironmentRules[] = {
    // Settings, caches and data: Qt, fontconfig, xdg-open and its handlers, Corvane's own files
    // and readers (Trash, autostart, systemd units, browser profiles, desktop entries).
    {"HOME", Shape::home},
    {"XDG_CONFIG_HOME", Shape::folder},
    {"XDG_CACHE_HOME", Shape::folder},
    {"XDG_DATA_HOME", Shape::folder},
    {"XDG_STATE_HOME", Shape::folder},
    {"XDG_RUNTIME_DIR", Shape::folder},
    {"XDG_CONFIG_DIRS", Shape::configFolders},
    {"XDG_DATA_DIRS", Shape::dataFolders},
    {"TMPDIR", Shape::temporaryFolder},
    // Fonts: configuration (which may name more folders and a cache folder to write) and fonts.
    {"FONTCONFIG_FILE", Shape::searchedFile},
    {"FONTCONFIG_PATH", Shape::folderList},
    {"FONTCONFIG_SYSROOT", Shape::folder},
    {"QT_QPA_FONTDIR", Shape::folder},
    // Code loaded into the process.
    {"QT_PLUGIN_PATH", Shape::folderList},
    {"QT_QPA_PLATFORM_PLUGIN_PATH", Shape::folderList},
    {"GTK_PATH", Shape::folderList},
    {"GTK_EXE_PREFIX", Shape::folder},
    {"GTK_MODULES", Shape::moduleList},
    {"GTK3_MODULES", Shape::moduleList},
    {"GTK_IM_MODULE_FILE", Shape::file},
    {"GDK_PIXBUF_MODULE_FILE", Shape::file},
    {"GIO_EXTRA_MODULES", Shape::folderList},
    {"GIO_MODULE_DIR", Shape::folder},
    {"GCONV_PATH", Shape::folderList},
    {"LOCPATH", Shape::folderList},
    // Who drives the window: anyone on the network, through a platform that serves it there or a
    // plugin that takes touches from it (tuiotouch), whoever's environment it is.
    {"QT_QPA_PLATFORM", Shape::platform},
    {"QT_QPA_GENERIC_PLUGINS", Shape::inputPlugins},
    // Keyboard, cursor and compose tables, parsed as settings.
    {"XKB_CONFIG_ROOT", Shape::folder},
    {"QT_XKB_CONFIG_ROOT", Shape::folder},
    {"XKB_CONFIG_EXTRA_PATH", Shape::folder},
    {"XCURSOR_PATH", Shape::folderList},
    {"XCOMPOSEFILE", Shape::file},
    {"XLOCALEDIR", Shape::folder},
    {"ICEAUTHORITY", Shape::file},
    {"QT_LOGGING_CONF", Shape::file},
    // Buses: a bus address may name a program to start ("unixexec:"), and what answers there is
    // believed (disks and volumes from udisks, the file manager). Qt's accessibility bridge
    // connects to the bus its variable names; its input-method plugin to the address in the file
    // its variable names.
    {"DBUS_SYSTEM_BUS_ADDRESS", Shape::bus},
    {"DBUS_SESSION_BUS_ADDRESS", Shape::sessionBus},
    {"AT_SPI_BUS_ADDRESS", Shape::bus},
    {"IBUS_ADDRESS_FILE", Shape::file},
    // Programs started: by name on the search path (xdg-open, the desktop's settings, the
    // stand-ins' `find`), xdg-open's browser, the codesign forwarder's verifier.
    {"PATH", Shape::searchPath},
    {"BROWSER", Shape::programList},
    {"CORVANE_CODESIGN", Shape::searchedFile},  // a bare name: on the search path
    // Locale data, which glibc reads from a folder when the name is a path.
    {"LANG", Shape::locale},
    {"LC_ALL", Shape::locale},
    {"LC_ADDRESS", Shape::locale},
    {"LC_COLLATE", Shape::locale},
    {"LC_CTYPE", Shape::locale},
    {"LC_IDENTIFICATION", Shape::locale},
    {"LC_MEASUREMENT", Shape::locale},
    {"LC_MESSAGES", Shape::locale},
    {"LC_MONETARY", Shape::locale},
    {"LC_NAME", Shape::locale},
    {"LC_NUMERIC", Shape::locale},
    {"LC_PAPER", Shape::locale},
    {"LC_TELEPHONE", Shape::locale},
    {"LC_TIME", Shape::locale},
    {"LANGUAGE", Shape::languageList},
    // Time zone data, read as a file when named as one.
    {"TZ", Shape::timeZone},
    {"TZDIR", Shape::folder},
    // OpenSSL (loaded by Qt's network code and libcurl): its configuration may load any library
    // as a provider or engine.
    {"OPENSSL_CONF", Shape::file},
    {"OPENSSL_CONF_INCLUDE", Shape::folder},
    {"OPENSSL_MODULES", Shape::folder},
    {"OPENSSL_ENGINES", Shape::folder},
    {"SSL_CERT_FILE", Shape::file},
    {"SSL_CERT_DIR", Shape::folderList},
    {"SSLKEYLOGFILE", Shape::file},
    {"CURL_CA_BUNDLE", Shape::file},
    {"CURL_HOME", Shape::folder},
    // The sound stack (Qt's sound effects): plugins, scanners and settings it loads, the server
    // it talks to.
    {"GST_PLUGIN_PATH", Shape::folderList},
    {"GST_PLUGIN_PATH_1_0", Shape::folderList},
    {"GST_PLUGIN_SYSTEM_PATH", Shape::folderList},
    {"GST_PLUGIN_SYSTEM_PATH_1_0", Shape::folderList},
    {"GST_PLUGIN_SCANNER", Shape::file},
    {"GST_PLUGIN_SCANNER_1_0", Shape::file},
    {"GST_REGISTRY", Shape::file},
    {"GST_REGISTRY_1_0", Shape::file},
    {"GST_PRESET_PATH", Shape::folderList},
    {"GST_DEBUG_FILE", Shape::file},
    {"ALSA_CONFIG_PATH", Shape::fileList},
    {"ALSA_CONFIG_DIR", Shape::folder},
    {"ALSA_PLUGIN_DIR", Shape::folder},
    {"ALSA_CONFIG_UCM", Shape::folder},
    {"ALSA_CONFIG_UCM2", Shape::folder},
    {"PULSE_SERVER", Shape::server},
    {"PULSE_CLIENTCONFIG", Shape::file},
    {"PULSE_COOKIE", Shape::file},
    {"PULSE_RUNTIME_PATH", Shape::folder},
    {"PULSE_STATE_PATH", Shape::folder},
    {"PULSE_CONFIG_PATH", Shape::folder},
    {"PIPEWIRE_RUNTIME_DIR", Shape::folder},
    {"PIPEWIRE_REMOTE", Shape::socketName},
    {"PIPEWIRE_CONFIG_DIR", Shape::folder},
    {"PIPEWIRE_MODULE_DIR", Shape::folder},
    {"SPA_PLUGIN_DIR", Shape::folder},
    {"SPA_DATA_DIR", Shape::folder},
    // The dynamic loader's, for the programs started (it applied them to this one already).
    {"LD_LIBRARY_PATH", Shape::folderList},
    {"LD_PRELOAD", Shape::moduleList},
    {"LD_AUDIT", Shape::moduleList},
    {"LD_DEBUG_OUTPUT", Shape::file},
    {"LD_PROFILE_OUTPUT", Shape::folder},
    // More code and settings of Qt, GLib and the graphics stack.
    {"QML_IMPORT_PATH", Shape::folderList},
    {"QML2_IMPORT_PATH", Shape::folderList},
    {"QML_DISK_CACHE_PATH", Shape::folder},
    {"QT_QUICK_CONTROLS_CONF", Shape::file},
    {"GSETTINGS_SCHEMA_DIR", Shape::folderList},
    {"GIO_LAUNCHED_DESKTOP_FILE", Shape::file},
    {"NLSPATH", Shape::templateList},
    {"LIBGL_DRIVERS_PATH", Shape::folderList},
    {"__EGL_VENDOR_LIBRARY_DIRS", Shape::folderList},
    {"__EGL_VENDOR_LIBRARY_FILENAMES", Shape::fileList},
    {"VK_ICD_FILENAMES", Shape::fileList},
    {"VK_DRIVER_FILES", Shape::fileList},
    {"VK_LAYER_PATH", Shape::folderList},
    {"VK_ADD_LAYER_PATH", Shape::folderList},
    {"MESA_SHADER_CACHE_DIR", Shape::folder},
    {"GTK_RC_FILES", Shape::fileList},
    {"GTK2_RC_FILES", Shape::fileList},
    {"HOSTALIASES", Shape::file},
};

// The subfolders of a data or settings folder that readers take entries from: each must pass
// where it exists, or the folder is dropped.
constexpr const char* kDataSubfolders[] = {"applications", "autostart",  "dbus-1", "glib-2.0", "mime",
                                           "icons",        "fonts",      "themes", "locale",   "Corvane",
                                           "systemd",      "gtk-3.0",    "X11"};
constexpr const char* kConfigSubfolders[] = {"autostart", "menus",    "fontconfig", "gtk-3.0", "QtProject",
                                             "Corvane",   "systemd", "environment.d"};

// For root, only the names above are judged and kept; of the rest, only these plain names, which
// name no file, folder, module, program or server (or only the display's, whose owner sees and
// drives the window anyway). Any other is left out, unannounced.
constexpr std::string_view kPlainNames[] = {
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "DESKTOP_SESSION", "XDG_SESSION_TYPE",
    "XDG_SESSION_ID", "XDG_SESSION_CLASS", "XDG_SESSION_DESKTOP", "XDG_CURRENT_DESKTOP", "XDG_SEAT", "XDG_VTNR",
    "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
    "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_FONT_DPI",
    "QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_IM_MODULE", "QT_IM_MODULES", "XMODIFIERS",
    "GTK_IM_MODULE", "QT_XCB_GL_INTEGRATION", "QT_OPENGL", "QT_LOGGING_RULES", "QT_MESSAGE_PATTERN",
    "QT_ENABLE_REGEXP_JIT", "QT_NO_GLIB", "GDK_SCALE", "GDK_DPI_SCALE", "GDK_BACKEND", "TERM", "COLORTERM",
    "NO_COLOR", "COLUMNS", "LINES", "USER", "LOGNAME", "USERNAME", "PWD", "SHLVL", "SUDO_USER", "SUDO_UID",
    "SUDO_GID", "PKEXEC_UID", "LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES",
};

std::vector<std::string_view> splitEnvironmentList(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// `~` or `~/…` as the shell expands it, with `home`; other values as they are.
std::string expandedHome(std::string_view value, const std::string& home) {
    if (value == "~") return home;
    if (value.starts_with("~/")) return home + std::string(value.substr(1));
    return std::string(value);
}

}  // namespace

namespace {

// What a trusted way leads to: the end, open (O_PATH), or an invalid FD where nothing is there
// yet and only the user or root could make it.
std::optional<fsx::FD> trustedEnd(const std::string& path, std::uint32_t uid, TrustedEnvironment::Target target) {
    return FolderTrust::way(path, uid, target);
}

// "%XX" escapes of a D-Bus address value undone; nullopt for a malformed one.
std::optional<std::string> unescapedBusValue(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            text += value[i];
            continue;
        }
        if (i + 2 >= value.size()) return std::nullopt;
        unsigned byte = 0;
        for (const char digit : value.substr(i + 1, 2)) {
            byte <<= 4;
            if (digit >= '0' && digit <= '9') {
                byte |= static_cast<unsigned>(digit - '0');
            } else if (digit >= 'a' && digit <= 'f') {
                byte |= static_cast<unsigned>(digit - 'a' + 10);
            } else if (digit >= 'A' && digit <= 'F') {
                byte |= static_cast<unsigned>(digit - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
        text += static_cast<char>(byte);
        i += 2;
    }
    return text;
}

// Whether the process listening on the Unix socket `address` (sun_path bytes; abstract ones
// begin with NUL) is the user's or root's. Connected without waiting: a socket that does not
// accept at once counts as another's.
bool listenedByUserOrRoot(const std::string& address, std::uint32_t uid) {
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    if (address.empty() || address.size() > sizeof socketAddress.sun_path) return false;
    std::memcpy(socketAddress.sun_path, address.data(), address.size());
    const fsx::FD fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&socketAddress), length) != 0) return false;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
        return false;
    }
    return credentials.uid == uid || credentials.uid == 0;
}

// Whether the socket at `path` (its way passing) is listened on by the user or root; connected
// through the very socket judged, not whatever the path names by then.
bool trustedBusSocket(const std::string& path, std::uint32_t uid) {
    const auto end = trustedEnd(path, uid, TrustedEnvironment::Target::socket);
    return end && *end && listenedByUserOrRoot("/proc/self/fd/" + std::to_string(end->get()), uid);
}

// A D-Bus address list ("transport:key=value,…;…") the user can trust: every entry a Unix
// socket, named by a path whose way passes (then connected through the very socket judged) or
// abstract, that the user or root listens on. Any other transport — among them "unixexec:",
// which starts a program, "tcp:" and "autolaunch:" — fails.
bool trustedBusAddress(std::string_view value, std::uint32_t uid) {
    for (const std::string_view entry : splitEnvironmentList(value, ';')) {
        if (entry.empty()) continue;
        const std::size_t colon = entry.find(':');
        if (colon == std::string_view::npos || entry.substr(0, colon) != "unix") return false;
        std::optional<std::string> path;
        std::optional<std::string> abstract;
        for (const std::string_view pair : splitEnvironmentList(entry.substr(colon + 1), ',')) {
            const std::size_t equals = pair.find('=');
            if (equals == std::string_view::npos) return false;
            const std::string_view key = pair.substr(0, equals);
            auto text = unescapedBusValue(pair.substr(equals + 1));
            if (!text) return false;
            if (key == "path") {
                path = std::move(text);
            } else if (key == "abstract") {
                abstract = std::move(text);
            } else if (key != "guid") {
                return false;  // server-side keys (tmpdir, dir, runtime) name no socket to judge
            }
        }
        if (path.has_value() == abstract.has_value()) return false;
        if (path ? !trustedBusSocket(*path, uid) : !listenedByUserOrRoot(std::string(1, '\0') + *abstract, uid)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool TrustedEnvironment::isTrusted(const std::string& path, std::uint32_t uid, Target target) {
    return trustedEnd(path, uid, target).has_value();
}

std::vector<TrustedEnvironment::Change> TrustedEnvironment::changesFor(const Variables& environment, std::uint32_t uid,
                                                                       const std::string& passwordHome) {
    std::vector<Change> changes;
    const auto valueOf = [&](const char* name) -> const std::string* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : &found->second;
    };
    const auto folder = [&](std::string_view path) {
        return !path.empty() && path.front() == '/' && isTrusted(std::string(path), uid, Target::folder);
    };

    // The home first: "~" in the others means the home as it will be.
    std::string home = passwordHome;
    if (const std::string* value = valueOf("HOME")) {
        // The password database's own word stands, whatever its folder is like.
        if (value->empty() || *value == passwordHome || folder(*value)) {
            home = *value;
        } else {
            changes.push_back({"HOME", passwordHome});
        }
    }
    const bool homeUsable = !home.empty() && home.front() == '/';
    const auto file = [&](std::string_view written) {
        if (written.starts_with("~")) {
            if (!homeUsable || (written != "~" && !written.starts_with("~/"))) return false;
            return isTrusted(expandedHome(written, home), uid, Target::file);
        }
        return !written.empty() && written.front() == '/' && isTrusted(std::string(written), uid, Target::file);
    };
    const auto listedFolder = [&](std::string_view entry) {
        if (entry == "~" || entry.starts_with("~/")) return homeUsable && folder(expandedHome(entry, home));
        return folder(entry);
    };
    // The entries of a list that pass, joined again; nullopt when it is unchanged.
    const auto keptEntries = [&](const std::string& value, char separator,
                                 auto passes) -> std::optional<std::string> {
        std::string kept;
        bool dropped = false;
        for (const std::string_view entry : splitEnvironmentList(value, separator)) {
            if (!passes(entry)) {
                dropped = true;
                continue;
            }
            if (!kept.empty()) kept += separator;
            kept += entry;
        }
        if (!dropped) return std::nullopt;
        return kept;
    };

    for (const Rule& rule : kEnvironmentRules) {
        const std::string* value = valueOf(rule.name);
        if (value == nullptr || rule.shape == Shape::home) continue;
        // An empty value means the default, as unset.
        if (value->empty()) continue;
        switch (rule.shape) {
        case Shape::home:
            break;
        case Shape::folder:
            if (!folder(*value)) changes.push_back({rule.name, std::nullopt});
            break;
        case Shape::temporaryFolder:
            if (value->front() != '/' || !isTrusted(*value, uid, Target::temporaryFolder)) {
                changes.push_back({rule.name, std::nullopt});
            }
            break;
        case Shape::searchedFile:
            // A bare name is looked up in the reader's own folders, which are judged here too.
            if (value->find('/') == std::string::npos && !value->starts_with("~")) break;
            if (!file(*value)) changes.push_back({rule.name, std::nullopt});
            break;
        case Shape::file:
            if (!file(*value)) changes.push_back({rule.name, std::nullopt});
            break;
        case Shape::folderList:
        case Shape::searchPath:
            // A relative or empty entry would depend on the working folder.
            if (const auto kept = keptEntries(*value, ':', listedFolder)) {
                if (!kept->empty()) {
                    changes.push_back({rule.name, *kept});
                } else if (rule.shape == Shape::searchPath) {
                    changes.push_back({rule.name, std::string(kSystemSearchPath)});
                } else {
                    changes.push_back({rule.name, std::nullopt});
                }
            }
            break;
        case Shape::programList:
            if (const auto kept = keptEntries(*value, ':', [&](std::string_view command) {
                    const std::string_view program = command.substr(0, command.find(' '));
                    return !program.empty() && (program.find('/') == std::string_view::npos || file(program));
                })) {
                changes.push_back({rule.name, kept->empty() ? std::nullopt : std::optional<std::string>(*kept)});
            }
            break;
        case Shape::moduleList:
            if (const auto kept = keptEntries(*value, ':', [&](std::string_view module) {
                    return module.find('/') == std::string_view::npos || file(module);
                })) {
                changes.push_back({rule.name, kept->empty() ? std::nullopt : std::optional<std::string>(*kept)});
            }
            break;
        case Shape::locale:
            if (value->find('/') != std::string::npos && !folder(*value)) changes.push_back({rule.name, std::nullopt});
            break;
        case Shape::bus:
            if (!trustedBusAddress(*value, uid)) changes.push_back({rule.name, std::nullopt});
            break;
        case Shape::sessionBus:
            if (*value != kNoSessionBusAddress && !trustedBusAddress(*value, uid)) {
                changes.push_back({rule.name, std::string(kNoSessionBusAddress)});
            }
            break;
        case Shape::platform:
            if (const auto kept = keptEntries(*value, ';', [](std::string_view platform) {
                    return std::find(std::begin(kDisplayPlatforms), std::end(kDisplayPlatforms), platform) !=
                           std::end(kDisplayPlatforms);
                })) {
                changes.push_back({rule.name, kept->empty() ? std::nullopt : std::optional<std::string>(*kept)});
            }
            break;
        case Shape::inputPlugins:
            changes.push_back({rule.name, std::nullopt});
            break;
        case Shape::languageList:
            if (const auto kept = keptEntries(*value, ':', [](std::string_view language) {
                    return language.find('/') == std::string_view::npos;
                })) {
                changes.push_back({rule.name, kept->empty() ? std::nullopt : std::optional<std::string>(*kept)});
            }
            break;
        case Shape::dataFolders:
        case Shape::configFolders:
            if (const auto kept = keptEntries(*value, ':', [&](std::string_view entry) {
                    if (!listedFolder(entry)) return false;
                    const std::string base = expandedHome(entry, home);
                    const auto subfolderPasses = [&](const char* name) { return folder(base + "/" + name); };
                    return rule.shape == Shape::dataFolders
                               ? std::all_of(std::begin(kDataSubfolders), std::end(kDataSubfolders), subfolderPasses)
                               : std::all_of(std::begin(kConfigSubfolders), std::end(kConfigSubfolders), subfolderPasses);
                })) {
                changes.push_back({rule.name, kept->empty() ? std::nullopt : std::optional<std::string>(*kept)});
            }
            break;
        case Shape::fileList:
            if (const auto kept = keptEntries(*value, ':', file)) {
                changes.push_back({rule.name, kept->empty() ? std::nullopt : std::optional<std::string>(*kept)});
            }
            break;
        case Shape::templateList:
            if (const auto kept = keptEntries(*value, ':', [&](std::string_view entry) {
                    const std::size_t percent = entry.find('%');
                    if (percent == std::string_view::npos) return file(entry);
                    const std::string_view fixed = entry.substr(0, percent);
                    const std::size_t slash = fixed.rfind('/');
                    if (fixed.empty() || fixed.front() != '/' || slash == std::string_view::npos) return false;
                    return folder(slash == 0 ? std::string_view("/") : fixed.substr(0, slash));
                })) {
                changes.push_back({rule.name, kept->empty() ? std::nullopt : std::optional<std::string>(*kept)});
            }
            break;
        case Shape::timeZone: {
            // As glibc reads it: a leading ":" dropped, then a file when absolute, else a name
            // below the zone folder, which ".." would climb out of.
            const std::string_view zone = std::string_view(*value).substr(value->front() == ':' ? 1 : 0);
            bool passes = true;
            if (!zone.empty() && zone.front() == '/') {
                passes = file(zone);
            } else {
                for (const std::string_view part : splitEnvironmentList(zone, '/')) {
                    if (part == "..") passes = false;
                }
            }
            if (!passes) changes.push_back({rule.name, std::nullopt});
            break;
        }
        case Shape::server:
            if (const auto kept = keptEntries(*value, ' ', [&](std::string_view entry) {
                    if (entry.starts_with("{")) {
                        const std::size_t close = entry.find('}');
                        if (close == std::string_view::npos) return false;
                        entry.remove_prefix(close + 1);
                    }
                    if (entry.starts_with("unix:")) entry.remove_prefix(5);
                    return !entry.empty() && entry.front() == '/' && trustedBusSocket(std::string(entry), uid);
                })) {
                changes.push_back({rule.name, kept->empty() ? std::nullopt : std::optional<std::string>(*kept)});
            }
            break;
        case Shape::socketName:
            if (value->find('/') != std::string::npos &&
                (value->front() != '/' || !trustedBusSocket(*value, uid))) {
                changes.push_back({rule.name, std::nullopt});
            }
            break;
        }
    }
    // Root keeps only what is judged above and plain names known to name nothing; any other
    // variable may steer a library in ways not listed here, and goes.
    if (uid == 0) {
        for (const auto& entry : environment) {
            const std::string& name = entry.first;
            const bool judged = std::any_of(std::begin(kEnvironmentRules), std::end(kEnvironmentRules),
                                            [&](const Rule& rule) { return name == rule.name; });
            const bool plain = std::find(std::begin(kPlainNames), std::end(kPlainNames), name) != std::end(kPlainNames);
            if (!judged && !plain) changes.push_back({name, std::nullopt, false});
        }
    }
    // With no session bus named and a display, libdbus asks the display for one (dbus-launch
    // --autolaunch), and what a display answers, which may be another user's, can name a program
    // to start. The runtime folder's bus, where libdbus looks first, stands when it passes;
    // otherwise there is no session bus. Not named in the environment, so not told either.
    const auto display = environment.find("DISPLAY");
    if (valueOf("DBUS_SESSION_BUS_ADDRESS") == nullptr && display != environment.end() && !display->second.empty()) {
        std::optional<std::string> runtime;
        if (const std::string* value = valueOf("XDG_RUNTIME_DIR"); value != nullptr && !value->empty()) runtime = *value;
        for (const Change& change : changes) {
            if (change.variable == "XDG_RUNTIME_DIR") runtime = change.value;
        }
        if (!runtime || runtime->front() != '/' || !trustedBusSocket(*runtime + "/bus", uid)) {
            changes.push_back({"DBUS_SESSION_BUS_ADDRESS", std::string(kNoSessionBusAddress), false});
        }
    }
    return changes;
}

std::vector<TrustedEnvironment::Change> TrustedEnvironment::applyToProcess() {
    Variables environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    const std::uint32_t uid = static_cast<std::uint32_t>(::geteuid());
    std::string passwordHome = "/";
    {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* result = nullptr;
        if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
            result->pw_dir != nullptr && result->pw_dir[0] == '/') {
            passwordHome = result->pw_dir;
        }
    }
    const std::vector<Change> changes = changesFor(environment, uid, passwordHome);
    for (const Change& change : changes) {
        if (change.value) {
            ::setenv(change.variable.c_str(), change.value->c_str(), 1);
        } else {
            ::unsetenv(change.variable.c_str());
        }
    }
    return changes;
}

std::string TrustedEnvironment::notice(const std::vector<Change>& changes, const std::string& language) {
    std::string names;
    for (const Change& change : changes) {
        if (!change.named) continue;
        if (!names.empty()) names += ", ";
        names += change.variable;
        // A value kept in part, or put in place of one, is shown; a removed one is not.
        if (change.value) names += "=" + *change.value;
    }
    if (names.empty()) return {};
    return L10n::trFormat(
        "L’ambiente indica cartelle o programmi che altri utenti possono modificare: Corvane non li usa ({0}).",
        language, names);
}

}  // namespace corvane
