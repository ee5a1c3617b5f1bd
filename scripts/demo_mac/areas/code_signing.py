"""Code signatures: every application bundle with a resource seal (in /Applications and
~/Applications) is signed by the test signer (Tests/Support/adhoc_sign.py) once all its
executables are in place: ad hoc, with SHA-1 and SHA-256 CodeDirectories per architecture, the
Info.plist and the seal bound, nested code (Lumen Editor's framework) signed first and sealed
by its CDHash. Corvane's verifier then accepts them, before and after thinning; a bundle whose
main executable is missing (Orphaned Tool) stays unsigned. Runs after universal_apps."""

import os
import pathlib
import plistlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "Tests" / "Support"))
import adhoc_sign  # noqa: E402

_FOLDERS = ("/Applications", "~/Applications")


def _bundles(folder):
    for parent, names, _ in os.walk(folder):
        for name in sorted(names):
            if name.lower().endswith(".app"):
                yield os.path.join(parent, name)
        names[:] = sorted(n for n in names if not n.lower().endswith(".app"))


def _signable(bundle):
    contents = os.path.join(bundle, "Contents")
    if not os.path.isfile(os.path.join(contents, "_CodeSignature", "CodeResources")):
        return False
    try:
        with open(os.path.join(contents, "Info.plist"), "rb") as handle:
            executable = plistlib.load(handle).get("CFBundleExecutable", "")
    except (OSError, ValueError):
        return False
    return bool(executable) and os.path.isfile(os.path.join(contents, "MacOS", executable))


def build(mac):
    for folder in _FOLDERS:
        for bundle in _bundles(mac.host(folder)):
            if _signable(bundle):
                adhoc_sign.sign_bundle(bundle, ["sha1", "sha256"])
