/*
 * Maps the model's Mac settings addresses to a command of the running desktop's settings program
 * and starts it. pane() parses the address. commands() walks the XDG_CURRENT_DESKTOP names in
 * order and takes the first desktop whose paneCommands is not empty. DesktopSettingsPanes::resolve
 * then tries each command's program through the injected finder, yielding a program with its
 * arguments or a reason key. availability() and open() both go through resolve. startDetached
 * spawns the program with its standard streams on /dev/null and reaps it on a detached thread.
 */
#include "Corvane/Platform/SettingsPanes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

#include "Corvane/Platform/ToolSpawn.h"

namespace corvane {

namespace {

constexpr std::string_view kLoginItemsURL = "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";
// The security address ends with "?"; pane() compares the whole remainder after it with the known
// anchors.
constexpr std::string_view kSecurityURL = "x-apple.systempreferences:com.apple.preference.security?";

// Only desktops with a known panel; any other name in the variable is dropped by desktopsOf.
enum class Desktop { gnome, kde, xfce, mate, cinnamon, lxqt };

std::string lowercased(std::string_view text) {
    std::string out(text);
    // Each byte goes to tolower as unsigned char, since a negative char value would be outside
    // tolower's defined input range.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The desktops named in an XDG_CURRENT_DESKTOP value, in its order.
std::vector<Desktop> desktopsOf(std::string_view value) {
    std::vector<Desktop> desktops;
    std::size_t start = 0;
    // The `<=` also visits the last entry. For "ubuntu:GNOME", end is 6 ("ubuntu" becomes gnome),
    // then find gives npos, which is clamped to 12 ("gnome"), then start is 13 and the loop stops,
    // giving {gnome, gnome}. An empty value gives one empty name, which matches nothing.
    while (start <= value.size()) {
        const std::size_t end = std::min(value.find(':', start), value.size());
        const std::string name = lowercased(value.substr(start, end - start));
        // All four names are treated as GNOME and get GNOME's commands.
        if (name == "gnome" || name == "unity" || name == "ubuntu" || name == "gnome-classic") {
            desktops.push_back(Desktop::gnome);
        } else if (name == "kde") {
            desktops.push_back(Desktop::kde);
        } else if (name == "xfce") {
            desktops.push_back(Desktop::xfce);
        } else if (name == "mate") {
            desktops.push_back(Desktop::mate);
        } else if (name == "x-cinnamon" || name == "cinnamon") {
            desktops.push_back(Desktop::cinnamon);
        } else if (name == "lxqt") {
            desktops.push_back(Desktop::lxqt);
        }
        start = end + 1;
    }
    return desktops;
}

using Commands = std::vector<std::vector<std::string>>;

// Commands in order of preference. An empty list means this desktop has no such panel, which lets
// commands() move on to the next desktop named.
Commands paneCommands(SettingsPanes::Pane pane, Desktop desktop) {
    using Pane = SettingsPanes::Pane;
    switch (desktop) {
        case Desktop::gnome:
            switch (pane) {
                case Pane::camera: return {{"gnome-control-center", "camera"}};
                case Pane::microphone: return {{"gnome-control-center", "microphone"}};
                case Pane::privacy: return {{"gnome-control-center", "privacy"}};
                case Pane::loginItems: return {{"gnome-session-properties"}};
                // Full disk access has no panel; resolve refuses it before asking, but the switch
                // still covers every pane.
                case Pane::fullDiskAccess: return {};
            }
            // Reached only for a value outside the Pane enumerators.
            return {};
        case Desktop::kde:
            // Two program names, tried in this order by resolve; the first that the finder locates
            // is used.
            if (pane == Pane::loginItems) return {{"systemsettings", "kcm_autostart"}, {"systemsettings5", "kcm_autostart"}};
            return {};
        case Desktop::xfce:
            if (pane == Pane::loginItems) return {{"xfce4-session-settings"}};
            return {};
        case Desktop::mate:
            if (pane == Pane::loginItems) return {{"mate-session-properties"}};
            return {};
        case Desktop::cinnamon:
            if (pane == Pane::loginItems) return {{"cinnamon-session-properties"}};
            return {};
        case Desktop::lxqt:
            if (pane == Pane::loginItems) return {{"lxqt-config-session"}};
            return {};
    }
    return {};
}

class DesktopSettingsPanes final : public SettingsPanes {
public:
    // An empty finder or starter falls back to findInPath and startDetached, so callers can inject
    // their own and the default searches PATH and uses posix_spawn.
    DesktopSettingsPanes(std::string desktop, ProgramFinder find, ProgramStarter start)
        : desktop_(std::move(desktop)),
          find_(find ? std::move(find) : ProgramFinder(&SettingsPanes::findInPath)),
          start_(start ? std::move(start) : ProgramStarter(&SettingsPanes::startDetached)) {}

    // Runs the full resolution, including the program lookup. A pane whose program is missing
    // therefore reports notInstalledReason rather than claiming it can open.
    Availability availability(const std::string& url) const override {
        std::optional<std::string> reason;
        resolve(url, reason);
        return reason ? Availability{false, *reason} : Availability{true, {}};
    }

    bool open(const std::string& url) override {
        std::optional<std::string> reason;
        const auto command = resolve(url, reason);
        // The reason is dropped here; false covers both an address that does not resolve and a
        // failed start.
        return command && start_(command->first, command->second);
    }

private:
    // The program found and its arguments, or why there is none.
    std::optional<std::pair<std::string, std::vector<std::string>>> resolve(const std::string& url,
                                                                           std::optional<std::string>& reason) const {
        const std::optional<Pane> named = pane(url);
        // For an unknown address `named` is nullopt, and comparing it with a Pane is false.
        if (named == Pane::fullDiskAccess) {
            reason = fullDiskAccessReason;
            return std::nullopt;
        }
        // An unknown address gets no commands and so noPanelReason, the same as a desktop lacking
        // the panel.
        const Commands commands = named ? SettingsPanes::commands(*named, desktop_) : Commands{};
        if (commands.empty()) {
            reason = noPanelReason;
            return std::nullopt;
        }
        for (const auto& command : commands) {
            // Only the program name is looked up; the rest of the command becomes its arguments.
            // For example, {"systemsettings", "kcm_autostart"} becomes the found path with
            // {"kcm_autostart"}.
            if (const auto program = find_(command.front())) {
                return std::pair(*program, std::vector<std::string>(command.begin() + 1, command.end()));
            }
        }
        reason = notInstalledReason;
        return std::nullopt;
    }

    std::string desktop_;
    ProgramFinder find_;
    ProgramStarter start_;
};

}  // namespace

std::optional<SettingsPanes::Pane> SettingsPanes::pane(std::string_view url) {
    if (url == kLoginItemsURL) return Pane::loginItems;
    if (!url.starts_with(kSecurityURL)) return std::nullopt;
    const std::string_view anchor = url.substr(kSecurityURL.size());
    // Anchors are compared whole, so any suffix or extra parameter yields nullopt.
    if (anchor == "Privacy_AllFiles") return Pane::fullDiskAccess;
    if (anchor == "Privacy_Camera") return Pane::camera;
    if (anchor == "Privacy_Microphone") return Pane::microphone;
    if (anchor == "Privacy") return Pane::privacy;
    return std::nullopt;
}

std::vector<std::vector<std::string>> SettingsPanes::commands(Pane pane, std::string_view desktop) {
    // The first desktop of the list that has the panel decides.
    for (const Desktop named : desktopsOf(desktop)) {
        Commands found = paneCommands(pane, named);
        if (!found.empty()) return found;
    }
    return {};
}

std::shared_ptr<SettingsPanes> SettingsPanes::forDesktop(std::string desktop, ProgramFinder find, ProgramStarter start) {
    return std::make_shared<DesktopSettingsPanes>(std::move(desktop), std::move(find), std::move(start));
}

std::shared_ptr<SettingsPanes> SettingsPanes::system() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // An unset variable becomes "", which names no desktop. Every known address then reports
    // noPanelReason, except full disk access, which keeps its own reason.
    return forDesktop(desktop != nullptr ? desktop : "");
}

std::optional<std::string> SettingsPanes::findInPath(const std::string& name) {
    const auto executable = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (name.empty()) return std::nullopt;
    if (name.front() == '/') return executable(name) ? std::optional(name) : std::nullopt;
    // A relative name containing a slash is refused, because it would resolve against the working
    // folder.
    if (name.find('/') != std::string::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // `<=` also visits the last entry. Empty entries, such as those from "::" or a trailing ":",
    // fail the absolute check and are skipped.
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        // Only absolute folders: a relative one would depend on the working folder.
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + "/" + name;
            if (executable(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

bool SettingsPanes::startDetached(const std::string& program, const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // Stdin is opened read-only and stdout and stderr write-only on /dev/null, so the child is
        // detached from the app's terminal.
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    pid_t pid = 0;
    // A nonzero result is treated as a failed start, with no child left to reap.
    const int error = spawnTool(pid, program, arguments, actions);
    // The actions are released whether or not the spawn succeeded.
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    // The settings program outlives the request; its exit is collected so it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        // The wait is retried only when a signal interrupts it; any other error ends the loop.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace corvane
