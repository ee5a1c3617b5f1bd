"""What the integrity check reads: XProtect's definitions (its Info.plist), the `spctl`
stand-in (Gatekeeper on), and applications whose signatures tell each case apart, signed by the
test signer (Tests/Support/adhoc_sign.py): one naming its team and intact (Atelier Note), one
naming its team whose resource changed afterwards (Filo Sync), one signed ad hoc whose seal is
gone (Vetrina), one not signed at all (Quick Unzip), and a store application (a receipt) signed
ad hoc without a team, so its receipt no longer goes with a team signature (Mappa Stellare). The
team is written into the code directories without a certificate signature, so the same seed
gives the same bytes. Runs after code_signing."""

import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "Tests" / "Support"))
import adhoc_sign  # noqa: E402

_XPROTECT = "/Library/Apple/System/Library/CoreServices/XProtect.bundle/Contents/Info.plist"

_TEAM = "CRVDEMO123"


def _bundle(mac, name, identifier, executable, seed, sealed=True):
    """An application bundle with an executable, an icon and a strings file; its seal lists them."""
    app = "/Applications/%s.app" % name
    contents = app + "/Contents"
    mac.write_plist(contents + "/Info.plist", {
        "CFBundleExecutable": executable, "CFBundleIdentifier": identifier, "CFBundleName": name,
        "CFBundlePackageType": "APPL", "CFBundleShortVersionString": "1.0", "CFBundleVersion": "1",
        "CFBundleDevelopmentRegion": "it", "LSMinimumSystemVersion": "14.0",
    }, binary=False, mtime=mac.days_ago(60))
    mac.write_bytes(contents + "/MacOS/" + executable, adhoc_sign.stub_executable(48 * 1024, seed), mode=0o755,
                    mtime=mac.days_ago(60))
    mac.write_random(contents + "/Resources/AppIcon.icns", 12 * 1024, header=b"icns", mtime=mac.days_ago(60))
    mac.write_text(contents + "/Resources/it.lproj/Localizable.strings", '"Apri" = "Apri";\n', mtime=mac.days_ago(60))
    if sealed:
        seal = {"files2": {"Resources/AppIcon.icns": {}, "Resources/it.lproj/Localizable.strings": {}},
                "rules2": {"^Resources/": True, "^Resources/.*\\.lproj/": {"optional": True, "weight": 1000.0}}}
        mac.write_plist(contents + "/_CodeSignature/CodeResources", seal, binary=False, mtime=mac.days_ago(60))
    return mac.host(app)


def build(mac):
    mac.write_plist(_XPROTECT, {"CFBundleIdentifier": "com.apple.XProtectFramework.XProtect",
                                "CFBundleShortVersionString": "5287", "CFBundleVersion": "5287"},
                    binary=False, mtime=mac.days_ago(3))
    # spctl as on a Mac: assessments are on.
    mac.tool_data("spctl", [(["--status"], "assessments enabled\n"),
                            (None, "", 2, "System Policy Basic Usage: spctl --status\n")])

    team = {"team": _TEAM}
    intact = _bundle(mac, "Atelier Note", "it.atelier.note", "AtelierNote", "atelier")
    adhoc_sign.sign_bundle(intact, ["sha1", "sha256"], **team)

    altered = _bundle(mac, "Filo Sync", "it.filo.sync", "FiloSync", "filo")
    adhoc_sign.sign_bundle(altered, ["sha1", "sha256"], **team)
    changed = os.path.join(altered, "Contents/Resources/it.lproj/Localizable.strings")
    with open(changed, "a") as handle:
        handle.write('"Sincronizza" = "Sincronizza ora";\n')
    os.utime(changed, (mac.days_ago(5), mac.days_ago(5)))

    local = _bundle(mac, "Vetrina", "it.vetrina.app", "Vetrina", "vetrina")
    adhoc_sign.sign_bundle(local, ["sha1", "sha256"])
    os.remove(os.path.join(local, "Contents/_CodeSignature/CodeResources"))

    _bundle(mac, "Quick Unzip", "com.quickunzip.app", "QuickUnzip", "unzip", sealed=False)

    store = _bundle(mac, "Mappa Stellare", "it.mappastellare.app", "MappaStellare", "stelle")
    mac.write_random("/Applications/Mappa Stellare.app/Contents/_MASReceipt/receipt", 4 * 1024, header=b"0\x82",
                     mtime=mac.days_ago(60))
    adhoc_sign.sign_bundle(store, ["sha1", "sha256"])
