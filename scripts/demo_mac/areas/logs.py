"""Logs: the user's Library/Logs with its DiagnosticReports, /Library/Logs and /private/var/log
with rotated and compressed archives, asl stores and cups logs."""

import bz2
import time

from ..builder import KIB
from ..content import age, crash_report, gzip_bytes, ips_report, syslog_text

_CRASHING_APPS = [
    ("Spotify", "com.spotify.client", "1.2.40.599"),
    ("Safari", "com.apple.Safari", "17.5"),
    ("Code Helper (Renderer)", "com.github.Electron.helper", "1.90.2"),
    ("Xcode", "com.apple.dt.Xcode", "15.4"),
    ("Discord", "com.hnc.Discord", "0.0.309"),
    ("PixelForge", "io.pixelforge.app", "3.4"),
]


def _stamp_name(stamp):
    return time.strftime("%Y-%m-%d-%H%M%S", time.gmtime(stamp))


def _user_logs(mac, rng):
    logs = "~/Library/Logs"
    mac.write_text(logs + "/zoom.us/zoom_stdout_stderr.log",
                   syslog_text(mac, rng, ["zoom.us"], 2500, 3, 60), mtime=mac.days_ago(3))
    mac.write_text(logs + "/JetBrains/IntelliJIdea2024.1/idea.log",
                   syslog_text(mac, rng, ["idea"], 4000, 1, 45), mtime=mac.days_ago(1))
    mac.write_text(logs + "/JetBrains/IntelliJIdea2024.1/idea.1.log",
                   syslog_text(mac, rng, ["idea"], 3000, 45, 90), mtime=mac.days_ago(45))
    mac.write_text(logs + "/Homebrew/ffmpeg/01.cmake", "-- Configuring done\n" * 300, mtime=mac.days_ago(70))
    mac.write_text(logs + "/com.apple.dt.Xcode/Xcode.log", syslog_text(mac, rng, ["Xcode"], 800, 5, 30),
                   mtime=mac.days_ago(5))
    mac.write_text(logs + "/fsck_hfs.log", "/dev/rdisk4s1: fsck_hfs started\n" * 20, mtime=mac.days_ago(150))

    reports = logs + "/DiagnosticReports"
    mac.mkdir(reports)
    for i in range(9):
        process, bundle_id, version = _CRASHING_APPS[i % len(_CRASHING_APPS)]
        stamp = age(mac, rng, 0.5, 150)
        if i % 3 == 2:
            name = "%s_%s_MacBook-Pro.crash" % (process, _stamp_name(stamp))
            mac.write_text(reports + "/" + name, crash_report(rng, process, bundle_id, version, stamp), mtime=stamp)
        else:
            name = "%s-%s.ips" % (process, _stamp_name(stamp))
            mac.write_text(reports + "/" + name, ips_report(mac, rng, process, bundle_id, version, stamp), mtime=stamp)
    stamp = age(mac, rng, 1, 60)
    mac.write_text(reports + "/Editor_%s_mac.ips" % _stamp_name(stamp),
                   ips_report(mac, rng, "Editor", "io.example.editor", "2.1", stamp), mtime=stamp)
    mac.mkdir(reports + "/Retired", mtime=mac.days_ago(200))


def _library_logs(mac, rng):
    reports = "/Library/Logs/DiagnosticReports"
    for kind, count in (("diag", 3), ("ips", 3), ("spin", 1), ("hang", 1)):
        for _ in range(count):
            stamp = age(mac, rng, 0.3, 120)
            process = rng.choice(["WindowServer", "kernel", "mds_stores", "backupd", "softwareupdated"])
            body = ips_report(mac, rng, process, "com.apple." + process, "1.0", stamp)
            mac.write_text("%s/%s_%s.%s" % (reports, process, _stamp_name(stamp), kind), body, mtime=stamp)
    microsoft = "/Library/Logs/Microsoft/autoupdate"
    mac.write_text(microsoft + "/autoupdate.log", syslog_text(mac, rng, ["Microsoft AutoUpdate"], 1500, 0.5, 20),
                   mtime=mac.days_ago(0.5))
    for n in (1, 2):
        text = syslog_text(mac, rng, ["Microsoft AutoUpdate"], 1500, 20 * n, 20 * n + 20).encode()
        mac.write_bytes(microsoft + "/autoupdate.log.%d.gz" % n, gzip_bytes(text, mac.days_ago(20 * n)),
                        mtime=mac.days_ago(20 * n))
    mac.write_text("/Library/Logs/CrashReporter/MobileDevice/iPhone di Anna/ResetCounter-2024-11-02.ips",
                   "{}\n", mtime=mac.days_ago(190))


