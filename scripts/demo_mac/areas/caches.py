"""Caches: the user's Library/Caches, sandboxed applications' container caches, Gradle's cache,
/Library/Caches (with the root-owned caches the helper cleans) and /System/Library/Caches."""

from ..builder import KIB, MIB
from ..content import age, hex_name, scatter, uuid_text


def _safari(mac, rng):
    base = "~/Library/Caches/com.apple.Safari"
    mac.write_random(base + "/Cache.db", mac.size(800 * KIB), mtime=age(mac, rng, 0.1, 1))
    mac.write_random(base + "/Cache.db-wal", mac.size(300 * KIB), mtime=age(mac, rng, 0.1, 1))
    mac.write_random(base + "/Cache.db-shm", 32 * KIB, mtime=age(mac, rng, 0.1, 1))
    records = base + "/WebKitCache/Version 16/Records"
    for _ in range(24):
        record = records + "/" + hex_name(rng, 40, upper=True)
        mac.write_random(record + "/Resource/" + hex_name(rng, 40, upper=True),
                         mac.size(rng.randint(4 * KIB, 110 * KIB)), mtime=age(mac, rng, 0.2, 40))
    mac.write_random(base + "/WebKitCache/Version 16/salt", 8, mtime=mac.days_ago(200))
    scatter(mac, base + "/fsCachedData", rng, 6, 20 * KIB, 250 * KIB, lambda r, i: uuid_text(r))


def _spotify(mac, rng):
    base = "~/Library/Caches/com.spotify.client"
    for _ in range(10):
        folder = base + "/Data/" + hex_name(rng, 2)
        mac.write_random(folder + "/" + hex_name(rng, 38) + ".file", mac.size(rng.randint(120 * KIB, 400 * KIB)),
                         mtime=age(mac, rng, 0.5, 30))
    scatter(mac, base + "/Browser/Cache/Cache_Data", rng, 12, 2 * KIB, 120 * KIB, lambda r, i: hex_name(r, 16) + "_0")
    mac.write_random(base + "/Browser/Cache/Cache_Data/index", 24 * KIB)
    mac.write_random(base + "/fsCachedData/" + uuid_text(rng), mac.size(64 * KIB))


def _chrome(mac, rng):
    profile = "~/Library/Caches/Google/Chrome/Default"
    data = profile + "/Cache/Cache_Data"
    mac.write_random(data + "/index", 48 * KIB, mtime=age(mac, rng, 0.05, 0.5))
    for i in range(4):
        mac.write_random(data + "/data_%d" % i, mac.size((i + 1) * 80 * KIB), mtime=age(mac, rng, 0.05, 2))
    scatter(mac, data, rng, 24, 8 * KIB, 100 * KIB, lambda r, i: "f_%06x" % (i + 1), 0.1, 25)
    scatter(mac, profile + "/Code Cache/js", rng, 16, 4 * KIB, 120 * KIB, lambda r, i: hex_name(r, 16) + "_0")
    scatter(mac, profile + "/Code Cache/wasm", rng, 3, 40 * KIB, 300 * KIB, lambda r, i: hex_name(r, 16) + "_0")
    mac.write_random("~/Library/Caches/Google/Chrome/Profile 1/Cache/Cache_Data/index", 48 * KIB)


def _edge_and_firefox(mac, rng):
    data = "~/Library/Caches/Microsoft Edge/Default/Cache/Cache_Data"
    scatter(mac, data, rng, 12, 8 * KIB, 160 * KIB, lambda r, i: "f_%06x" % (i + 1), 1, 60)
    entries = "~/Library/Caches/Firefox/Profiles/%s.default-release/cache2/entries" % hex_name(rng, 8)
    scatter(mac, entries, rng, 20, 2 * KIB, 140 * KIB, lambda r, i: hex_name(r, 40, upper=True), 0.5, 50)


