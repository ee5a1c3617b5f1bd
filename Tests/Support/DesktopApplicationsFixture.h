#pragma once
// Installed desktop entries of a test's own making: for its lifetime $XDG_DATA_HOME and
// $XDG_DATA_DIRS name two folders of a temporary tree (the user's and the machine's), each with
// an "applications" folder, so a host's quit rule knows the programs the entries start; the
// previous values come back at the end. Header-only.

#include <cstdlib>
#include <optional>
#include <string>

#include "Support/TempDir.h"

namespace corvane::testing {

class DesktopApplicationsFixture {
public:
    DesktopApplicationsFixture() : dir_("corvane-desktop-entries") {
        dir_.makeDirectory("user/applications");
        dir_.makeDirectory("machine/applications");
        save("XDG_DATA_HOME", dataHome_);
        save("XDG_DATA_DIRS", dataDirs_);
        ::setenv("XDG_DATA_HOME", (dir_ / "user").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dir_ / "machine").c_str(), 1);
    }
    ~DesktopApplicationsFixture() {
        restore("XDG_DATA_HOME", dataHome_);
        restore("XDG_DATA_DIRS", dataDirs_);
    }
    DesktopApplicationsFixture(const DesktopApplicationsFixture&) = delete;
    DesktopApplicationsFixture& operator=(const DesktopApplicationsFixture&) = delete;

    // A machine's entry "<id>.desktop" that starts `exec` (written as given).
    std::string addApplication(const std::string& id, const std::string& exec, const std::string& extraLines = {}) const {
        return dir_.writeFile("machine/applications/" + id + ".desktop", entry(id, exec, extraLines));
    }
    // The user's own entry of that id.
    std::string addUserApplication(const std::string& id, const std::string& exec, const std::string& extraLines = {}) const {
        return dir_.writeFile("user/applications/" + id + ".desktop", entry(id, exec, extraLines));
    }
    // Any file below the tree.
    std::string write(const std::string& relative, const std::string& contents) const {
        return dir_.writeFile(relative, contents);
    }
    const TempDir& dir() const { return dir_; }
    std::string userFolder() const { return dir_ / "user/applications"; }
    std::string machineFolder() const { return dir_ / "machine/applications"; }

    static std::string entry(const std::string& name, const std::string& exec, const std::string& extraLines = {}) {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extraLines;
    }

private:
    static void save(const char* name, std::optional<std::string>& into) {
        if (const char* value = std::getenv(name)) into = value;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    TempDir dir_;
    std::optional<std::string> dataHome_;
    std::optional<std::string> dataDirs_;
};

}  // namespace corvane::testing