def _var_log(mac, rng):
    log = "/private/var/log"
    daemons = ["kernel", "configd", "powerd", "mDNSResponder", "syslogd", "bluetoothd", "loginwindow"]
    mac.write_text(log + "/system.log", syslog_text(mac, rng, daemons, 6000, 0.05, 1), mtime=mac.days_ago(0.05))
    for n in range(5):
        text = syslog_text(mac, rng, daemons, 4000, n + 1, n + 2).encode()
        mac.write_bytes(log + "/system.log.%d.gz" % n, gzip_bytes(text, mac.days_ago(n + 1)), mtime=mac.days_ago(n + 1))
    mac.write_text(log + "/install.log", syslog_text(mac, rng, ["installd", "softwareupdated"], 5000, 0.5, 90),
                   mtime=mac.days_ago(0.5))
    mac.write_text(log + "/wifi.log", syslog_text(mac, rng, ["airportd"], 3000, 0.05, 2), mtime=mac.days_ago(0.05))
    # Rotated Wi-Fi logs in the three forms the system leaves behind.
    for n in range(6):
        text = syslog_text(mac, rng, ["airportd"], 2500, 2 * n + 2, 2 * n + 4).encode()
        when = mac.days_ago(2 * n + 2)
        if n % 3 == 0:
            mac.write_bytes(log + "/wifi.log.%d.bz2" % n, bz2.compress(text, 9), mtime=when)
        elif n % 3 == 1:
            mac.write_bytes(log + "/wifi.log.%d.gz" % n, gzip_bytes(text, when), mtime=when)
        else:
            mac.write_bytes(log + "/wifi.log.%d" % n, text, mtime=when)
    mac.write_text(log + "/fsck_apfs.log", "/dev/rdisk3s1: fsck_apfs started\n" * 200, mtime=mac.days_ago(6))
    mac.write_text(log + "/fsck_hfs.log", "/dev/rdisk4s1: ** Checking volume\n" * 50, mtime=mac.days_ago(150))

    # asl stores: dated files; StoreData is the store's own index.
    for folder, suffixes in (("asl", ("G80", "U0.G80", "U501.G80")), ("DiagnosticMessages", ("",))):
        for days in (0, 1, 2, 5, 9):
            when = mac.days_ago(days)
            day = time.strftime("%Y.%m.%d", time.localtime(when))
            for suffix in suffixes:
                name = "%s.%s.asl" % (day, suffix) if suffix else day + ".asl"
                mac.write_random("%s/%s/%s" % (log, folder, name), mac.size(rng.randint(20 * KIB, 200 * KIB)), mtime=when)
        mac.write_random("%s/%s/StoreData" % (log, folder), 1 * KIB, mtime=mac.days_ago(0.1))

    cups = log + "/cups"
    for name in ("access_log", "error_log", "page_log"):
        mac.write_text(cups + "/" + name, syslog_text(mac, rng, ["cupsd"], 300, 0.5, 7), mtime=mac.days_ago(0.5))
    mac.write_bytes(cups + "/error_log.1.gz", gzip_bytes(b"E [01/Mar/2025] Unable to open printer\n" * 400, mac.days_ago(30)),
                    mtime=mac.days_ago(30))
    mac.write_text(cups + "/access_log.1", "localhost - - [01/Mar/2025] \"POST / HTTP/1.1\" 200\n" * 200,
                   mtime=mac.days_ago(30))
    mac.write_text(cups + "/error_log.old", "old\n" * 100, mtime=mac.days_ago(120))
    mac.write_text(log + "/com.apple.xpc.launchd/launchd.log", syslog_text(mac, rng, ["launchd"], 2000, 0.1, 3),
                   mtime=mac.days_ago(0.1))
    mac.mkdir(log + "/DiagnosticReports")
    mac.write_text(log + "/DiagnosticReports/shutdown_stall_%s.shutdownStall" % _stamp_name(mac.days_ago(33)),
                   "{}\n", mtime=mac.days_ago(33))


def build(mac):
    rng = mac.rng("logs")
    _user_logs(mac, rng)
    _library_logs(mac, rng)
    _var_log(mac, rng)
    # Where the privileged helper keeps the staging folders of its cache and log cleaning.
    mac.mkdir("/private/var/db")
