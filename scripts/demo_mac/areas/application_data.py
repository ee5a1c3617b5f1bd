"""What the installed applications keep in ~/Library, what removed ones left behind, and the
answers of the update sources the demo's applications name.

- Lumen Editor: support data, saved window state, HTTP storage, WebKit data, cookies, logs, a
  sandbox container and a launch agent under its bundle identifier, and a folder under its name
  (its caches and preferences come from the caches and applications areas).
- Harbor Mail: a vendor folder "Application Support/Harbor" holding "Mail" (and another product's
  "Calendar"); Studio Meter: logs under its name and cookies.
- Orphans: com.example.OldEditor's caches, support folder and saved state beside its
  preferences, and the leftovers of two more removed applications.
- /Library/WebServer/Documents: the recorded feed and store answers that
  scripts/demo_mac/feed_server.py serves on http://127.0.0.1:8730 (Lumen Editor publishes a
  newer version, Harbor Mail none; the store knows a newer Pixel Forge).
"""

import json

from ..builder import KIB
from ..content import hex_name, scatter

WEB_DOCUMENTS = "/Library/WebServer/Documents"


def _lumen_editor(mac, rng):
    library = "~/Library"
    ident = "com.lumenapps.editor"
    scatter(mac, library + "/Application Support/" + ident + "/Workspaces", rng, 4, 40 * KIB, 400 * KIB,
            lambda r, i: "workspace-%s.sqlite" % hex_name(r, 8), 1, 30)
    mac.write_text(library + "/Application Support/" + ident + "/settings.json",
                   json.dumps({"theme": "Nebbia", "fontSize": 14, "autosave": True}, indent=2) + "\n",
                   mtime=mac.days_ago(2))
    scatter(mac, library + "/Application Support/Lumen Editor/Snippets", rng, 3, 2 * KIB, 12 * KIB,
            lambda r, i: "snippet-%d.lumen" % i, 5, 90)
    mac.write_plist(library + "/Saved Application State/" + ident + ".savedState/windows.plist",
                    [{"NSWindowID": 1, "NSTitle": "Capitolo 3.md"}], mtime=mac.days_ago(1))
    mac.write_random(library + "/Saved Application State/" + ident + ".savedState/data.data", mac.size(96 * KIB),
                     mtime=mac.days_ago(1))
    mac.write_random(library + "/HTTPStorages/" + ident + "/httpstorages.sqlite", mac.size(64 * KIB),
                     header=b"SQLite format 3\x00", mtime=mac.days_ago(3))
    scatter(mac, library + "/WebKit/" + ident + "/WebsiteData/LocalStorage", rng, 3, 8 * KIB, 80 * KIB,
            lambda r, i: "https_docs.lumenapps.example_%d.localstorage" % i, 3, 40)
    mac.write_random(library + "/Cookies/" + ident + ".binarycookies", mac.size(6 * KIB), header=b"cook",
                     mtime=mac.days_ago(3))
    for day in range(3):
        mac.write_text(library + "/Logs/%s/lumen-%d.log" % (ident, day),
                       "Lumen Editor 4.2.1: autosave completed\n" * (200 + 50 * day), mtime=mac.days_ago(day + 1))
    container = library + "/Containers/" + ident
    mac.write_plist(container + "/.com.apple.containermanagerd.metadata.plist",
                    {"MCMMetadataIdentifier": ident, "MCMMetadataVersion": 6}, mtime=mac.days_ago(60))
    scatter(mac, container + "/Data/Library/Caches/Previews", rng, 4, 16 * KIB, 160 * KIB,
            lambda r, i: "%s.png" % hex_name(r, 12), 1, 20)
    mac.write_plist(container + "/Data/Library/Preferences/" + ident + ".plist", {"LastSession": "Capitolo 3.md"},
                    mtime=mac.days_ago(1))
    mac.write_plist(library + "/LaunchAgents/" + ident + ".helper.plist", {
        "Label": ident + ".helper",
        "ProgramArguments": ["/Applications/Lumen Editor.app/Contents/Library/LoginItems/Lumen Helper.app/"
                             "Contents/MacOS/Lumen Helper"],
        "RunAtLoad": True,
    }, binary=False, mtime=mac.days_ago(90))


def _other_applications(mac, rng):
    support = "~/Library/Application Support/Harbor"
    scatter(mac, support + "/Mail/Mailboxes", rng, 5, 30 * KIB, 300 * KIB,
            lambda r, i: "%s.mbox" % hex_name(r, 10), 1, 60)
    mac.write_text(support + "/Calendar/calendars.json", '{"calendars": ["Lavoro", "Casa"]}\n', mtime=mac.days_ago(9))
    for day in range(2):
        mac.write_text("~/Library/Logs/Studio Meter/meter-%d.log" % day, "level: -18.2 LUFS\n" * 400,
                       mtime=mac.days_ago(day + 2))
    mac.write_random("~/Library/Cookies/com.studiometer.app.binarycookies", mac.size(3 * KIB), header=b"cook",
                     mtime=mac.days_ago(5))


