"""Applications in /Applications and ~/Applications (real bundle layouts, language folders and
code-signature seals; Pixel Forge with a decodable icon), installers in ~/Downloads, Android images, and the mdfind and codesign
stand-ins. Big disk images and the beta Xcode archive are sparse on purpose (a sparse local
installer is a case Corvane tells apart); they are listed in the marker as "sparseFiles"."""

import hashlib
import os
import pathlib

from . import applications_bundles
from ..content import png_image


def _stable_days(path, spread):
    digest = hashlib.sha256(path.encode("utf-8", "surrogateescape")).digest()
    return 1 + int.from_bytes(digest[:4], "big") % spread


def build(mac):
    before = set()
    for folder, _, files in os.walk(mac.root):
        before.update(os.path.join(folder, name) for name in files)
    # One application carries a real icon (a PNG in its icns file), drawn from its own generator.
    icon = png_image(256, 256, mac.rng("applications-icon"))
    applications_bundles.build(pathlib.Path(mac.root), pathlib.Path(mac.host("~")), mac.rng("applications"), icon)
    # Dates count back from the demo's reference time, per path, so the same seed and time give
    # the same disk.
    sparse = []
    for folder, subfolders, files in os.walk(mac.root):
        for name in files + subfolders:
            path = os.path.join(folder, name)
            if path in before:
                continue
            relative = os.path.relpath(path, mac.root)
            mtime = mac.days_ago(_stable_days(relative, 400))
            os.utime(path, (mtime, mtime), follow_symlinks=False)
            if name in files:
                st = os.lstat(path)
                if st.st_blocks * 512 < st.st_size // 2:
                    sparse.append("/" + relative)
    mac.sparse_files = sorted(set(getattr(mac, "sparse_files", [])) | set(sparse))
