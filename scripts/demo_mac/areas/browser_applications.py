"""The four browsers the privacy hub cleans, installed in /Applications with their real bundle
identifiers (Safari "com.apple.Safari", Google Chrome "com.google.Chrome", Firefox
"org.mozilla.firefox", Zen "app.zen-browser.zen"), each with its own icon (a PNG in its icns
file, drawn here) and a team signature by the test signer, so the integrity check passes them
and the hub shows their icons. Their executables are small stand-ins that never run; a test that
wants a browser "in use" runs a program of its own at the executable's path. Runs after
integrity (and signs its bundles itself)."""

import math
import pathlib
import struct
import sys

from ..content import png_rgb

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "Tests" / "Support"))
import adhoc_sign  # noqa: E402

# name, bundle identifier, executable, team, version, (outer, inner) colours of the icon
_BROWSERS = [
    ("Safari", "com.apple.Safari", "Safari", "APPLEDEMO1", "17.5", ((38, 132, 255), (236, 244, 255))),
    ("Google Chrome", "com.google.Chrome", "Google Chrome", "EQHXZ8M8AV", "126.0.6478.127",
     ((219, 68, 55), (66, 133, 244))),
    ("Firefox", "org.mozilla.firefox", "firefox", "43AQ936H96", "127.0.2", ((255, 113, 57), (124, 58, 237))),
    ("Zen", "app.zen-browser.zen", "zen", "ZENDEMO001", "1.0.2", ((30, 30, 36), (240, 240, 245))),
]

_SIDE = 128


def _icon(outer, inner):
    """A round badge: an outer ring in the first colour around a disc of the second, on the dark
    tile the Dock draws behind icons."""
    rows = []
    centre = (_SIDE - 1) / 2
    for y in range(_SIDE):
        row = bytearray()
        for x in range(_SIDE):
            distance = math.hypot(x - centre, y - centre) / (_SIDE / 2)
            if distance < 0.55:
                colour = inner
            elif distance < 0.92:
                colour = outer
            else:
                colour = (18, 24, 28)
            row.extend(colour)
        rows.append(bytes(row))
    png = png_rgb(_SIDE, _SIDE, rows)
    entry = b"ic07" + struct.pack(">I", 8 + len(png)) + png
    return b"icns" + struct.pack(">I", 8 + len(entry)) + entry


def build(mac):
    for name, identifier, executable, team, version, colours in _BROWSERS:
        app = "/Applications/%s.app" % name
        contents = app + "/Contents"
        mac.write_plist(contents + "/Info.plist", {
            "CFBundleExecutable": executable, "CFBundleIdentifier": identifier, "CFBundleName": name,
            "CFBundleIconFile": "AppIcon", "CFBundlePackageType": "APPL", "CFBundleShortVersionString": version,
            "CFBundleVersion": version, "LSMinimumSystemVersion": "14.0",
        }, binary=False, mtime=mac.days_ago(20))
        mac.write_bytes(contents + "/MacOS/" + executable, adhoc_sign.stub_executable(64 * 1024, identifier),
                        mode=0o755, mtime=mac.days_ago(20))
        mac.write_bytes(contents + "/Resources/AppIcon.icns", _icon(*colours), mtime=mac.days_ago(20))
        mac.write_plist(contents + "/_CodeSignature/CodeResources",
                        {"files2": {"Resources/AppIcon.icns": {}}, "rules2": {"^Resources/": True}},
                        binary=False, mtime=mac.days_ago(20))
        adhoc_sign.sign_bundle(mac.host(app), ["sha1", "sha256"], team=team)