def _orphans(mac, rng):
    old = "com.example.OldEditor"
    scatter(mac, "~/Library/Caches/" + old, rng, 4, 20 * KIB, 250 * KIB, lambda r, i: "cache-%d.db" % i, 400, 480)
    mac.write_random("~/Library/Application Support/%s/recent.plist" % old, mac.size(4 * KIB), mtime=mac.days_ago(430))
    mac.write_random("~/Library/Saved Application State/%s.savedState/data.data" % old, mac.size(40 * KIB),
                     mtime=mac.days_ago(425))
    note = "io.brightnote.app"
    mac.write_plist("~/Library/Preferences/%s.plist" % note, {"NSWindow Frame main": "120 80 900 700"},
                    mtime=mac.days_ago(200))
    scatter(mac, "~/Library/Caches/" + note, rng, 3, 30 * KIB, 200 * KIB, lambda r, i: "fsCachedData-%d" % i, 190, 210)
    mac.write_random("~/Library/HTTPStorages/%s/httpstorages.sqlite" % note, mac.size(24 * KIB),
                     header=b"SQLite format 3\x00", mtime=mac.days_ago(200))
    mac.write_random("~/Library/WebKit/%s/WebsiteData/IndexedDB/notes.sqlite3" % note, mac.size(120 * KIB),
                     mtime=mac.days_ago(201))
    scatter(mac, "~/Library/Logs/net.sketchpad.Sketchpad", rng, 2, 10 * KIB, 60 * KIB,
            lambda r, i: "sketchpad-%d.log" % i, 300, 330)


def _appcast(title, items):
    body = "".join(
        "    <item>\n"
        "      <title>{title} {short}</title>\n"
        "      <pubDate>{date}</pubDate>\n"
        "      <sparkle:version>{build}</sparkle:version>\n"
        "      <sparkle:shortVersionString>{short}</sparkle:shortVersionString>\n"
        "      <sparkle:minimumSystemVersion>14.0</sparkle:minimumSystemVersion>\n"
        "      <enclosure url=\"{url}\" length=\"{length}\" type=\"application/octet-stream\"\n"
        "                 sparkle:edSignature=\"{signature}\"/>\n"
        "    </item>\n".format(title=title, **item) for item in items)
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">\n'
            "  <channel>\n    <title>{title}</title>\n{body}  </channel>\n</rss>\n").format(title=title, body=body)


def _feeds(mac):
    signature = "Zm9vYmFyYmF6cXV4Y29ydmFuZWRlbW9zaWduYXR1cmU="
    mac.write_text(WEB_DOCUMENTS + "/lumen/appcast.xml", _appcast("Lumen Editor", [
        {"short": "4.3.0", "build": "430", "date": "Tue, 04 Mar 2025 10:00:00 +0000",
         "url": "https://downloads.lumenapps.example/LumenEditor-4.3.0.dmg", "length": 48211456,
         "signature": signature},
        {"short": "4.2.1", "build": "421", "date": "Mon, 13 Jan 2025 09:30:00 +0000",
         "url": "https://downloads.lumenapps.example/LumenEditor-4.2.1.dmg", "length": 47988736,
         "signature": signature},
    ]), mtime=mac.days_ago(10))
    mac.write_text(WEB_DOCUMENTS + "/harbor/appcast.xml", _appcast("Harbor Mail", [
        {"short": "12.0", "build": "1200", "date": "Wed, 20 Nov 2024 08:00:00 +0000",
         "url": "https://harbor.example/download/HarborMail-12.0.zip", "length": 31457280, "signature": signature},
        {"short": "11.4", "build": "1140", "date": "Thu, 05 Sep 2024 08:00:00 +0000",
         "url": "https://harbor.example/download/HarborMail-11.4.zip", "length": 30408704, "signature": signature},
    ]), mtime=mac.days_ago(30))
    # What the store's lookup service answers for Pixel Forge (feed_server.py answers others
    # with an empty result list, as the service does for an unknown identifier).
    mac.write_text(WEB_DOCUMENTS + "/lookup/io.pixelforge.app.json", json.dumps({
        "resultCount": 1,
        "results": [{
            "bundleId": "io.pixelforge.app",
            "trackName": "Pixel Forge",
            "version": "1.0",
            "currentVersionReleaseDate": "2025-02-18T08:00:00Z",
            "trackViewUrl": "https://apps.example/it/app/pixel-forge/id1234567890",
            "releaseNotes": "Livelli, pennelli nuovi e correzioni.",
        }],
    }, indent=2) + "\n", mtime=mac.days_ago(12))


def build(mac):
    rng = mac.rng("application_data")
    _lumen_editor(mac, rng)
    _other_applications(mac, rng)
    _orphans(mac, rng)
    _feeds(mac)
