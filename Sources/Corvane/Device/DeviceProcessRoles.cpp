// The session's programs and the host's applications (see the header).

#include "Corvane/Device/DeviceProcessRoles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/OwnFiles.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/XdgAutostart.h"
#include "Corvane/Shared/TextLines.h"

namespace corvane {

namespace {

namespace P = PathUtilities;

// File names of the session's machinery, and the beginnings of names that come in families.
constexpr auto kSessionPrograms = std::to_array<std::string_view>({
    // display servers
    "X", "Xorg", "Xorg.wrap", "Xwayland", "Xvfb", "Xephyr", "Xnest", "Xvnc", "Xtigervnc", "xinit",
    // compositors, window managers and desktop shells
    "gnome-shell", "mutter", "kwin", "weston", "sway", "labwc", "wayfire", "Hyprland", "river", "niri", "cage",
    "xfwm4", "marco", "muffin", "metacity", "openbox", "i3", "plasmashell", "ksmserver", "xfce4-session",
    "mate-session", "lxsession", "lxqt-session", "cinnamon", "budgie-wm",
    // service managers
    "systemd", "init", "systemd-logind",
    // audio servers
    "pulseaudio", "wireplumber", "jackd", "jackdbus",
    // message buses
    "dbus-daemon", "dbus-broker", "dbus-broker-launch", "dbus-run-session",
    // display managers and the programs a session hangs from
    "gdm", "gdm3", "lightdm", "sddm", "xdm", "lxdm", "greetd", "login",
});
constexpr auto kSessionProgramFamilies = std::to_array<std::string_view>({
    "kwin_", "gnome-session", "gdm-", "lightdm-", "sddm-", "pipewire", "startplasma-", "plasma_session",
    "cinnamon-session", "mate-session-", "sshd",
});

// Interpreters and launchers, by their name without a version ("python3.11" is "python").
constexpr auto kInterpreters = std::to_array<std::string_view>({
    "sh", "bash", "dash", "zsh", "ksh", "mksh", "fish", "csh", "tcsh", "busybox", "env", "python", "pypy", "perl",
    "ruby", "node", "nodejs", "java", "gjs", "lua", "luajit", "php", "tclsh", "wish", "mono", "Rscript", "guile",
    "wine", "wine64", "flatpak", "snap", "xdg-open", "gtk-launch", "gio", "kioclient", "kde-open", "exo-open",
    "pkexec", "sudo", "su", "gksu", "gksudo", "kdesu", "systemd-run", "nohup", "setsid", "timeout",
});

std::string_view fileName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// One object of the entries, as its signature: what changes when it is replaced or written.
struct Seen {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool operator==(const Seen&) const = default;
};

Seen seen(std::string path, const struct stat& st) {
    return {std::move(path),
            static_cast<std::uint64_t>(st.st_dev),
            static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// The desktop files of the folders by desktop-file id (the first folder's file of an id wins),
// and the signature of every folder and file met.
struct Listing {
    std::map<std::string, Seen> files;  // id -> the file as listed
    std::vector<Seen> signature;
};

// Whether nobody but the user and root can change the object `fd` holds. An entry decides that a
// program quits in one click, so only entries in folders of this kind count.
bool trusted(int fd) { return FolderTrust::judge(fd, static_cast<std::uint32_t>(::geteuid())) == FolderTrust::Verdict::trusted; }

// `fd` is the folder `folder`, already judged. Below it no link is followed: a link could lead
// into a folder another user can change.
void listFolder(const fsx::FD& fd, const std::string& folder, const std::string& idPrefix, int depth, Listing& listing) {
    if (listing.signature.size() >= DesktopApplicationPrograms::kMaximumEntries) return;
    std::vector<std::string> names;
    try {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return;
        listing.signature.push_back(seen(folder, st));
        fsx::listDirectory(fd.get(), {}, [&](std::string_view name) {
            if (!name.empty() && name.front() != '.') names.emplace_back(name);
        });
    } catch (const Error&) {
        return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (listing.signature.size() >= DesktopApplicationPrograms::kMaximumEntries) return;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        try {
            if (S_ISDIR(st.st_mode)) {
                if (depth >= DesktopApplicationPrograms::kMaximumDepth) continue;
                const fsx::FD below = fsx::openDirectoryAt(fd.get(), name, fsx::Access::read);
                if (trusted(below.get())) listFolder(below, path, idPrefix + name + "-", depth + 1, listing);
            } else if (S_ISREG(st.st_mode) && name.size() > 8 && name.ends_with(".desktop")) {
                if (!trusted(fsx::openObjectAt(fd.get(), name).get())) continue;
                listing.signature.push_back(seen(path, st));
                listing.files.emplace(idPrefix + name, listing.signature.back());
            }
        } catch (const Error&) {
            continue;
        }
    }
}

Listing listing(const DesktopApplicationPrograms::Context& context) {
    Listing result;
    for (const std::string& folder : context.folders) {
        if (folder.empty() || folder.front() != '/') continue;
        try {
            // The folder as named (the environment's folders were judged at start); it and
            // everything below it must be the user's or root's alone.
            const fsx::FD fd = inroot::open(MacRoot(), folder, O_RDONLY | O_DIRECTORY);
            if (trusted(fd.get())) listFolder(fd, folder, "", 0, result);
        } catch (const Error&) {
        }
    }
    return result;
}

// The program one desktop file starts, if it starts one.
std::optional<std::string> entryProgram(const Seen& listed, const std::vector<std::string>& searchPath) {
    const std::string& path = listed.path;
    // Only the keys that say whether and what the entry starts are kept.
    static const DesktopEntry::Wanted wanted = [](std::string_view key) {
        return key == "Type" || key == "Hidden" || key == "NoDisplay" || key == "Exec" || key == "Name" ||
               key == "Icon";
    };
    std::optional<DesktopEntry> entry;
    try {
        // The very file listed and judged, still nobody else's to change.
        const fsx::FD fd = inroot::openRegular(MacRoot(), path, O_RDONLY | O_NOFOLLOW);
        const fsx::Stat st = fsx::statDescriptor(fd.get());
        if (!st.isRegular() || st.device != listed.device || st.inode != listed.inode || !trusted(fd.get()) ||
            st.size > static_cast<std::int64_t>(DesktopApplicationPrograms::kMaximumEntryBytes)) {
            return std::nullopt;
        }
        bool tooLarge = false;
        entry = DesktopEntry::read(fd.get(), wanted, tooLarge);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!entry || entry->firstGroup() != "Desktop Entry") return std::nullopt;
    if (entry->string("Type") != std::optional<std::string>("Application")) return std::nullopt;
    if (entry->boolean("Hidden") == true || entry->boolean("NoDisplay") == true) return std::nullopt;
    const std::optional<std::string> exec = entry->raw("Exec");
    if (!exec) return std::nullopt;
    const auto arguments = DesktopEntry::execArguments(*exec, entry->string("Name").value_or(std::string()),
                                                       entry->string("Icon").value_or(std::string()), path);
    if (!arguments) return std::nullopt;
    return DesktopApplicationPrograms::program(*arguments, searchPath);
}

struct Cache {
    std::mutex mutex;
    std::optional<DesktopApplicationPrograms::Context> context;
    std::vector<Seen> signature;
    std::chrono::steady_clock::time_point checkedAt;
    std::set<std::string> programs;
};

Cache& cache() {
    static Cache shared;
    return shared;
}

std::vector<std::string> pathList(const char* value) {
    std::vector<std::string> out;
    if (value == nullptr) return out;
    for (const auto item : colonSeparatedItems(value)) {
        std::string folder(item);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (!folder.empty() && folder.front() == '/' && std::find(out.begin(), out.end(), folder) == out.end()) {
            out.push_back(std::move(folder));
        }
    }
    return out;
}

}  // namespace

DesktopApplicationPrograms::Context DesktopApplicationPrograms::Context::fromEnvironment(const std::string& home) {
    Context context;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::vector<std::string> data = dataHome != nullptr && dataHome[0] == '/'
                                        ? pathList(dataHome)
                                        : std::vector<std::string>{P::appendingPathComponent(home, ".local/share")};
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    for (std::string& folder : pathList(dataDirs != nullptr && dataDirs[0] != '\0' ? dataDirs : "/usr/local/share:/usr/share")) {
        data.push_back(std::move(folder));
    }
    for (const std::string& folder : data) {
        std::string applications = P::appendingPathComponent(folder, "applications");
        if (std::find(context.folders.begin(), context.folders.end(), applications) == context.folders.end()) {
            context.folders.push_back(std::move(applications));
        }
    }
    const char* path = std::getenv("PATH");
    context.searchPath = pathList(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    return context;
}

std::optional<std::string> DesktopApplicationPrograms::program(const std::vector<std::string>& arguments,
                                                               const std::vector<std::string>& searchPath) {
    std::size_t index = 0;
    if (!arguments.empty() && fileName(arguments.front()) == "env") {
        // env [-i] [NAME=VALUE]… program: its settings and plain options stand before the program.
        for (index = 1; index < arguments.size(); ++index) {
            const std::string& argument = arguments[index];
            if (argument == "-" || argument == "-i" || argument == "--ignore-environment" || argument == "-0" ||
                argument == "--null" || argument.starts_with("--unset=")) {
                continue;
            }
            if (argument.starts_with("-")) return std::nullopt;  // an option with a value of its own
            if (argument.find('=') == std::string::npos) break;
        }
    }
    if (index >= arguments.size() || arguments[index].empty()) return std::nullopt;
    std::string named = arguments[index];
    if (named.find('/') == std::string::npos) {
        const auto found = std::find_if(searchPath.begin(), searchPath.end(), [&](const std::string& folder) {
            return !folder.empty() && folder.front() == '/' && isExecutableFile(folder + "/" + named);
        });
        if (found == searchPath.end()) return std::nullopt;
        named = *found + "/" + named;
    } else if (named.front() != '/') {
        return std::nullopt;
    }
    const std::string resolved = P::realPath(named).value_or(P::standardizedPath(named));
    if (DeviceProcessRoles::isInterpreter(named) || DeviceProcessRoles::isInterpreter(resolved)) return std::nullopt;
    return resolved;
}

std::set<std::string> DesktopApplicationPrograms::read(const Context& context) {
    std::set<std::string> programs;
    for (const auto& [id, file] : listing(context).files) {
        if (auto program = entryProgram(file, context.searchPath)) programs.insert(std::move(*program));
    }
    return programs;
}

std::set<std::string> DesktopApplicationPrograms::current(const Context& context, std::chrono::milliseconds recheckAfter) {
    Cache& shared = cache();
    const std::lock_guard lock(shared.mutex);
    const auto now = std::chrono::steady_clock::now();
    if (shared.context == context && now - shared.checkedAt < recheckAfter) return shared.programs;
    Listing found = listing(context);
    shared.checkedAt = now;
    if (shared.context == context && shared.signature == found.signature) return shared.programs;
    std::set<std::string> programs;
    for (const auto& [id, file] : found.files) {
        if (auto program = entryProgram(file, context.searchPath)) programs.insert(std::move(*program));
    }
    shared.context = context;
    shared.signature = std::move(found.signature);
    shared.programs = programs;
    return programs;
}

bool DeviceProcessRoles::isSessionProgram(std::string_view executablePath) {
    const std::string_view name = fileName(executablePath);
    if (name.empty()) return false;
    if (std::find(kSessionPrograms.begin(), kSessionPrograms.end(), name) != kSessionPrograms.end()) return true;
    return std::any_of(kSessionProgramFamilies.begin(), kSessionProgramFamilies.end(),
                       [name](std::string_view family) { return name.starts_with(family); });
}

bool DeviceProcessRoles::isInterpreter(std::string_view executablePath) {
    std::string_view name = fileName(executablePath);
    // A version after the name: "python3.11", "perl5.36.0", "lua5.4", "kioclient5".
    while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) != 0 || name.back() == '.')) {
        name.remove_suffix(1);
    }
    if (name.ends_with("-")) name.remove_suffix(1);
    return std::find(kInterpreters.begin(), kInterpreters.end(), name) != kInterpreters.end();
}

DeviceProcessRole DeviceProcessRoles::hostRole(const std::string& executable, const std::set<std::string>& applications,
                                               const std::string& home) {
    if (isSessionProgram(executable)) return DeviceProcessRole::system;
    if (applications.contains(executable)) return DeviceProcessRole::application;
    if (home.size() > 1 && home.front() == '/' && executable.size() > home.size() + 1 && executable.starts_with(home) &&
        executable[home.size()] == '/') {
        return DeviceProcessRole::application;
    }
    return DeviceProcessRole::otherProgram;
}

std::optional<DeviceProcessRole> DeviceProcessRoles::of(const std::string& executable, const MacRoot& root) {
    if (isSessionProgram(executable)) return DeviceProcessRole::system;
    if (!root.isHost()) return std::nullopt;
    // The home Corvane keeps its own files in: $HOME, which the start judged (a name nobody but the
    // user or root can change, else the password database's home).
    const char* environmentHome = std::getenv("HOME");
    const std::string home = environmentHome != nullptr && environmentHome[0] == '/' ? std::string(environmentHome) : root.home();
    // The kernel's executable path has its links resolved: so has the home it is compared with.
    const std::string resolvedHome = home == "/" ? std::string() : P::realPath(home).value_or(home);
    return hostRole(executable, DesktopApplicationPrograms::current(DesktopApplicationPrograms::Context::fromEnvironment(home)),
                    resolvedHome);
}

}  // namespace corvane
