"""Applications in /Applications and ~/Applications (real bundle layouts, language folders and
code-signature seals), installers in ~/Downloads, and the mdfind and codesign stand-ins."""

import pathlib

from . import applications_bundles


def build(mac):
    applications_bundles.build(pathlib.Path(mac.root), pathlib.Path(mac.host("~")), mac.rng("applications"))