def _vscode(mac, rng):
    ship = "~/Library/Caches/com.microsoft.VSCode.ShipIt"
    update = ship + "/update." + hex_name(rng, 8)
    mac.write_random(update + "/VSCode-darwin-arm64.zip", mac.size(2 * MIB), mtime=mac.days_ago(12),
                     header=b"PK\x03\x04")
    mac.write_plist(ship + "/ShipItState.plist", {"launchAfterInstallation": True, "updateBundleURL":
                    "file:///Applications/Visual%20Studio%20Code.app/"}, mtime=mac.days_ago(12))
    mac.write_text(ship + "/ShipIt_stderr.log", "Installation completed successfully\n" * 40, mtime=mac.days_ago(12))
    scatter(mac, "~/Library/Caches/com.microsoft.VSCode/Cache/Cache_Data", rng, 8, 4 * KIB, 90 * KIB,
            lambda r, i: hex_name(r, 16) + "_0")


def _lumen_editor(mac, rng):
    # The caches of an installed application and of its updater (a helper with its own identifier).
    scatter(mac, "~/Library/Caches/com.lumenapps.editor/Cache.db-parts", rng, 5, 20 * KIB, 200 * KIB,
            lambda r, i: "part-%d" % i, 0.5, 20)
    ship = "~/Library/Caches/com.lumenapps.editor.ShipIt"
    mac.write_random(ship + "/update.%s/Lumen Editor.zip" % hex_name(rng, 8), mac.size(1 * MIB), mtime=mac.days_ago(6),
                     header=b"PK\x03\x04")
    mac.write_text(ship + "/ShipIt_stderr.log", "Installation completed successfully\n" * 20, mtime=mac.days_ago(6))


def _more_user_caches(mac, rng):
    caches = "~/Library/Caches"
    downloads = caches + "/Homebrew/downloads"
    for formula in ("ffmpeg--7.0.1", "python@3.12--3.12.4", "node--22.3.0", "imagemagick--7.1.1-33"):
        mac.write_random("%s/%s--%s.arm64_sonoma.bottle.tar.gz" % (downloads, hex_name(rng, 64), formula),
                         mac.size(rng.randint(300 * KIB, 900 * KIB)), mtime=age(mac, rng, 10, 120),
                         header=b"\x1f\x8b\x08\x00")
    scatter(mac, caches + "/pip/http-v2/" + hex_name(rng, 1) + "/" + hex_name(rng, 1), rng, 6, 10 * KIB, 400 * KIB,
            lambda r, i: hex_name(r, 56), 20, 150)
    scatter(mac, caches + "/com.apple.Music/SubscriptionPlayCache", rng, 4, 150 * KIB, 400 * KIB,
            lambda r, i: hex_name(r, 32).upper(), 1, 30)
    scatter(mac, caches + "/com.apple.helpd/Generated", rng, 6, 4 * KIB, 60 * KIB, lambda r, i: "help_%d.data" % i, 60, 200)
    mac.write_random(caches + "/com.apple.ap.adprivacyd/fsCachedData/" + uuid_text(rng), 12 * KIB)
    mac.write_random(caches + "/com.apple.nsservicescache.plist", 90 * KIB, mtime=mac.days_ago(3))  # a file, not a folder
    mac.write_random(caches + "/com.hnc.Discord/Cache.db", mac.size(800 * KIB), mtime=mac.days_ago(2))
    mac.write_random(caches + "/.DS_Store", 6 * KIB, mtime=mac.days_ago(5))
    mac.mkdir(caches + "/com.apple.akd", mtime=mac.days_ago(90))  # empty, as many are


