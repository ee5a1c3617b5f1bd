"""What the demo Mac's device services run: the per-application network traffic, the external
disk's ejection, the network quality test and the maintenance tools.

- Network agents: Mail, Musica and News in /System/Applications and three system services (apsd,
  nsurlsessiond, mDNSResponder), described with their rates in
  /private/var/db/io.corvane.demo/network-agents.json. Their executables are placeholders that
  never run (nothing in the demo Mac does): Corvane's nettop stand-in starts, for each, a process
  of its own that stands for that program (the traffic reading checks every process it lists
  against the process table, and shows such a process as the program it stands for).
- nettop (Corvane's stand-in, told the demo Mac): starts the agents when they are not running
  (each lives five minutes, detached; their process identifiers are kept in
  /private/var/run/io.corvane.demo) and prints the Mac's CSV for them: totals in the first
  sample, then per interval the recorded rates give or take a quarter. `nettop --mac-root DIR
  --start-agents SECONDS` only starts them (scripts/run does, beside Corvane, so that the first
  traffic reading already knows them, as a Mac's daemons run all along).
- The startup volume joins the device state stand-in (/private/var/db/io.corvane.DeviceState.json,
  written by `hardware`) as the Mac's /dev/disk3s1s1, internal.
- diskutil (Corvane's stand-in, told the demo Mac): `list -plist` describes the disks of the
  device state stand-in beside the internal ones kept in /private/var/db/io.corvane.demo/
  disks.plist (the startup disk3, an APFS container on disk0);
  `eject <mount point>` refuses, naming the process, while one of the host's processes has a
  file or its working folder inside the volume's folder, and otherwise removes every volume of
  that disk from the stand-in file, as unplugging it would; `verifyVolume /` prints the recorded
  verification (/private/var/db/io.corvane.demo/disk-verification.txt).
- networkQuality -c: a recorded result.
- The maintenance tools (dscacheutil, qlmanage, periodic, mdutil, lsregister, purge) answer as
  on a Mac without doing anything.
networkQuality and the maintenance tools are data (builder.tool_data) that Corvane's stand-ins
print: nothing in the demo Mac is run."""

import json
import os
import pathlib
import plistlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "Tests" / "Support"))
import adhoc_sign  # noqa: E402

_STATE = "/private/var/db/io.corvane.DeviceState.json"
_RUN = "/private/var/run/io.corvane.demo"

# (Mac path of the executable, bytes per second in, out); the process name is the file name.
_AGENTS = [
    ("/System/Applications/Mail.app/Contents/MacOS/Mail", 18400, 3100),
    ("/System/Applications/Music.app/Contents/MacOS/Music", 326000, 4200),
    ("/System/Applications/News.app/Contents/MacOS/News", 45200, 1900),
    ("/System/Library/PrivateFrameworks/ApplePushService.framework/apsd", 1250, 830),
    ("/usr/libexec/nsurlsessiond", 152000, 12600),
    ("/usr/sbin/mDNSResponder", 410, 290),
]

# Executable -> (identifier, name, display name) of its application bundle.
_BUNDLES = {
    "Mail": ("com.apple.mail", "Mail", "Mail"),
    "Music": ("com.apple.Music", "Music", "Musica"),
    "News": ("com.apple.news", "News", "News"),
}

_AGENT_LIST = "/private/var/db/io.corvane.demo/network-agents.json"
_DISKS = "/private/var/db/io.corvane.demo/disks.plist"
_VERIFICATION_REPORT = "/private/var/db/io.corvane.demo/disk-verification.txt"

# The internal disks as the Mac's `diskutil list -plist` describes them.
_INTERNAL_DISKS = [
    {"DeviceIdentifier": "disk0", "Content": "GUID_partition_scheme", "OSInternal": True, "Size": 1000555581440,
     "Partitions": [{"DeviceIdentifier": "disk0s1", "Content": "Apple_APFS_ISC", "Size": 524288000},
                    {"DeviceIdentifier": "disk0s2", "Content": "Apple_APFS", "Size": 994662584320}]},
    {"DeviceIdentifier": "disk3", "Content": "Apple_APFS_Container", "Size": 994662584320,
     "APFSPhysicalStores": [{"DeviceIdentifier": "disk0s2", "Size": 994662584320}],
     "APFSVolumes": [{"DeviceIdentifier": "disk3s1s1", "MountPoint": "/", "VolumeName": "Macintosh HD",
                      "Size": 994662584320},
                     {"DeviceIdentifier": "disk3s5", "MountPoint": "/System/Volumes/Data", "VolumeName": "Data",
                      "Size": 994662584320}]},
]

_VERIFICATION = """Started file system verification on disk3s1s1 (Macintosh HD)
Verifying file system
Volume was successfully snapshotted
Performing fsck_apfs -n -l -x /dev/rdisk3s1s1
Checking the container superblock
Checking the APFS volume superblock
The volume Macintosh HD was formatted by newfs_apfs and last modified by apfs_kext
Verifying allocated space
The volume /dev/rdisk3s1s1 appears to be OK
File system check exit code is 0
Finished file system verification on disk3s1s1 (Macintosh HD)
"""

