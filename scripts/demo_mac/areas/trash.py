"""The user's Trash (~/.Trash): a few files and folders moved there over the past weeks, and some
three thousand small ones (exports, screenshots, notes and downloads thrown away one by one), so
the trash tool lists more entries per Trash than it shows at once."""

import time

from ..builder import KIB, MIB
from ..content import dmg_trailer, scatter


def build(mac):
    rng = mac.rng("trash")
    trash = "~/.Trash"
    mac.write_random(trash + "/Installer vecchio.dmg", mac.size(2 * MIB), mtime=mac.days_ago(30),
                     trailer=dmg_trailer(rng, mac.size(2 * MIB)))
    mac.write_random(trash + "/bozza relazione.pdf", 300 * KIB, mtime=mac.days_ago(12), header=b"%PDF-1.7\n")
    scatter(mac, trash + "/Cartella senza titolo", rng, 4, 50 * KIB, 400 * KIB, lambda r, i: "foto-%d.jpg" % i, 20, 25)
    mac.write_random(trash + "/Cartella senza titolo/.DS_Store", 6 * KIB, mtime=mac.days_ago(20))
    # Two items of one name, as Finder names the second.
    mac.write_text(trash + "/appunti.txt", "prima versione\n", mtime=mac.days_ago(40))
    mac.write_text(trash + "/appunti 10.31.22.txt", "seconda versione\n", mtime=mac.days_ago(6))
    mac.write_random(trash + "/.DS_Store", 6 * KIB, mtime=mac.days_ago(6))
    _small_items(mac, trash, mac.rng("trash", "small"))


# Names of the small items: a stem pattern and the extension it goes with.
_SMALL_KINDS = (
    ("Schermata {date} alle {time}", "png", b"\x89PNG\r\n\x1a\n"),
    ("IMG_{n:04d}", "JPG", b"\xff\xd8\xff\xe0"),
    ("nota {n}", "txt", b""),
    ("preventivo-{n}", "pdf", b"%PDF-1.7\n"),
    ("Documento {n}", "docx", b"PK\x03\x04"),
    ("export_{n}", "csv", b""),
    ("archivio {n}", "zip", b"PK\x03\x04"),
    ("registrazione {n}", "m4a", b""),
    ("bozza {n}", "pages", b"PK\x03\x04"),
    ("LEGGIMI-{n}", "", b""),
)


def _small_items(mac, trash, rng, count=3000):
    used = set()
    for i in range(count):
        stem, extension, header = _SMALL_KINDS[i % len(_SMALL_KINDS)]
        stamp = mac.days_ago(rng.uniform(0.5, 60))
        base = stem.format(n=i, date=time.strftime("%Y-%m-%d", time.gmtime(stamp)),
                           time=time.strftime("%H.%M.%S", time.gmtime(stamp)))
        name, copy = base, 1
        while name in used:  # as Finder names a second item of one name
            copy += 1
            name = "%s %d" % (base, copy)
        used.add(name)
        if extension:
            name += "." + extension
        mac.write_random(trash + "/" + name, rng.randint(300, 8 * KIB), mtime=stamp, header=header)
    # A few small folders among them.
    for i in range(12):
        folder = trash + "/Cartella %d" % (i + 2)
        for j in range(3):
            mac.write_random(folder + "/file-%d.txt" % j, rng.randint(200, 2 * KIB), mtime=mac.days_ago(rng.uniform(1, 40)))

