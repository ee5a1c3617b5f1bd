"""The user's own files: Documents, Desktop (screenshots), Pictures, Music and Movies, where a
film is large enough for the large-files search (50 MiB and more)."""

import time

from ..builder import KIB, MIB
from ..content import age, png_image, zip_archive


def _pdf(rng, pages):
    body = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    for page in range(1, pages + 1):
        body += b"%d 0 obj\n<< /Type /Page /Contents (%s) >>\nendobj\n" % (page, rng.randbytes(600).hex().encode())
    return body + b"trailer\n<< /Root 1 0 R >>\n%%EOF\n"


def _documents(mac, rng):
    docs = "~/Documents"
    for name, pages, days in (("Fattura_2025_03.pdf", 3, 70), ("Contratto affitto.pdf", 12, 300),
                              ("Biglietto treno Milano-Roma.pdf", 2, 20), ("Manuale lavatrice.pdf", 40, 500)):
        mac.write_bytes(docs + "/" + name, _pdf(rng, pages), mtime=mac.days_ago(days), atime=mac.days_ago(days / 2))
    mac.write_bytes(docs + "/Relazione trimestrale.docx", zip_archive(mac, rng, {
        "[Content_Types].xml": b"<?xml version=\"1.0\"?><Types/>",
        "word/document.xml": rng.randbytes(180 * KIB).hex().encode(),
    }), mtime=mac.days_ago(33), atime=mac.days_ago(10))
    mac.write_text(docs + "/Note/lista della spesa.txt", "latte\npane\ncaff\u00e8\n", mtime=mac.days_ago(2))
    mac.write_text(docs + "/Progetti/Corvo/README.md", "# Corvo\n", mtime=mac.days_ago(80))
    mac.write_random(docs + "/Archivio/Backup foto 2022.zip", mac.size(2 * MIB), mtime=mac.days_ago(700),
                     atime=mac.days_ago(400), header=b"PK\x03\x04")


def _desktop(mac, rng):
    for i in range(4):
        stamp = age(mac, rng, 1, 100)
        name = time.strftime("Istantanea %Y-%m-%d alle %H.%M.%S.png", time.gmtime(stamp))
        image = png_image(320, 200, rng)
        mac.write_bytes("~/Desktop/" + name, image, mtime=stamp)
    mac.write_random("~/Desktop/.DS_Store", 10 * KIB, mtime=mac.days_ago(1))


def _pictures(mac, rng):
    for i in range(6):
        stamp = age(mac, rng, 5, 400)
        image = png_image(480, 360, rng)
        mac.write_bytes("~/Pictures/Vacanze/IMG_%04d.png" % (2000 + i), image, mtime=stamp)
    mac.mkdir("~/Pictures/Photo Booth Library/Pictures")


def _movies(mac, rng):
    # ftyp boxes, so the files read as QuickTime and MPEG-4 films.
    quicktime = b"\x00\x00\x00\x14ftypqt  \x00\x00\x02\x00qt  "
    mp4 = b"\x00\x00\x00\x18ftypmp42\x00\x00\x00\x00mp42isom"
    films = [
        ("Vacanze Sardegna 2024.mov", 52 * MIB, quicktime, 260, 200),
        ("Registrazione schermo 2025-01-14 alle 16.02.11.mov", 5 * MIB, quicktime, 120, 118),
        ("Saggio di danza.mp4", 3 * MIB, mp4, 40, 3),
    ]
    for name, size, header, modified, accessed in films:
        mac.write_random("~/Movies/" + name, mac.size(size), mtime=mac.days_ago(modified),
                         atime=mac.days_ago(accessed), header=header)


def _music(mac, rng):
    for i, title in enumerate(("Intro", "Notturno", "Finale")):
        mac.write_random("~/Music/Demo/%02d %s.m4a" % (i + 1, title), mac.size(rng.randint(600 * KIB, 1 * MIB)),
                         mtime=mac.days_ago(300), header=b"\x00\x00\x00\x20ftypM4A ")


def build(mac):
    rng = mac.rng("personal-files")
    _documents(mac, rng)
    _desktop(mac, rng)
    _pictures(mac, rng)
    _movies(mac, rng)
    _music(mac, rng)
