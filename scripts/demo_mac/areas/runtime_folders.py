"""The per-user runtime folders under /private/var/folders/<xx>/<yyyy…>/: C (caches, the
folder `getconf DARWIN_USER_CACHE_DIR` names), T (temporary files) and 0 (user data)."""

from ..builder import KIB, MIB
from ..content import hex_name, scatter, uuid_text


def build(mac):
    rng = mac.rng("runtime-folders")
    base = "/private" + mac.runtime_folder
    mac.mkdir(base, mode=0o700)
    caches = base + "/C"
    temporary = base + "/T"
    mac.mkdir(caches, mode=0o700)
    mac.mkdir(temporary, mode=0o700)
    mac.mkdir(base + "/0", mode=0o700)

    thumbnails = caches + "/com.apple.QuickLook.thumbnailcache"
    mac.write_random(thumbnails + "/index.sqlite", mac.size(1 * MIB), mtime=mac.days_ago(0.3))
    mac.write_random(thumbnails + "/thumbnails.data", mac.size(1 * MIB), mtime=mac.days_ago(0.3))
    mac.write_random(thumbnails + "/thumbnails.fraghandler", 600, mtime=mac.days_ago(0.3))
    scatter(mac, caches + "/com.apple.iconservices", rng, 6, 20 * KIB, 200 * KIB, lambda r, i: "store-%d.index" % i, 1, 30)
    metal = caches + "/com.apple.metal/" + hex_name(rng, 8)
    mac.write_random(metal + "/libraries.data", mac.size(512 * KIB), mtime=mac.days_ago(2))
    mac.write_random(metal + "/libraries.list", 4 * KIB, mtime=mac.days_ago(2))
    scatter(mac, caches + "/com.apple.nsurlsessiond/Downloads/com.apple.appstored", rng, 2, 200 * KIB, 500 * KIB,
            lambda r, i: "CFNetworkDownload_%s.tmp" % hex_name(r, 6), 3, 40)
    scatter(mac, caches + "/com.spotify.client/com.apple.metal", rng, 3, 50 * KIB, 400 * KIB, lambda r, i: "%d.data" % i, 1, 20)
    scatter(mac, caches + "/com.apple.Safari/com.apple.metal", rng, 2, 100 * KIB, 500 * KIB, lambda r, i: "%d.data" % i, 1, 20)
    mac.write_random(caches + "/com.apple.appstore/fsCachedData/" + uuid_text(rng), mac.size(120 * KIB))

    mac.write_random(temporary + "/TemporaryItems/(A Document Being Saved By TextEdit)/Nota.rtf", 6 * KIB,
                     mtime=mac.days_ago(4))
    scatter(mac, temporary + "/TemporaryItems", rng, 3, 4 * KIB, 300 * KIB, lambda r, i: "tmp." + hex_name(r, 8), 0.5, 9)
    scatter(mac, temporary, rng, 5, 10 * KIB, 900 * KIB, lambda r, i: "%s.tmp" % uuid_text(r), 0.2, 14)
    mac.write_random(base + "/0/com.apple.LaunchServices.dv/com.apple.LaunchServices-5000-v2.csstore",
                     mac.size(700 * KIB), mtime=mac.days_ago(0.5))
