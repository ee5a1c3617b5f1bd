"""Look-alike pictures for the similar-image search: series of textured scenes (content.py's
scene_rows; real PNGs of 100 KiB and more, sizes not scaled) and photos turned by their EXIF
orientation.

- "Gita al lago": a photo, a smaller copy of it and one saved again (new grain); the photo is
  also copied to the Desktop (a duplicate too, see the duplicates area).
- "Compleanno": a photo and its smaller copy, also on the Desktop.
- iPhone photos IMG_4501-4503 stored turned in their pixels with the EXIF orientation that shows
  them upright (committed JPEGs, made by assets/make_turned_photos.py), each beside an upright
  PNG export of the same scene.
- "Raffica al mare": a burst of 40 shots of one scene (each saved with its own grain, a few
  sizes), one series long enough for the contact sheet to scroll.
- Pictures of their own that resemble nothing else.
"""

import hashlib
import os

from . import duplicates
from .. import content
from ..content import png_rgb, scene_rows

_ASSETS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "assets")
with open(content.__file__, "rb") as _source:
    _CONTENT_DIGEST = hashlib.sha256(_source.read()).hexdigest()  # the scenes' maker


def _png(mac, path, scene, width, height, days, grain=0):
    # Drawing and compressing the scenes is most of a small demo's making; they follow from
    # their numbers alone (not the seed), so a cache keeps them.
    data = mac.cached("scenes", (_CONTENT_DIGEST, scene, width, height, grain),
                      lambda: png_rgb(width, height, scene_rows(scene, width, height, grain)))
    mac.write_bytes(path, data, mtime=mac.days_ago(days))
    return data


def build(mac):
    lake = "~/Pictures/Gita al lago/"
    photos = {lake + "DSC_0101.png": _png(mac, lake + "DSC_0101.png", 11, 640, 480, 120)}
    _png(mac, lake + "DSC_0101 piccola.png", 11, 480, 360, 118)
    _png(mac, lake + "DSC_0101 modificata.png", 11, 640, 480, 110, grain=1)
    party = "~/Pictures/Compleanno/"
    photos[party + "Torta.png"] = _png(mac, party + "Torta.png", 12, 600, 450, 60)
    _png(mac, party + "Torta (ridotta).png", 12, 440, 330, 59)

    iphone = "~/Pictures/iPhone/"
    for name, scene, width, height, days in (("IMG_4501", 41, 360, 480, 14), ("IMG_4502", 42, 360, 480, 13),
                                             ("IMG_4503", 43, 480, 360, 12)):
        with open(os.path.join(_ASSETS, name + ".JPG"), "rb") as source:
            mac.write_bytes(iphone + name + ".JPG", source.read(), mtime=mac.days_ago(days))
        _png(mac, "~/Pictures/Esportazioni/" + name + ".png", scene, width, height, days - 1)

    burst = "~/Pictures/Raffica al mare/"
    for shot in range(40):
        width, height = 420 + (shot % 5) * 8, 315 + (shot % 5) * 6
        _png(mac, burst + "IMG_%d.png" % (5001 + shot), 51, width, height, 20 - shot * 0.01, grain=shot)

    for scene, name in ((21, "Tramonto.png"), (22, "Giardino.png")):
        _png(mac, "~/Pictures/Sfondi/" + name, scene, 640, 480, 200)
    duplicates.desktop_copies(mac, photos)
