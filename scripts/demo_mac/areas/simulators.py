"""Simulator runtimes as the developer tools install them: disk images mounted under
/Library/Developer/CoreSimulator/Volumes, each holding one runtime bundle, and the records of
the developer tools about them (/private/var/db/io.corvane.demo/simulator-runtimes.json), which
Corvane's xcrun stand-in lists (`simctl runtime list -j`: those whose bundle is there) and
changes (`simctl runtime delete`: a deletable runtime's volume folder goes)."""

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

_RECORDS = "/private/var/db/io.corvane.demo/simulator-runtimes.json"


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
    mac.write_text(_RECORDS, json.dumps({"runtimes": records}, indent=1, sort_keys=True) + "\n",
                   mtime=mac.days_ago(20))
