"""What the demo Mac's device services run: the per-application network traffic, the external
disk's ejection, the network quality test and the maintenance tools.

- Network agents: Mail, Musica and News in /System/Applications and three system services (apsd,
  nsurlsessiond, mDNSResponder) whose executables are copies of the host's `sleep`, so they run
  as real processes from inside the demo (the traffic reading checks every process it lists
  against the process table, and attributes it by where its executable lies).
- nettop: starts the agents when they are not running (each lives five minutes, detached; their
  process identifiers are kept in /private/var/run/io.corvane.demo) and prints the Mac's CSV for
  them: totals in the first sample, then per interval the recorded rates give or take a quarter.
  `nettop --start-agents SECONDS` only starts them (scripts/run does, beside Corvane, so that the
  first traffic reading already knows them, as a Mac's daemons run all along).
- The startup volume joins the device state stand-in (/private/var/db/io.corvane.DeviceState.json,
  written by `hardware`) as the Mac's /dev/disk3s1s1, internal.
- diskutil: `list -plist` describes the disks of the device state stand-in beside the startup
  disk (disk3, an APFS container on disk0);
  `eject <mount point>` refuses, naming the process, while one of the host's processes has a
  file or its working folder inside the volume's folder, and otherwise removes every volume of
  that disk from the stand-in file, as unplugging it would; `verifyVolume /` prints a recorded
  verification.
- networkQuality -c: a recorded result.
- The maintenance tools (dscacheutil, qlmanage, periodic, mdutil, lsregister, purge) answer as
  on a Mac without doing anything.
networkQuality and the maintenance tools are data (builder.tool_data) that Corvane's stand-ins
print: nothing in the demo Mac is run."""

import json
import os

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

_NETTOP = r'''#!/usr/bin/python3 -IS
# nettop as on a Mac (-L samples, -s seconds; per-interval bytes with -d), for the demo's network
# agents, which it starts when they are not running.
import os, random, subprocess, sys, time

root = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
run = root + "%(run)s"
agents = %(agents)r


def alive(executable, seconds=300):
    name = os.path.basename(executable)
    try:
        with open(os.path.join(run, name + ".pid")) as f:
            pid = int(f.read())
        if os.readlink("/proc/%%d/exe" %% pid) == executable:
            return pid
    except (OSError, ValueError):
        pass
    try:
        child = subprocess.Popen([executable, str(seconds)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True, close_fds=True)
    except OSError:
        return None
    os.makedirs(run, exist_ok=True)
    with open(os.path.join(run, name + ".pid"), "w") as f:
        f.write(str(child.pid))
    return child.pid


arguments = sys.argv[1:]
# Not the Mac's: "--start-agents [SECONDS]" starts the agents that are not running, to live that
# long (scripts/run starts them beside Corvane, as macOS runs its daemons all along), and prints
# nothing.
if arguments[:1] == ["--start-agents"]:
    life = int(arguments[1]) if len(arguments) > 1 else 300
    for mac_path, name, rate_in, rate_out in agents:
        alive(root + mac_path, life)
    sys.exit(0)
samples, interval, delta = 1, 1, "-d" in arguments
for flag in ("-L", "-s"):
    if flag in arguments:
        value = arguments[arguments.index(flag) + 1]
        if flag == "-L":
            samples = int(value)
        else:
            interval = int(value)
rows = []
for mac_path, name, rate_in, rate_out in agents:
    pid = alive(root + mac_path)
    if pid is not None:
        rows.append((name, pid, rate_in, rate_out))
uptime = float(open("/proc/uptime").read().split()[0])
for sample in range(samples):
    if sample:
        time.sleep(interval)
    print(",bytes_in,bytes_out,")
    for name, pid, rate_in, rate_out in rows:
        if delta and sample:
            received = int(rate_in * interval * random.uniform(0.75, 1.25))
            sent = int(rate_out * interval * random.uniform(0.75, 1.25))
        else:
            received, sent = int(rate_in * uptime), int(rate_out * uptime)
        print("%%s.%%d,%%d,%%d," %% (name, pid, received, sent))
    sys.stdout.flush()
'''

