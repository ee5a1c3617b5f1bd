#pragma once
// The user's systemd units in a host folder laid out like a machine, switched and removed by the
// launch items' engine through a fake systemctl (the startup tests of the systemd road).

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/LaunchItems.h"
#include "Support/FakeTool.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane::testing {

// The user's units of a host folder, switched through a fake systemctl.
struct SystemdHost {
    SystemdHost() {
        machine.writeFile("home/me/.config/systemd/user/sync.service", "[Service]\nExecStart=/usr/bin/syncd\n" + kInstall);
        std::filesystem::create_directories(machine / "home/me/.config/systemd/user/default.target.wants");
        std::filesystem::create_symlink("../sync.service", machine / "home/me/.config/systemd/user/default.target.wants/sync.service");
        // What a followed link would reach: a folder laid out like a unit's links record.
        machine.writeFile("outside/default.target.wants/outside.service", "[Service]\nExecStart=/usr/bin/outside\n");
        std::filesystem::create_symlink("/elsewhere/outside.service", machine / "outside/outside-alias.service");
    }
    LaunchItems engine() const {
        LaunchItems::Dependencies d;
        d.runner = defaultCommandRunner();
        d.home = home;
        d.layout = LaunchItemsLayout::systemdUnits(SystemdPlaces::standard(home, machine.path()));
        d.language = "it";
        return LaunchItems(d);
    }
    std::optional<StartupItem> unit(const std::string& label) const {
        for (auto& item : engine().scan()) {
            if (item.label == label) return item;
        }
        return std::nullopt;
    }
    std::vector<std::vector<std::string>> callsWith(const std::string& verb) const {
        std::vector<std::vector<std::string>> calls;
        for (const auto& call : systemctl.calls()) {
            if (std::find(call.begin(), call.end(), verb) != call.end()) calls.push_back(call);
        }
        return calls;
    }

    static void write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    static inline const std::string kInstall = "[Install]\nWantedBy=default.target\n";
    TempDir machine{"corvane-units-host"};
    ScopedMacRoot host{"/"};
    std::string home = machine / "home/me";
    std::string store = home + "/.local/share/Corvane/DisabledLaunchAgents";
    TempDir tools{"corvane-systemctl"};
    FakeTool systemctl{tools.path(), "systemctl", "exit 0"};
    ScopedToolOverrides overrides{{{"/usr/bin/systemctl", systemctl.path()}}};
};

}  // namespace corvane::testing
