"""iCloud Drive: ~/Library/Mobile Documents/com~apple~CloudDocs (and Keynote's folder beside it)
with files in every iCloud state.

Corvane's iCloud stand-in reads each item's state from the extended attribute
`user.corvane.icloud` (a small JSON object: "status" current / downloaded / notDownloaded,
"uploaded", "uploading", "downloading", "conflicts", "dataless"). Here: current and uploaded
files whose local copies can be freed (one a mostly sparse disk image over 50 MiB), a copy that
is downloaded but not current, one still uploading, one in conflict, one shared with
~/Documents/shared-with-icloud.bin through a hard link (never freed), online-only files (sparse,
with no local data, marked dataless), a Pages package, folders of documents, hidden files,
.DS_Store files and a symbolic link; in Keynote's folder a presentation and a dataless folder. The online-only files and the disk image are
sparse on purpose and listed in the marker's "sparseFiles". Where the file system keeps no user
extended attributes the files are still laid out, without their states, and a warning says so."""

import errno
import json
import os
import sys

from ..builder import KIB, MIB
from ..content import png_image, zip_archive

DRIVE = "~/Library/Mobile Documents/com~apple~CloudDocs"
KEYNOTE = "~/Library/Mobile Documents/com~apple~Keynote"
ATTRIBUTE = "user.corvane.icloud"

_EVICTABLE = {"status": "current", "uploaded": True, "uploading": False, "downloading": False, "conflicts": False}
_ONLINE_ONLY = {"status": "notDownloaded", "uploaded": True, "uploading": False, "downloading": False,
                "conflicts": False, "dataless": True}


class _States:
    """Writes the iCloud states; gives up with one warning when the file system refuses them."""

    def __init__(self, mac):
        self.mac = mac
        self.supported = hasattr(os, "setxattr")
        self.warned = False

    def set(self, mac_path, state):
        if not self.supported:
            self._warn("this Python has no os.setxattr")
            return
        value = json.dumps(state, separators=(",", ":"), sort_keys=True).encode("utf-8")
        try:
            os.setxattr(self.mac.host(mac_path), ATTRIBUTE, value, follow_symlinks=False)
        except OSError as error:
            if error.errno not in (errno.ENOTSUP, errno.EOPNOTSUPP, errno.EPERM):
                raise
            self.supported = False
            self._warn(os.strerror(error.errno))

    def _warn(self, reason):
        if not self.warned:
            self.warned = True
            print("make-demo-mac: warning: iCloud Drive files carry no iCloud state (user extended attributes "
                  "unavailable: %s)" % reason, file=sys.stderr)


def _pdf(rng, pages):
    body = b"%PDF-1.7\n"
    for page in range(1, pages + 1):
        body += b"%d 0 obj\n<< /Type /Page /Contents (%s) >>\nendobj\n" % (page, rng.randbytes(700).hex().encode())
    return body + b"%%EOF\n"


def _sparse(mac, mac_path, logical, head, mtime):
    """A file of `logical` bytes of which only `head` is written; the rest is a hole."""
    path = mac.write_bytes(mac_path, head, mtime=mtime)
    os.truncate(path, logical)
    os.utime(path, (mtime, mtime))
    mac.sparse_files = sorted(set(getattr(mac, "sparse_files", [])) | {"/" + os.path.relpath(path, mac.root)})
    return path


