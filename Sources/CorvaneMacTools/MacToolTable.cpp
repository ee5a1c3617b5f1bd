// The tools of CorvaneMacTools: one line each (name as the Mac calls it, the function, the program
// its link points at, whether the application answers it in its own process, whether it answers
// only for a Mac folder).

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
    // No counterpart on this computer: a Mac folder's recorded answers only, one small file read.
    {"getconf", &getconf, kMacToolsProgram, true, true},
    {"spctl", &spctl, kMacToolsProgram, true, true},
    {"qlmanage", &qlmanage, kMacToolsProgram, true, true},
    {"mdutil", &mdutil, kMacToolsProgram, true, true},
    {"lsregister", &lsregister, kMacToolsProgram, true, true},
    // A Mac folder's state, read and changed as data (no counterpart on this computer):
    // processes, so that a runner's time-out stops them.
    {"tmutil", &tmutil, kMacToolsProgram, false, true},
    {"xcrun", &xcrun, kMacToolsProgram, false, true},
    {"tccutil", &tccutil, kMacToolsProgram, false, true},
    {"launchctl", &launchctl, kMacToolsProgram, false, true},
    // Walks a Mac folder's tree: the application answers it in process with its own walk.
    {"mdfind", &mdfind, kMacToolsProgram, false, true},
    // A demo Mac's network agent (nettop starts it).
    {kDemoAgentTool, &demoAgent, kMacToolsProgram, false, true},
    // Our signature verifier, a program of its own, for a Mac folder's applications.
    {"codesign", nullptr, kCodesignProgram, false, true},
};

}  // namespace

std::span<const MacTool> macTools() { return kTools; }

}  // namespace corvane::mactools
