"""What the "Avvio e sistema" screen shows beside the startup engines' launch items: Disk Gauge's
updater, a user agent of the account (switched off and on again from the screen); a sync agent
Corvane switched off earlier, kept in its store of disabled agents; and a security vendor's
launch daemon, which Corvane lists but never switches. Every program they name exists, so the
integrity check finds nothing to report about them."""

_STORE = "~/Library/Application Support/Corvane/DisabledLaunchAgents"


def build(mac):
    mac.write_plist("~/Library/LaunchAgents/com.gaugeworks.diskgauge.updater.plist", {
        "Label": "com.gaugeworks.diskgauge.updater",
        "ProgramArguments": ["/Applications/Utilities/Disk Gauge.app/Contents/MacOS/DiskGauge", "--check-updates"],
        "StartInterval": 86400,
        "RunAtLoad": True,
    }, mtime=mac.days_ago(21))

    mac.write_random("/usr/local/bin/mirror-sync", 36 * 1024, mode=0o755, mtime=mac.days_ago(160))
    mac.write_plist(_STORE + "/com.mirrorbackup.sync.plist", {
        "Label": "com.mirrorbackup.sync",
        "ProgramArguments": ["/usr/local/bin/mirror-sync", "--watch", "~/Documents"],
        "KeepAlive": True,
    }, mtime=mac.days_ago(45))

    mac.write_random("/Library/Application Support/Shieldline/guardd", 48 * 1024, mode=0o755,
                     mtime=mac.days_ago(90))
    mac.write_plist("/Library/LaunchDaemons/com.shieldline.guard.plist", {
        "Label": "com.shieldline.guard",
        "Program": "/Library/Application Support/Shieldline/guardd",
        "RunAtLoad": True,
        "KeepAlive": True,
    }, binary=False, mtime=mac.days_ago(90))