def build(mac):
    rng = mac.rng("icloud")
    states = _States(mac)
    drive = DRIVE
    mac.mkdir("~/Library/Mobile Documents", mode=0o700)

    # Local copies that are safely in iCloud: these can be freed.
    mac.write_bytes(drive + "/Contratto affitto firmato.pdf", _pdf(rng, mac.size(600)), mtime=mac.days_ago(45))
    states.set(drive + "/Contratto affitto firmato.pdf", _EVICTABLE)
    mac.write_random(drive + "/Foto vacanze 2023.zip", mac.size(3 * MIB), mtime=mac.days_ago(190),
                     header=b"PK\x03\x04")
    states.set(drive + "/Foto vacanze 2023.zip", _EVICTABLE)
    # A disk image over 50 MiB (the large-file threshold) of which a few MiB are written.
    stamp = mac.days_ago(120)
    _sparse(mac, drive + "/Backup iPhone.dmg", 60 * MIB, b"koly" + rng.randbytes(mac.size(int(1.5 * MIB))), stamp)
    states.set(drive + "/Backup iPhone.dmg", _EVICTABLE)

    # Safely in iCloud, but with a second name in Documents (a hard link): freeing its local copy
    # would empty ~/Documents/shared-with-icloud.bin too, so it stays, listed with the reason.
    shared = mac.write_random(drive + "/Progetto condiviso.bin", mac.size(64 * KIB), mtime=mac.days_ago(30))
    states.set(drive + "/Progetto condiviso.bin", _EVICTABLE)
    other_name = mac.host("~/Documents/shared-with-icloud.bin")
    os.makedirs(os.path.dirname(other_name), exist_ok=True)
    os.link(shared, other_name)

    # Local copies that must stay: not the latest version, still uploading, in conflict.
    mac.write_text(drive + "/Note riunione.txt", "Riunione di condominio\n- caldaia\n- ascensore\n" * 120,
                   mtime=mac.days_ago(9))
    states.set(drive + "/Note riunione.txt", {"status": "downloaded", "uploaded": True, "uploading": False,
                                              "downloading": False, "conflicts": False})
    mac.write_random(drive + "/Bozza tesi.docx", mac.size(600 * KIB), mtime=mac.days_ago(0, hours=1),
                     header=b"PK\x03\x04")
    states.set(drive + "/Bozza tesi.docx", {"status": "current", "uploaded": False, "uploading": True,
                                            "downloading": False, "conflicts": False})
    mac.write_random(drive + "/Budget famiglia.xlsx", mac.size(150 * KIB), mtime=mac.days_ago(3),
                     header=b"PK\x03\x04")
    states.set(drive + "/Budget famiglia.xlsx", {"status": "current", "uploaded": True, "uploading": False,
                                                 "downloading": False, "conflicts": True})

    # Only in iCloud: no local data at all.
    for name, logical, days in (("Archivio 2019.zip", 150 * MIB, 900), ("Concerto Milano.mp4", 80 * MIB, 400)):
        _sparse(mac, drive + "/" + name, logical, b"", mac.days_ago(days))
        states.set(drive + "/" + name, _ONLINE_ONLY)

    # A Pages document is a package: one item, measured whole.
    pages = drive + "/Relazione trimestrale.pages"
    mac.write_bytes(pages + "/Index.zip", zip_archive(mac, rng, {"Index/Document.iwa": rng.randbytes(mac.size(200 * KIB))}),
                    mtime=mac.days_ago(20))
    mac.write_random(pages + "/Data/grafico-vendite.png", mac.size(300 * KIB), mtime=mac.days_ago(20))
    mac.write_bytes(pages + "/preview.jpg", b"\xff\xd8\xff\xe0" + rng.randbytes(mac.size(60 * KIB)), mtime=mac.days_ago(20))

    # Folders synced from the Mac: documents, the desktop.
    for name, pages_count, days in (("Fattura luce marzo.pdf", 3, 60), ("Fattura gas aprile.pdf", 3, 30),
                                    ("Ricevuta IMU.pdf", 2, 150), ("Polizza auto.pdf", 9, 280)):
        path = drive + "/Documenti/Casa/" + name
        mac.write_bytes(path, _pdf(rng, pages_count * 20), mtime=mac.days_ago(days))
        states.set(path, _EVICTABLE)
    mac.write_random(drive + "/Documenti/.DS_Store", 6 * KIB, mtime=mac.days_ago(2))
    mac.write_bytes(drive + "/Desktop/Istantanea schermo.png", png_image(640, 400, rng), mtime=mac.days_ago(6))
    states.set(drive + "/Desktop/Istantanea schermo.png", _EVICTABLE)

    # Keynote's own iCloud folder (shown inside iCloud Drive on a Mac): a presentation and a
    # folder whose contents are only in iCloud. A dataless folder leaves any scan that reaches it
    # incomplete, and an incomplete scan frees nothing, so it lives beside iCloud Drive's own
    # folder: scanning that one stays complete.
    keynote = KEYNOTE + "/Documents"
    mac.write_bytes(keynote + "/Lancio prodotto.key/Index.zip",
                    zip_archive(mac, rng, {"Index/Slide.iwa": rng.randbytes(mac.size(120 * KIB))}), mtime=mac.days_ago(75))
    mac.mkdir(keynote + "/Presentazioni 2019", mtime=mac.days_ago(1000))
    states.set(keynote + "/Presentazioni 2019", {"status": "notDownloaded", "dataless": True})

    # What a listing passes by: hidden files, Finder's .DS_Store, a link.
    mac.write_random(drive + "/.DS_Store", 8 * KIB, mtime=mac.days_ago(1))
    mac.write_text(drive + "/.stato-sincronizzazione", "{}\n", mtime=mac.days_ago(1))
    mac.symlink("Documenti/Casa", drive + "/Scorciatoia Casa", mtime=mac.days_ago(100))