_DISKUTIL = r'''#!/usr/bin/python3 -IS
# diskutil as on a Mac for the demo's disks: list -plist, eject <mount point>, verifyVolume /.
import json, os, plistlib, re, sys, tempfile

root = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
state_path = root + "%(state)s"


def read_state():
    try:
        with open(state_path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def whole(source):
    match = re.fullmatch(r"/dev/(disk[0-9]+)(s[0-9]+)*", source or "")
    return match.group(1) if match else None


def listing():
    startup = {"DeviceIdentifier": "disk3", "Content": "Apple_APFS_Container", "Size": 994662584320,
               "APFSPhysicalStores": [{"DeviceIdentifier": "disk0s2", "Size": 994662584320}],
               "APFSVolumes": [{"DeviceIdentifier": "disk3s1s1", "MountPoint": "/", "VolumeName": "Macintosh HD",
                                "Size": 994662584320},
                               {"DeviceIdentifier": "disk3s5", "MountPoint": "/System/Volumes/Data",
                                "VolumeName": "Data", "Size": 994662584320}]}
    internal = {"DeviceIdentifier": "disk0", "Content": "GUID_partition_scheme", "OSInternal": True,
                "Size": 1000555581440,
                "Partitions": [{"DeviceIdentifier": "disk0s1", "Content": "Apple_APFS_ISC", "Size": 524288000},
                               {"DeviceIdentifier": "disk0s2", "Content": "Apple_APFS", "Size": 994662584320}]}
    disks = {}
    for volume in read_state().get("volumes", []):
        name = whole(volume.get("source"))
        if name is None or volume.get("path") == "/":
            continue
        disk = disks.setdefault(name, {"DeviceIdentifier": name, "Content": "GUID_partition_scheme",
                                       "OSInternal": False, "Size": 2000398934016, "Partitions": []})
        partition = {"DeviceIdentifier": volume["source"][len("/dev/"):], "Content": "Microsoft Basic Data",
                     "Size": 2000189177856, "MountPoint": volume.get("path", "")}
        if volume.get("name"):
            partition["VolumeName"] = volume["name"]
        if volume.get("uuid"):
            partition["VolumeUUID"] = volume["uuid"]
        disk["Partitions"].append(partition)
    everything = [internal, startup] + [disks[name] for name in sorted(disks)]
    identifiers = []
    for disk in everything:
        identifiers.append(disk["DeviceIdentifier"])
        identifiers += [p["DeviceIdentifier"] for p in disk.get("Partitions", []) + disk.get("APFSVolumes", [])]
    value = {"AllDisks": identifiers, "AllDisksAndPartitions": everything,
             "VolumesFromDisks": [p.get("VolumeName", "") for d in everything
                                  for p in d.get("Partitions", []) + d.get("APFSVolumes", []) if p.get("MountPoint")],
             "WholeDisks": [d["DeviceIdentifier"] for d in everything]}
    sys.stdout.buffer.write(plistlib.dumps(value, fmt=plistlib.FMT_XML))


def users(folder):
    """Processes with their working folder or an open file inside `folder` (as fuser finds them)."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        links = ["/proc/%%s/cwd" %% name]
        try:
            links += ["/proc/%%s/fd/%%s" %% (name, fd) for fd in os.listdir("/proc/%%s/fd" %% name)]
        except OSError:
            continue
        for link in links:
            try:
                target = os.readlink(link)
            except OSError:
                continue
            if target == folder or target.startswith(folder + "/"):
                try:
                    executable = os.readlink("/proc/%%s/exe" %% name)
                except OSError:
                    executable = None
                found.append((int(name), executable))
                break
    return found


def eject(path):
    state = read_state()
    volumes = state.get("volumes", [])
    chosen = next((v for v in volumes if v.get("path") == path), None)
    if chosen is None or whole(chosen.get("source")) is None:
        print("Unable to find disk for %%s" %% path, file=sys.stderr)
        return 1
    disk = whole(chosen["source"])
    for volume in volumes:
        if whole(volume.get("source")) != disk:
            continue
        blockers = users(os.path.realpath(root + volume["path"]))
        if blockers:
            pid, executable = blockers[0]
            print("Unmount of %%s failed: at least one volume could not be unmounted" %% disk, file=sys.stderr)
            print("Unmount failed for %%s" %% volume["path"], file=sys.stderr)
            print("dissented by PID %%d%%s" %% (pid, " (%%s)" %% executable if executable else ""), file=sys.stderr)
            return 1
    state["volumes"] = [v for v in volumes if whole(v.get("source")) != disk]
    folder = os.path.dirname(state_path)
    with tempfile.NamedTemporaryFile("w", dir=folder, delete=False) as out:
        json.dump(state, out, indent=2)
        out.write("\n")
    os.replace(out.name, state_path)
    print("Disk /dev/%%s ejected" %% disk)
    return 0


arguments = sys.argv[1:]
if arguments == ["list", "-plist"]:
    listing()
elif len(arguments) == 2 and arguments[0] == "eject":
    sys.exit(eject(arguments[1]))
elif arguments == ["verifyVolume", "/"]:
    print("Started file system verification on disk3s1s1 (Macintosh HD)")
    print("Verifying file system")
    print("Volume was successfully snapshotted")
    print("Performing fsck_apfs -n -l -x /dev/rdisk3s1s1")
    print("Checking the container superblock")
    print("Checking the APFS volume superblock")
    print("The volume Macintosh HD was formatted by newfs_apfs and last modified by apfs_kext")
    print("Verifying allocated space")
    print("The volume /dev/rdisk3s1s1 appears to be OK")
    print("File system check exit code is 0")
    print("Finished file system verification on disk3s1s1 (Macintosh HD)")
else:
    print("Usage:  diskutil [quiet] <verb> <options>", file=sys.stderr)
    sys.exit(1)
'''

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


