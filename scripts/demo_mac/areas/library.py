"""The user's Library/Application Support and Library/Preferences: application data and
preference property lists (binary, as the system writes them)."""

import json

from ..builder import KIB
from ..content import hex_name, scatter


def _preferences(mac, rng):
    prefs = "~/Library/Preferences"
    mac.write_plist(prefs + "/.GlobalPreferences.plist", {
        "AppleLanguages": ["it-IT", "en-US"],
        "AppleLocale": "it_IT",
        "AppleInterfaceStyle": "Dark",
        "AppleMeasurementUnits": "Centimeters",
        "AppleMetricUnits": True,
    }, mtime=mac.days_ago(20))
    mac.write_plist(prefs + "/com.apple.finder.plist", {
        "ShowPathbar": True, "FXPreferredViewStyle": "Nlsv", "NewWindowTarget": "PfHm",
        "FXRecentFolders": [{"name": "Downloads"}, {"name": "Documents"}],
    }, mtime=mac.days_ago(1))
    mac.write_plist(prefs + "/com.apple.dock.plist", {"autohide": False, "tilesize": 48, "orientation": "bottom"},
                    mtime=mac.days_ago(8))
    mac.write_plist(prefs + "/com.spotify.client.plist", {"AutoStartSettingIsHidden": True, "app.autostart-mode": "off"},
                    mtime=mac.days_ago(3))
    mac.write_plist(prefs + "/com.microsoft.VSCode.plist", {"NSNavLastRootDirectory": "~/Documents/Progetti"},
                    mtime=mac.days_ago(2))
    mac.write_plist(prefs + "/com.google.Chrome.plist", {"LastRunAppBundlePath": "/Applications/Google Chrome.app"},
                    mtime=mac.days_ago(0.5))
    # Preferences of an application that is long gone: a leftover.
    mac.write_plist(prefs + "/com.example.OldEditor.plist", {"SUEnableAutomaticChecks": True, "lastOpened": "2023-02-11"},
                    mtime=mac.days_ago(420))
    mac.mkdir(prefs + "/ByHost")
    mac.write_plist(prefs + "/ByHost/com.apple.screensaver.%s.plist" % hex_name(rng, 8, upper=True),
                    {"idleTime": 600}, mtime=mac.days_ago(60))


def _application_support(mac, rng):
    support = "~/Library/Application Support"
    mac.write_text(support + "/Code/User/settings.json",
                   json.dumps({"editor.fontSize": 13, "workbench.colorTheme": "Default Dark Modern"}, indent=4) + "\n",
                   mtime=mac.days_ago(9))
    scatter(mac, support + "/Code/CachedData/" + hex_name(rng, 40), rng, 5, 30 * KIB, 400 * KIB,
            lambda r, i: "chrome/js/%s_0" % hex_name(r, 16), 1, 20)
    mac.write_random(support + "/Code/User/globalStorage/state.vscdb", 300 * KIB, mtime=mac.days_ago(1))
    mac.write_text(support + "/Spotify/prefs", 'storage.size=10240\napp.autostart-mode="off"\n', mtime=mac.days_ago(3))
    scatter(mac, support + "/Spotify/PersistentCache/Storage", rng, 4, 100 * KIB, 400 * KIB,
            lambda r, i: "%s/%s.file" % (hex_name(r, 2), hex_name(r, 38)), 1, 40)
    mac.write_random(support + "/com.apple.sharedfilelist/com.apple.LSSharedFileList.ApplicationRecentDocuments/"
                     "com.apple.textedit.sfl3", 3 * KIB, mtime=mac.days_ago(4))
    mac.write_random(support + "/CrashReporter/Intervals_%s.plist" % hex_name(rng, 8, upper=True), 1 * KIB,
                     mtime=mac.days_ago(6))
    # What an uninstalled application left behind.
    scatter(mac, support + "/OldEditor", rng, 3, 10 * KIB, 200 * KIB, lambda r, i: "workspace-%d.db" % i, 400, 500)


def build(mac):
    rng = mac.rng("library")
    _preferences(mac, rng)
    _application_support(mac, rng)
