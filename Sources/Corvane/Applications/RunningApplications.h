#pragma once
// Which code is running: the executable path of every process the caller may examine, read
// from /proc/<pid>/exe (the stand-in for the workspace's list of running applications and
// the process table). Processes that vanish or cannot be examined are skipped.
// Callable from any thread.

#include <functional>
#include <string>
#include <vector>

namespace corvane {

struct RunningApplications {
    // Executable paths of the running processes, symbolic links resolved, sorted and distinct.
    static std::vector<std::string> executablePaths();

    // True when one of `executables` equals `bundlePath` or lies inside it (a helper inside
    // the bundle counts). Both sides are compared with their symbolic links resolved.
    static bool isRunning(const std::string& bundlePath, const std::vector<std::string>& executables);

    // Injectable source of executable paths (tests pass fixed lists).
    using Provider = std::function<std::vector<std::string>()>;
    static Provider standardProvider();
};

}  // namespace corvane