def _sleep_binary():
    for candidate in ("/usr/bin/sleep", "/bin/sleep"):
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    return None


def _agents(mac):
    sleep = _sleep_binary()
    if sleep is None:
        return []
    with open(sleep, "rb") as source:
        program = source.read()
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
        mac.write_bytes(mac_path, program, mode=0o755, mtime=mac.days_ago(200))
        agents.append((mac_path, os.path.basename(mac_path), rate_in, rate_out))
    return agents


def _startup_volume(mac):
    """The Mac's startup volume in the device state beside the external disk, so that reading
    the mount of "/" names its device as on a Mac (an ejection compares the two disks)."""
    path = mac.host(_STATE)
    with open(path) as f:
        state = json.load(f)
    volumes = state.setdefault("volumes", [])
    if not any(volume.get("path") == "/" for volume in volumes):
        volumes.insert(0, {"path": "/", "source": "/dev/disk3s1s1", "name": "Macintosh HD", "removable": False,
                           "internal": True, "fileSystemID": [16777232, 26]})
    times = os.stat(path)
    with open(path, "w") as f:
        f.write(json.dumps(state, indent=2, ensure_ascii=False) + "\n")
    os.utime(path, (times.st_atime, times.st_mtime))


def build(mac):
    if os.path.exists(mac.host(_STATE)):
        _startup_volume(mac)
    agents = _agents(mac)
    mac.mkdir(_RUN, mtime=mac.days_ago(0.1))
    mac.tool("/usr/bin/nettop", _NETTOP % {"run": _RUN, "agents": agents})
    mac.tool("/usr/sbin/diskutil", _DISKUTIL % {"state": _STATE})
    _maintenance_tools(mac)
