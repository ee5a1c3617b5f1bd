"""The recent-items lists as the Mac keeps them: keyed archives of bookmarks under
~/Library/Application Support/com.apple.sharedfilelist (written by Tests/Support/
shared_file_list.py, so their UIDs are real): applications that are installed, documents that
exist (and one that was deleted, and one whose alias names nothing), and servers."""

import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "Tests" / "Support"))
import shared_file_list  # noqa: E402

_FOLDER = "~/Library/Application Support/com.apple.sharedfilelist/"


def _documents(mac, count):
    """The first documents of ~/Documents, in name order (Mac paths)."""
    found = []
    top = mac.host("~/Documents")
    for parent, names, files in os.walk(top):
        names.sort()
        for name in sorted(files):
            if not name.startswith("."):
                found.append(os.path.join(parent, name))
    found.sort()
    return [mac.home + "/Documents/" + os.path.relpath(path, top) for path in found[:count]]


def build(mac):
    applications = [
        {"path": "/Applications/Lumen Editor.app", "name": "Lumen Editor"},
        {"path": "/Applications/Pixel Forge.app", "name": "Pixel Forge"},
        {"path": "/Applications/Harbor Mail.app", "name": "Harbor Mail"},
    ]
    documents = [{"path": path, "name": os.path.basename(path)} for path in _documents(mac, 5)]
    documents.append({"path": mac.home + "/Documents/Bozza eliminata.pages", "name": "Bozza eliminata.pages"})
    documents.append({"path": mac.home + "/Desktop/Senza nome.rtf"})
    servers = [
        {"url": "smb://nas-ufficio.local/Progetti", "name": "nas-ufficio.local"},
        {"url": "afp://archivio.local/Foto", "name": "archivio.local"},
    ]
    for name, items in (("RecentApplications", applications), ("RecentDocuments", documents),
                        ("RecentServers", servers)):
        mac.write_bytes(_FOLDER + "com.apple.LSSharedFileList.%s.sfl2" % name, shared_file_list.sfl2(items),
                        mtime=mac.days_ago(0.5))
