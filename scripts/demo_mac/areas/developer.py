"""Developer tools' folders: Xcode's DerivedData and device support files, CoreSimulator's
caches (the user's and the system's)."""

from ..builder import KIB, MIB
from ..content import hex_name, scatter


def build(mac):
    rng = mac.rng("developer")
    xcode = "~/Library/Developer/Xcode"
    for project in ("Corvo", "MeteoBar", "ListaSpesa"):
        derived = "%s/DerivedData/%s-%s" % (xcode, project, "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(28)))
        products = derived + "/Build/Products/Debug/%s.app/Contents/MacOS" % project
        mac.write_random(products + "/" + project, mac.size(rng.randint(400 * KIB, 900 * KIB)), mtime=mac.days_ago(rng.uniform(2, 80)),
                         header=b"\xcf\xfa\xed\xfe\x0c\x00\x00\x01")
        scatter(mac, derived + "/Build/Intermediates.noindex/%s.build/Debug/%s.build/Objects-normal/arm64" % (project, project),
                rng, 10, 20 * KIB, 120 * KIB, lambda r, i: "File%02d.o" % i, 2, 80)
        scatter(mac, derived + "/Index.noindex/DataStore/v5/records/" + hex_name(rng, 2, upper=True), rng, 6,
                4 * KIB, 60 * KIB, lambda r, i: "File%02d.swift-%s" % (i, hex_name(r, 13, upper=True)), 2, 80)
        mac.write_plist(derived + "/info.plist", {"WorkspacePath": "/Users/%s/Documents/Progetti/%s/%s.xcodeproj"
                                                  % (mac.user, project, project)}, mtime=mac.days_ago(80))
    support = xcode + "/iOS DeviceSupport/iPhone15,2 17.5.1 (21F90)/Symbols/usr/lib"
    scatter(mac, support, rng, 3, 300 * KIB, 600 * KIB, lambda r, i: "libsystem_%d.dylib" % i, 30, 60)
    mac.write_plist(xcode + "/UserData/IDEPreferencesController.xcuserstate", {"version": 1}, mtime=mac.days_ago(10))
    scatter(mac, "~/Library/Developer/CoreSimulator/Caches/dyld/23F79/com.apple.CoreSimulator.SimRuntime.iOS-17-5.21F79",
            rng, 3, 300 * KIB, 600 * KIB, lambda r, i: "dyld_sim_shared_cache_arm64e.%d" % (i + 1), 5, 40)
    mac.mkdir("~/Library/Developer/CoreSimulator/Devices")
    scatter(mac, "/Library/Developer/CoreSimulator/Caches/dyld/23F79", rng, 2, 600 * KIB, 1 * MIB,
            lambda r, i: "shared_cache_%d.map" % i, 5, 40)
    mac.mkdir("/Library/Developer/CoreSimulator/Volumes")