def _containers(mac, rng):
    apps = {
        "com.apple.mail": ("com.apple.mail", 6, 40 * KIB, 250 * KIB),
        "com.apple.Notes": ("com.apple.Notes", 4, 20 * KIB, 200 * KIB),
        "com.apple.news": ("com.apple.news", 6, 60 * KIB, 300 * KIB),
        "com.hnc.Discord": ("com.hnc.Discord", 6, 50 * KIB, 300 * KIB),
        "com.apple.Maps": ("com.apple.Maps", 5, 30 * KIB, 300 * KIB),
    }
    for container, (cache_name, count, smallest, largest) in apps.items():
        root = "~/Library/Containers/" + container
        mac.write_plist(root + "/.com.apple.containermanagerd.metadata.plist",
                        {"MCMMetadataIdentifier": container, "MCMMetadataUUID": uuid_text(rng)},
                        mtime=mac.days_ago(300))
        caches = root + "/Data/Library/Caches/" + cache_name
        scatter(mac, caches, rng, count, smallest, largest, lambda r, i: hex_name(r, 24), 0.5, 60)
        mac.mkdir(root + "/Data/Library/Preferences")
        mac.mkdir(root + "/Data/Documents")


def _gradle(mac, rng):
    files = "~/.gradle/caches/modules-2/files-2.1"
    for group, artifact in (("com.google.guava", "guava"), ("org.jetbrains.kotlin", "kotlin-stdlib"),
                            ("com.squareup.okhttp3", "okhttp")):
        version = "%d.%d.%d" % (rng.randint(1, 33), rng.randint(0, 9), rng.randint(0, 9))
        mac.write_random("%s/%s/%s/%s/%s/%s-%s.jar" % (files, group, artifact, version, hex_name(rng, 40), artifact, version),
                         mac.size(rng.randint(300 * KIB, 1400 * KIB)), mtime=age(mac, rng, 30, 200), header=b"PK\x03\x04")
    mac.write_random("~/.gradle/caches/8.7/fileHashes/fileHashes.bin", mac.size(400 * KIB), mtime=mac.days_ago(31))


def _system_caches(mac, rng):
    # The four root caches only the privileged helper may clean.
    scatter(mac, "/Library/Caches/com.apple.iconservices.store", rng, 30, 8 * KIB, 60 * KIB,
            lambda r, i: uuid_text(r) + ".isdata", 1, 120)
    scatter(mac, "/Library/Caches/com.apple.InferenceProviderService", rng, 3, 200 * KIB, 500 * KIB,
            lambda r, i: "model-%d.bin" % i, 2, 50)
    scatter(mac, "/Library/Caches/com.microsoft.autoupdate.helper/Clones", rng, 2, 300 * KIB, 700 * KIB,
            lambda r, i: "Microsoft AutoUpdate %d.zip" % i, 10, 90)
    mac.write_random("/System/Library/Caches/com.apple.coresymbolicationd/data", mac.size(2 * MIB),
                     mtime=mac.days_ago(1))
    # Other system caches.
    scatter(mac, "/Library/Caches/SiriTTS", rng, 3, 200 * KIB, 600 * KIB, lambda r, i: "voice-%02d.tts" % i, 20, 200)
    scatter(mac, "/Library/Caches/com.apple.amsengagementd.classicdatavault", rng, 2, 20 * KIB, 80 * KIB,
            lambda r, i: "vault-%d" % i, 1, 20)
    mac.write_random("/Library/Caches/com.apple.cloudkit/com.apple.cloudkit.launchservices.hostnames.plist", 2 * KIB)
    mac.write_random("/System/Library/Caches/com.apple.kext.caches/Startup/KextPropertyValues_OSBundleHelper.plist.gz",
                     64 * KIB, mtime=mac.days_ago(60))


def build(mac):
    rng = mac.rng("caches")
    _safari(mac, rng)
    _spotify(mac, rng)
    _chrome(mac, rng)
    _edge_and_firefox(mac, rng)
    _vscode(mac, rng)
    _lumen_editor(mac, rng)
    _more_user_caches(mac, rng)
    _containers(mac, rng)
    _gradle(mac, rng)
    _system_caches(mac, rng)
