"""What the space map shows beyond sizes: a file with two names in Documents (counted once),
/Users/Shared and another user's home, a folder of the user's that has lost its owner-write
permission, an external volume under /Volumes with content of its own, and a folder of film
edits beside the films in Movies."""

import os

from ..builder import KIB, MIB
from ..content import scatter

OTHER_USERS = ("giulia", "marco")


def _hard_link_pair(mac, rng):
    # One presentation filed in two places: a hard link, so the space map counts it once.
    first = mac.write_random("~/Documents/Presentazioni/Lancio Corvane.pdf", mac.size(1 * MIB),
                             mtime=mac.days_ago(45), header=b"%PDF-1.7\n")
    second = mac.host("~/Documents/Progetti/Corvo/Lancio Corvane.pdf")
    os.makedirs(os.path.dirname(second), exist_ok=True)
    os.link(first, second)
    scatter(mac, "~/Documents/Presentazioni", rng, 3, 60 * KIB, 400 * KIB, lambda r, i: "Bozza %d.pdf" % (i + 1), 30, 90)


def _shared_and_other_home(mac, rng):
    scatter(mac, "/Users/Shared/Musica di famiglia", rng, 3, 200 * KIB, 600 * KIB,
            lambda r, i: "Traccia %02d.m4a" % (i + 1), 60, 400)
    mac.write_random("/Users/Shared/Installer condiviso.pkg", mac.size(512 * KIB), mtime=mac.days_ago(120), header=b"xar!")
    other = next(name for name in OTHER_USERS if name != mac.user)
    home = "/Users/" + other
    for folder in ("Desktop", "Documents", "Downloads", "Library"):
        mac.mkdir(home + "/" + folder)
    scatter(mac, home + "/Documents/Tesi", rng, 3, 100 * KIB, 300 * KIB, lambda r, i: "Capitolo %d.docx" % (i + 1), 10, 200)
    mac.write_random(home + "/Downloads/Lezioni registrate.mp4", mac.size(3 * MIB // 2), mtime=mac.days_ago(25),
                     header=b"\x00\x00\x00\x18ftypmp42")


def _folder_without_owner_write(mac, rng):
    folder = "~/Documents/Dichiarazioni 2019 (sola lettura)"
    scatter(mac, folder, rng, 3, 100 * KIB, 500 * KIB, lambda r, i: "Modello %d.pdf" % (730 + i), 1500, 1900)
    # The user may still open it, but nothing inside may be moved out of it.
    os.chmod(mac.host(folder), 0o555)


def _external_volume(mac, rng):
    volume = "/Volumes/Archivio Foto"
    scatter(mac, volume + "/DCIM/100CANON", rng, 6, 150 * KIB, 500 * KIB, lambda r, i: "IMG_%04d.JPG" % (4100 + i), 200, 900)
    scatter(mac, volume + "/Video", rng, 1, 1 * MIB, 2 * MIB, lambda r, i: "MVI_%04d.MOV" % (4200 + i), 200, 900)
    mac.write_text(volume + "/LEGGIMI.txt", "Archivio delle foto di famiglia, copia di sicurezza.\n",
                   mtime=mac.days_ago(300))


def _film_edits(mac, rng):
    # A folder among the films, so a folder and a film can be chosen together.
    scatter(mac, "~/Movies/Montaggi", rng, 3, 300 * KIB, 1 * MIB, lambda r, i: "Bozza %d.mov" % (i + 1), 5, 60)


def build(mac):
    rng = mac.rng("space_map")
    _hard_link_pair(mac, rng)
    _shared_and_other_home(mac, rng)
    _folder_without_owner_write(mac, rng)
    _external_volume(mac, rng)
    _film_edits(mac, rng)
