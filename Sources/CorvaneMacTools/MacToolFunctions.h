#pragma once
// One function per stand-in tool (see MacTools.h); each file's header comment says which Linux
// source feeds which field of the Mac's output.

#include <sys/types.h>

#include "CorvaneMacTools/MacTools.h"

namespace corvane::mactools {

// MemoryTools.cpp
int vmStat(ToolRun& run);          // vm_stat
int memoryPressure(ToolRun& run);  // memory_pressure [-Q]
int sysctl(ToolRun& run);          // sysctl [-n] hw.memsize | hw.ncpu | vm.swapusage | kern.hostname

// PowerTools.cpp
int pmset(ToolRun& run);  // pmset -g batt | ps
int ioreg(ToolRun& run);  // ioreg -rn AppleSmartBattery -a

// IdentityTools.cpp
int systemProfiler(ToolRun& run);  // system_profiler SPHardwareDataType [-json]
int scutil(ToolRun& run);          // scutil --get ComputerName | LocalHostName | HostName

// ProcessTool.cpp
int ps(ToolRun& run);  // ps -axo pid=,rss=,%cpu=,comm= (and the other columns it knows)

// NetworkTools.cpp
int route(ToolRun& run);         // route -n get default
int networksetup(ToolRun& run);  // networksetup -listallhardwareports | -getairportnetwork DEV | -listpreferredwirelessnetworks DEV | -removepreferredwirelessnetwork DEV NAME

// NettopTool.cpp
int nettop(ToolRun& run);  // nettop -n -P -d -x -L N -s S -J bytes_in,bytes_out [-t external]

// NettopAgents.cpp: a Mac folder's network agents
// nettop's run for a Mac folder that describes its agents; nullopt when it describes none.
std::optional<int> agentsNettop(ToolRun& run);
int demoAgent(ToolRun& run);  // corvane-demo-agent MAC_PROGRAM SECONDS
// Our CorvaneMacTools program (the stand-in folder's the application names, else this program),
// resolved; nullopt when it is not found.
std::optional<std::string> ownMacToolsProgram();
// The words of a process's command line; empty when it cannot be read.
std::vector<std::string> commandLine(const SystemSources& sources, pid_t pid);

// DiskutilTool.cpp
int diskutil(ToolRun& run);  // diskutil list -plist
// DiskutilMacRoot.cpp: diskutil list -plist | eject MOUNT_POINT | (recorded) for a Mac folder
int macRootDiskutil(ToolRun& run);

// TimeMachineTool.cpp
int tmutil(ToolRun& run);  // tmutil listlocalsnapshots / | deletelocalsnapshots DATE

// SimulatorTool.cpp
int xcrun(ToolRun& run);  // xcrun simctl runtime list [-j] | simctl runtime delete ID

// PrivacyDatabaseTool.cpp
int tccutil(ToolRun& run);  // tccutil reset SERVICE [BUNDLE_ID]

// LaunchctlTool.cpp
int launchctl(ToolRun& run);  // launchctl bootout | bootstrap | enable | disable | kickstart …

// SpotlightTool.cpp
int mdfind(ToolRun& run);  // mdfind [-0] -onlyin FOLDER QUERY

// MaintenanceTools.cpp
int purge(ToolRun& run);        // purge
int dscacheutil(ToolRun& run);  // dscacheutil -flushcache
int periodic(ToolRun& run);     // periodic daily weekly monthly

// MacRootTools.cpp: the data of a Mac folder (--mac-root), read and changed as data
int sfltool(ToolRun& run);    // sfltool dumpbtm
int trashMove(ToolRun& run);  // corvane-trash-move (PrivilegedTrashMove)
// networksetup -listallhardwareports | -listpreferredwirelessnetworks DEV |
// -removepreferredwirelessnetwork DEV NAME on a Mac folder's remembered networks (networksetup hands over to it with --mac-root)
int macRootNetworksetup(ToolRun& run);

// MacRootDataTools.cpp: a Mac folder's recorded answers only (MacRoot subfolder)
int getconf(ToolRun& run);     // getconf DARWIN_USER_CACHE_DIR …
int spctl(ToolRun& run);       // spctl --status
int qlmanage(ToolRun& run);    // qlmanage -r cache
int mdutil(ToolRun& run);      // mdutil -i on / | -E /
int lsregister(ToolRun& run);  // lsregister -f -r -apps … | -gc

}  // namespace corvane::mactools