# networkQuality -c as on a Mac: one recorded measurement.
_NETWORK_QUALITY = ('{"base_rtt":18.625,"dl_flows":12,"dl_throughput":412863544,"end_date":"12/13/2026, 10:41:07",'
                    '"interface_name":"en0","os_version":"Version 14.6.1 (Build 23G93)","responsiveness":1834,'
                    '"start_date":"12/13/2026, 10:40:47","ul_flows":12,"ul_throughput":38271960}\n')


def _maintenance_tools(mac):
    """What the Mac's maintenance tools print, as data Corvane's stand-ins read."""
    mac.tool_data("networkQuality", [(["-c"], _NETWORK_QUALITY), (None, "", 64, "usage: networkQuality -c\n")])
    # Done without a word, whatever they are asked.
    for name in ("dscacheutil", "purge", "lsregister"):
        mac.tool_data(name, [(None, "")])
    mac.tool_data("qlmanage", [(["-r", "cache"], "qlmanage: resetting quicklookd cache\n"),
                               (None, "", 1, "Usage: qlmanage [OPTIONS] [FILE]...\n")])
    mac.tool_data("mdutil", [(["-i", "on", "/"], "/:\n\tIndexing enabled.\n"), (["-E", "/"], "/:\n\tIndexing enabled.\n"),
                             (None, "", 1, "Usage: mdutil -pEsa -i (on|off) -d volume ...\n")])
    # The scripts write their reports to the demo's logs.
    mac.tool_data("periodic", [(["daily", "weekly", "monthly"], ""), (None, "", 1, "periodic: No such file or directory\n")])


def _agents(mac):
    """The agents' bundles and placeholder executables (arm64 images that never run here), and
    the list the nettop stand-in reads."""
    agents = []
    for mac_path, rate_in, rate_out in _AGENTS:
        if "/Contents/MacOS/" in mac_path:
            bundle = mac_path.split("/Contents/MacOS/")[0]
            executable = mac_path.rsplit("/", 1)[1]
            identifier, bundle_name, display = _BUNDLES[executable]
            mac.write_plist(bundle + "/Contents/Info.plist",
                            {"CFBundleIdentifier": identifier, "CFBundleName": bundle_name,
                             "CFBundleDisplayName": display, "CFBundleExecutable": executable,
                             "CFBundlePackageType": "APPL", "CFBundleShortVersionString": "16.0"},
                            binary=False, mtime=mac.days_ago(200))
        mac.write_bytes(mac_path, adhoc_sign.stub_executable(32 * 1024, seed=mac_path), mode=0o755,
                        mtime=mac.days_ago(200))
        agents.append({"program": mac_path, "bytesInPerSecond": rate_in, "bytesOutPerSecond": rate_out})
    mac.write_text(_AGENT_LIST, json.dumps({"agents": agents}, indent=1) + "\n", mtime=mac.days_ago(200))


def _startup_volume(mac):
    """The Mac's startup volume in the device state beside the external disk, so that reading
    the mount of "/" names its device as on a Mac (an ejection compares the two disks); and its
    Wi-Fi interface with the rates the agents' traffic adds up to, so the dashboard's network
    tile reads the same Mac as the traffic sheet (never the host's interfaces)."""
    path = mac.host(_STATE)
    with open(path) as f:
        state = json.load(f)
    volumes = state.setdefault("volumes", [])
    if not any(volume.get("path") == "/" for volume in volumes):
        volumes.insert(0, {"path": "/", "source": "/dev/disk3s1s1", "name": "Macintosh HD", "removable": False,
                           "internal": True, "fileSystemID": [16777232, 26]})
    state["interfaces"] = {"en0": {"bytesInPerSecond": sum(rate_in for _, rate_in, _ in _AGENTS),
                                   "bytesOutPerSecond": sum(rate_out for _, _, rate_out in _AGENTS)}}
    times = os.stat(path)
    with open(path, "w") as f:
        f.write(json.dumps(state, indent=2, ensure_ascii=False) + "\n")
    os.utime(path, (times.st_atime, times.st_mtime))


def build(mac):
    if os.path.exists(mac.host(_STATE)):
        _startup_volume(mac)
    _agents(mac)
    mac.mkdir(_RUN, mtime=mac.days_ago(0.1))
    mac.write_bytes(_DISKS, plistlib.dumps({"AllDisksAndPartitions": _INTERNAL_DISKS}, fmt=plistlib.FMT_XML),
                    mtime=mac.days_ago(200))
    mac.write_text(_VERIFICATION_REPORT, _VERIFICATION, mtime=mac.days_ago(40))
    _maintenance_tools(mac)
