// The tools of CorvaneMacTools: one line each (name as the Mac calls it, the function).

#include "CorvaneMacTools/MacToolFunctions.h"

namespace corvane::mactools {

namespace {

constexpr MacTool kTools[] = {
    {"vm_stat", &vmStat},
    {"memory_pressure", &memoryPressure},
    {"sysctl", &sysctl},
    {"pmset", &pmset},
    {"ioreg", &ioreg},
    {"system_profiler", &systemProfiler},
    {"scutil", &scutil},
    {"ps", &ps},
    {"route", &route},
    {"networksetup", &networksetup},
    {"nettop", &nettop},
    {"diskutil", &diskutil},
    {"purge", &purge},
    {"dscacheutil", &dscacheutil},
    {"periodic", &periodic},
    {"networkQuality", &networkQuality},
    {"sfltool", &sfltool},
    {"corvane-trash-move", &trashMove},
};

}  // namespace

std::span<const MacTool> macTools() { return kTools; }

}  // namespace corvane::mactools
