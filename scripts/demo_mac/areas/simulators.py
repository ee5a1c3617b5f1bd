"""Simulator runtimes as the developer tools install them: disk images mounted under
/Library/Developer/CoreSimulator/Volumes, each holding one runtime bundle, and the xcrun
stand-in that lists them (`simctl runtime list -j`) and deletes one (`simctl runtime delete`)."""

import json

from ..builder import KIB, MIB
from ..content import scatter, uuid_text

_RUNTIMES = [
    # platform, version, build, size, deletable
    ("iOS", "17.5", "21F79", 2 * MIB, True),
    ("watchOS", "10.5", "21T575", 1 * MIB, True),
    ("iOS", "16.4", "20E247", 1 * MIB, False),  # kept by the developer tools
]

_PLATFORMS = {"iOS": "com.apple.platform.iphonesimulator", "watchOS": "com.apple.platform.watchsimulator"}

_XCRUN = r'''#!/usr/bin/python3 -IS
"""Stand-in for xcrun with the simulator runtime verbs of simctl. Paths are Mac paths; the Mac's
disk is the folder three levels above this script."""
import json, os, shutil, sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
RUNTIMES = json.loads(r"""%s""")


def host(mac_path):
    return os.path.join(ROOT, mac_path.lstrip("/"))


def installed():
    return [r for r in RUNTIMES if os.path.isdir(host(r["runtimeBundlePath"]))]


def main(argv):
    if argv[:3] == ["simctl", "runtime", "list"]:
        if "-j" in argv[3:]:
            print(json.dumps({r["identifier"]: r for r in installed()}, indent=2, sort_keys=True))
        else:
            print("== Disk Images ==")
            for r in installed():
                print("%%s %%s (%%s) - %%s (Ready)" %% (r["platformName"], r["version"], r["build"], r["identifier"]))
        return 0
    if argv[:3] == ["simctl", "runtime", "delete"] and len(argv) == 4:
        for r in installed():
            if r["identifier"].lower() == argv[3].lower():
                if not r["deletable"]:
                    print("Unable to delete runtime: the runtime is not deletable.", file=sys.stderr)
                    return 1
                shutil.rmtree(host(r["mountPath"]))
                return 0
        print("Unable to delete runtime: No runtime matching %%s" %% argv[3], file=sys.stderr)
        return 1
    print("xcrun: error: unable to find utility \"%%s\", not a developer tool or in PATH" %% " ".join(argv[:1]),
          file=sys.stderr)
    return 72


sys.exit(main(sys.argv[1:]))
'''


def build(mac):
    rng = mac.rng("simulators")
    volumes = "/Library/Developer/CoreSimulator/Volumes"
    records = []
    for platform, version, build, size, deletable in _RUNTIMES:
        identifier = uuid_text(rng)
        mount = "%s/%s_%s" % (volumes, platform, build)
        bundle = "%s/Library/Developer/CoreSimulator/Profiles/Runtimes/%s %s.simruntime" % (mount, platform, version)
        when = mac.days_ago(rng.uniform(20, 200))
        mac.write_plist(bundle + "/Contents/Info.plist",
                        {"CFBundleIdentifier": "com.apple.CoreSimulator.SimRuntime.%s-%s" % (platform, version.replace(".", "-")),
                         "CFBundleName": "%s %s" % (platform, version), "CFBundleVersion": build}, mtime=when)
        root = bundle + "/Contents/Resources/RuntimeRoot"
        mac.write_random(root + "/usr/lib/dyld_sim", mac.size(size // 2), mtime=when,
                         header=b"\xcf\xfa\xed\xfe\x0c\x00\x00\x01")
        scatter(mac, root + "/System/Library/Frameworks/UIKitCore.framework", rng, 4, 40 * KIB, size // 8,
                lambda r, i: "UIKitCore-%d.dylib" % i, 20, 200)
        scatter(mac, root + "/System/Library/Caches/com.apple.dyld", rng, 2, 40 * KIB, size // 8,
                lambda r, i: "dyld_sim_shared_cache_arm64e.%d" % (i + 1), 20, 200)
        records.append({
            "build": build,
            "deletable": deletable,
            "identifier": identifier,
            "kind": "Disk Image",
            "mountPath": mount,
            "path": "/Library/Developer/CoreSimulator/Images/%s.dmg" % identifier,
            "platformIdentifier": _PLATFORMS[platform],
            "platformName": platform,
            "runtimeBundlePath": bundle,
            "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.%s-%s" % (platform, version.replace(".", "-")),
            "signatureState": "Verified",
            "sizeBytes": size,
            "state": "Ready",
            "version": version,
        })
    mac.mkdir("/Library/Developer/CoreSimulator/Images")
    mac.tool("/usr/bin/xcrun", _XCRUN % json.dumps(records, indent=1, sort_keys=True))
