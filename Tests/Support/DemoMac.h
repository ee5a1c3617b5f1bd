#pragma once
// Builds demo Macs for tests through scripts/make-demo-mac, and runs small programs.

#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

struct ProgramRun {
    int status = -1;  // exit status; -1 when it could not start or did not exit normally
    int pid = -1;     // the process it ran as
    std::string output;
    std::string error;
};

// Runs `executable` with `arguments` (no shell) and waits for it; output is captured in full.
ProgramRun runProgram(const std::string& executable, const std::vector<std::string>& arguments);

struct DemoMacOptions {
    double scale = 1.0;              // 0.05 makes a small, fast demo
    std::optional<double> now;       // reference time (seconds since 1970); default: the present
    int seed = 2024;
    std::string user;                // default: the user running the tests
    bool force = false;
    bool update = false;             // keep a demo that is already current, else make it again
    // Copy what is slow to make and the same every time (the linked universal executables, the
    // drawn pictures) from earlier demos, kept in the user's own <temp>/corvane-demo-mac-cache-<uid>
    // (the bytes are keyed by everything they follow from, so builds may share it).
    bool cache = true;
};

// Points the demo's codesign forwarder at this build's verifier ($CORVANE_CODESIGN, unless set),
// the one the application finds beside itself: a program outside Corvane.app would otherwise
// leave the forwarder looking for it on the PATH, and its checks would run as processes.
void useBuildCodesignVerifier();

// Runs scripts/make-demo-mac for `folder` (which must not exist, or be empty).
ProgramRun makeDemoMac(const std::string& folder, const DemoMacOptions& options = {});

// The path of scripts/make-demo-mac in the source tree.
std::string demoMacScript();

// The Python the demo's scripts run under: Debian's /usr/bin/python3 when there, as the other
// helpers here run it (a version manager's `python3` shim on the PATH costs a second and more
// at every start), else `python3` from the PATH.
std::string pythonInterpreter();

}  // namespace corvane::testing
