#pragma once
// The panes of the system settings that the model opens for the user (login items, privacy
// permissions, full disk access), addressed as on a Mac with the "x-apple.systempreferences:"
// addresses the model builds. Here they are mapped to the desktop's own settings program when
// the desktop has a matching panel (GNOME's camera, microphone and privacy panels, the session
// autostart settings of KDE, Xfce, MATE, Cinnamon and LXQt), started by argument vector, never
// through a shell. Full disk access has no counterpart on Linux, and neither does a pane the
// desktop lacks: such an address cannot be opened, and its availability says why.
//
// Thread-safe; open() returns once the program has started (its outcome is not observed).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class SettingsPanes {
public:
    // The panes the model's addresses name.
    enum class Pane { loginItems, privacy, camera, microphone, fullDiskAccess };

    // Whether an address opens here; when not, why (an Italian text key).
    struct Availability {
        bool canOpen = false;
        std::string reasonKey;
        bool operator==(const Availability&) const = default;
    };

    // The reasons an address does not open.
    static constexpr const char* fullDiskAccessReason =
        "Su questo sistema non esiste un’impostazione di accesso completo al disco: Corvane legge ciò che i permessi dei file gli consentono.";
    static constexpr const char* noPanelReason = "Questo desktop non ha un pannello di impostazioni corrispondente.";
    static constexpr const char* notInstalledReason = "Il programma delle impostazioni di questo desktop non è installato.";

    // The pane an address names; nullopt for any other text (compared exactly).
    static std::optional<Pane> pane(std::string_view url);
    // The commands that open `pane` on `desktop` (the value of XDG_CURRENT_DESKTOP: names
    // separated by ":", matched without letter case), in order of preference; each the program
    // (a name looked up in PATH) and its arguments. Empty when the desktop has no such panel.
    static std::vector<std::vector<std::string>> commands(Pane pane, std::string_view desktop);

    virtual ~SettingsPanes() = default;
    virtual Availability availability(const std::string& url) const = 0;
    // Starts the pane's program; false when the address does not open here or the start failed.
    virtual bool open(const std::string& url) = 0;

    // Finds a program by name (an absolute path, or nullopt when absent).
    using ProgramFinder = std::function<std::optional<std::string>(const std::string& name)>;
    // Starts a program (absolute path, then its arguments) without waiting for it; false on failure.
    using ProgramStarter = std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>;

    // The panes of `desktop`, with the given ways to find and start programs (empty: PATH and
    // posix_spawn).
    static std::shared_ptr<SettingsPanes> forDesktop(std::string desktop, ProgramFinder find = {},
                                                     ProgramStarter start = {});
    // The panes of the running desktop (XDG_CURRENT_DESKTOP, read once here).
    static std::shared_ptr<SettingsPanes> system();

    // An executable file named `name` in one of the PATH folders; an absolute `name` as it is
    // when executable.
    static std::optional<std::string> findInPath(const std::string& name);
    // posix_spawn with the standard streams on /dev/null; the child is reaped in the background.
    static bool startDetached(const std::string& program, const std::vector<std::string>& arguments);
};

}  // namespace corvane
