// The tools of CorvaneMacTools: one line each (name as the Mac calls it, the function, the program
// its link points at, whether the application answers it in its own process).

#include "CorvaneMacTools/MacToolFunctions.h"

namespace corvane::mactools {

namespace {

constexpr MacTool kTools[] = {
    {"vm_stat", &vmStat, kMacToolsProgram, true},
    {"memory_pressure", &memoryPressure, kMacToolsProgram, true},
    {"sysctl", &sysctl, kMacToolsProgram, true},
    {"pmset", &pmset, kMacToolsProgram, true},
    {"ioreg", &ioreg, kMacToolsProgram, true},
    {"system_profiler", &systemProfiler, kMacToolsProgram, true},
    {"scutil", &scutil, kMacToolsProgram, true},
    {"ps", &ps, kMacToolsProgram, true},
    {"route", &route, kMacToolsProgram, true},
    // Its readings and its one change (forgetting a network) are bounded: single D-Bus calls, or
    // with --mac-root one file of that folder.
    {"networksetup", &networksetup, kMacToolsProgram, true},
    // Samples for seconds and is stopped by its time-out: a process.
    {"nettop", &nettop, kMacToolsProgram, false},
    // Ejects through udisks: a process its runner can stop.
    {"diskutil", &diskutil, kMacToolsProgram, false},
    {"purge", &purge, kMacToolsProgram, false},
    {"dscacheutil", &dscacheutil, kMacToolsProgram, false},
    {"periodic", &periodic, kMacToolsProgram, false},
    // Needs an HTTP stack: a program of its own, so that none of the others loads one.
    {"networkQuality", nullptr, kNetworkQualityProgram, false},
    // Read and change a Mac folder's own data, also as root for an administrator script.
    {"sfltool", &sfltool, kMacToolsProgram, false},
    {"corvane-trash-move", &trashMove, kMacToolsProgram, false},
    // A Mac folder's state, read and changed as data: processes, so that a runner's time-out
    // stops them.
    {"tmutil", &tmutil, kMacToolsProgram, false},
    {"xcrun", &xcrun, kMacToolsProgram, false},
    {"tccutil", &tccutil, kMacToolsProgram, false},
    {"launchctl", &launchctl, kMacToolsProgram, false},
    // Walks a folder tree: the application answers it in process with its own walk, a process
    // anywhere else.
    {"mdfind", &mdfind, kMacToolsProgram, false},
    // A demo Mac's network agent (nettop starts it).
    {kDemoAgentTool, &demoAgent, kMacToolsProgram, false},
    // Our signature verifier, a program of its own.
    {"codesign", nullptr, kCodesignProgram, false},
};

}  // namespace

std::span<const MacTool> macTools() { return kTools; }

}  // namespace corvane::mactools
