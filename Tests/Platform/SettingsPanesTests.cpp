// The System Settings addresses mapped to the desktop's own settings programs: which pane an
// address names, the program of each pane per desktop, why an address does not open, and that
// opening starts exactly the program found with its arguments (never through a shell).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/SettingsPanes.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using Pane = SettingsPanes::Pane;
using Commands = std::vector<std::vector<std::string>>;

// The login items address is matched whole, while `kSecurity` ends in '?' so each privacy pane is
// this prefix plus its anchor.
const std::string kLogin = "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";
const std::string kSecurity = "x-apple.systempreferences:com.apple.preference.security?";

TEST(SettingsPanesTests, AddressesNameTheirPanes) {
    // Matching is exact and case-sensitive: unknown anchors, other schemes and an empty string all
    // give no pane.
    const std::pair<std::string, std::optional<Pane>> cases[] = {
        {kLogin, Pane::loginItems},
        {kSecurity + "Privacy_AllFiles", Pane::fullDiskAccess},
        {kSecurity + "Privacy_Camera", Pane::camera},
        {kSecurity + "Privacy_Microphone", Pane::microphone},
        {kSecurity + "Privacy", Pane::privacy},
        {kSecurity + "privacy_camera", std::nullopt},  // letter case counts
        {kSecurity + "Privacy_ScreenCapture", std::nullopt},
        {"https://example.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, pane] : cases) EXPECT_EQ(SettingsPanes::pane(url), pane) << url;
}

TEST(SettingsPanesTests, ThePanelOfEachPanePerDesktop) {
    struct Case {
        const char* desktop;
        Pane pane;
        Commands commands;
    };
    // Each expected value is a list of candidate command lines in order, and an empty list means
    // the desktop has no panel for that pane. The desktop name is a colon-separated list matched
    // without regard to case, so "ubuntu:GNOME" and "gnome" reach GNOME's panel.
    const Case cases[] = {
        {"GNOME", Pane::camera, {{"gnome-control-center", "camera"}}},
        {"ubuntu:GNOME", Pane::microphone, {{"gnome-control-center", "microphone"}}},
        {"gnome", Pane::privacy, {{"gnome-control-center", "privacy"}}},
        {"GNOME", Pane::loginItems, {{"gnome-session-properties"}}},
        {"GNOME", Pane::fullDiskAccess, {}},
        {"KDE", Pane::loginItems, {{"systemsettings", "kcm_autostart"}, {"systemsettings5", "kcm_autostart"}}},
        {"KDE", Pane::camera, {}},
        {"KDE", Pane::privacy, {}},
        {"XFCE", Pane::loginItems, {{"xfce4-session-settings"}}},
        {"XFCE", Pane::microphone, {}},
        {"MATE", Pane::loginItems, {{"mate-session-properties"}}},
        {"X-Cinnamon", Pane::loginItems, {{"cinnamon-session-properties"}}},
        {"LXQt", Pane::loginItems, {{"lxqt-config-session"}}},
        // The first desktop of the list that has the panel decides.
        {"Budgie:GNOME", Pane::camera, {{"gnome-control-center", "camera"}}},
        {"", Pane::loginItems, {}},
        {"Hyprland", Pane::loginItems, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsPanes::commands(c.pane, c.desktop), c.commands) << c.desktop << " " << static_cast<int>(c.pane);
    }
}

TEST(SettingsPanesTests, AvailabilityAndOpening) {
    std::vector<std::string> started;
    // Stands in for the path search: only these two programs exist, so gnome-session-properties
    // and systemsettings are never found.
    const auto find = [](const std::string& name) -> std::optional<std::string> {
        if (name == "gnome-control-center" || name == "systemsettings5") return "/usr/bin/" + name;
        return std::nullopt;
    };
    // Records the program and its arguments as one flat list instead of starting anything.
    const auto start = [&started](const std::string& program, const std::vector<std::string>& arguments) {
        started.push_back(program);
        for (const auto& argument : arguments) started.push_back(argument);
        return true;
    };
    const auto gnome = SettingsPanes::forDesktop("GNOME", find, start);
    // Three distinct refusals: full disk access has no panel, login items on GNOME has a panel
    // whose program `find` lacks, and an unknown address has no panel.
    EXPECT_EQ(gnome->availability(kSecurity + "Privacy_Camera"), (SettingsPanes::Availability{true, {}}));
    EXPECT_EQ(gnome->availability(kSecurity + "Privacy_AllFiles"),
              (SettingsPanes::Availability{false, SettingsPanes::fullDiskAccessReason}));
    EXPECT_EQ(gnome->availability(kLogin), (SettingsPanes::Availability{false, SettingsPanes::notInstalledReason}));
    EXPECT_EQ(gnome->availability("x-apple.systempreferences:com.apple.Other"),
              (SettingsPanes::Availability{false, SettingsPanes::noPanelReason}));
    // Only the camera launch reaches `start`; both refused opens leave `started` untouched.
    EXPECT_TRUE(gnome->open(kSecurity + "Privacy_Camera"));
    EXPECT_FALSE(gnome->open(kSecurity + "Privacy_AllFiles"));
    EXPECT_FALSE(gnome->open(kLogin));
    EXPECT_EQ(started, (std::vector<std::string>{"/usr/bin/gnome-control-center", "camera"}));

    // KDE: the second spelling of the program serves when the first is missing.
    started.clear();
    // KDE lists systemsettings before systemsettings5, and since `find` knows only the second,
    // that one is started.
    const auto kde = SettingsPanes::forDesktop("KDE", find, start);
    EXPECT_TRUE(kde->availability(kLogin).canOpen);
    EXPECT_EQ(kde->availability(kSecurity + "Privacy").reasonKey, SettingsPanes::noPanelReason);
    EXPECT_TRUE(kde->open(kLogin));
    EXPECT_EQ(started, (std::vector<std::string>{"/usr/bin/systemsettings5", "kcm_autostart"}));
}

// Relative folders on PATH are skipped, a name with a slash is not searched for, and an absolute
// program path is returned as itself.
TEST(SettingsPanesTests, ProgramsAreFoundInAbsolutePathFoldersOnly) {
    testing::TempDir dir("corvane-panes");
    const std::string program = dir.writeFile("bin/gnome-control-center", "#!/bin/sh\n", 0755);
    dir.writeFile("bin/plain", "data\n");

    // The checks use EXPECT rather than ASSERT so that a failure does not return early and PATH is
    // always restored at the end.
    const std::string saved = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", ("relative/bin:" + dir.path() + "/bin").c_str(), 1);
    EXPECT_EQ(SettingsPanes::findInPath("gnome-control-center"), program);
    EXPECT_EQ(SettingsPanes::findInPath("plain"), std::nullopt);  // not executable
    EXPECT_EQ(SettingsPanes::findInPath("bin/gnome-control-center"), std::nullopt);
    EXPECT_EQ(SettingsPanes::findInPath(program), program);
    ::setenv("PATH", saved.c_str(), 1);
}

TEST(SettingsPanesTests, StartingRunsTheProgramWithItsArgumentsAsGiven) {
    testing::TempDir dir("corvane-panes");
    const std::string log = dir / "log";
    // The script writes each argument it receives on its own line to the log.
    const std::string script = dir.writeFile("record", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log + "'\n", 0755);
    // The second argument holds a space and a shell command: passed through a shell, it would
    // split and create the file x.
    ASSERT_TRUE(SettingsPanes::startDetached(script, {"kcm_autostart", "a b; touch x"}));
    const auto written = [&] {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The start returns before the child finishes, so the log is polled up to 500 times 10 ms,
    // five seconds in all.
    for (int i = 0; i < 500 && written().find("touch x") == std::string::npos; ++i) ::usleep(10'000);
    EXPECT_EQ(written(), "kcm_autostart\na b; touch x\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/x"));
}

}  // namespace
}  // namespace corvane
