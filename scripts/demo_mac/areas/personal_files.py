"""The user's own files: Documents, Desktop (screenshots), Pictures, Music and Movies, where a
film is large enough for the large-files search (50 MiB and more).

For the large-files search, sparse files of 50 MiB and more (sparse at every --scale: `find
-size` and the status read the logical size) in Movies, Documents, Desktop and Downloads, and
as many where the search must not look: below ~/Library, in node_modules, in a hidden folder,
inside an application bundle, in Movies/TV and inside a photo library. For the old-downloads
scan, installers and archives in mixed letter case untouched for more than six months, one
fresh installer and an old file in a subfolder (neither is listed). Sparse files are listed in
the marker's "sparseFiles"."""

import os
import time

from ..builder import KIB, MIB
from ..content import age, dmg_trailer, png_image, xar_header, zip_archive

GIB = 1024 * MIB
_QUICKTIME = b"\x00\x00\x00\x14ftypqt  \x00\x00\x02\x00qt  "
_MP4 = b"\x00\x00\x00\x18ftypmp42\x00\x00\x00\x00mp42isom"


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


def _sparse(mac, mac_path, size, head=b"", mtime=None, atime=None):
    """`size` logical bytes of which only `head` is written (no --scale: a hole costs nothing)."""
    path = mac.host(mac_path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if os.path.lexists(path):
        raise FileExistsError("written twice: " + mac_path)
    with open(path, "wb") as out:
        out.write(head)
    os.truncate(path, size)
    mtime = mac.days_ago(1) if mtime is None else mtime
    os.utime(path, (mtime if atime is None else atime, mtime))
    mac.files_written += 1
    mac.bytes_written += len(head)
    listed = "/" + os.path.relpath(path, mac.root)
    mac.sparse_files = sorted(set(getattr(mac, "sparse_files", [])) | {listed})
    return path


def _large_files(mac, rng):
    # Where the user keeps them: listed, largest first.
    shown = [
        ("~/Movies/Matrimonio Giulia e Marco.mp4", int(1.4 * GIB), _MP4, 400, 380),
        ("~/Movies/Esportazioni/Cortometraggio 4K.mov", int(3.2 * GIB), _QUICKTIME, 90, 45),
        ("~/Documents/Progetti/Corvo/dataset-addestramento.csv", 180 * MIB, b"id,testo,etichetta\n", 60, 8),
        ("~/Documents/Archivio/Backup iPhone 2021.zip", 900 * MIB, b"PK\x03\x04", 500, 420),
        ("~/Desktop/Registrazione riunione 2025-02-03.mov", 310 * MIB, _QUICKTIME, 20, 3),
        ("~/Downloads/ubuntu-24.04.2-desktop-arm64.iso", int(2.9 * GIB), b"\x00" * 32768 + b"\x01CD001", 250, 249),
        ("~/Downloads/Vecchi progetti.ZIP", 75 * MIB, b"PK\x03\x04", 300, 300),
    ]
    # Where the search does not look: never listed.
    hidden = [
        ("~/Library/Application Support/Steam/steamapps/common/Valle/data.pak", 800 * MIB, b"PAK1"),
        ("~/Projects/sito-web/node_modules/electron/dist/Electron.zip", 95 * MIB, b"PK\x03\x04"),
        ("~/.ollama/models/blobs/sha256-6a0746a1ec1aef3e7ec53868f220ff6e389f6f8ef87a01d77c96807de94ca2aa",
         2 * GIB, b"GGUF"),
        ("~/Documents/Strumenti/Editor Portatile.app/Contents/Resources/payload.bin", 70 * MIB, b"\xcf\xfa\xed\xfe"),
        ("~/Movies/TV/Media.localized/Movies/Il viaggio.m4v", int(1.2 * GIB), _MP4),
        ("~/Pictures/Archivio.photoslibrary/originals/A/clip.mov", 300 * MIB, _QUICKTIME),
    ]
    for path, size, head, modified, accessed in shown:
        _sparse(mac, path, size, head, mtime=mac.days_ago(modified), atime=mac.days_ago(accessed))
    for path, size, head in hidden:
        days = rng.randint(30, 300)
        _sparse(mac, path, size, head, mtime=mac.days_ago(days))
    mac.write_text("~/Projects/sito-web/package.json", '{"name": "sito-web", "devDependencies": {"electron": "^31"}}\n',
                   mtime=mac.days_ago(40))


def _old_downloads(mac, rng):
    # Installers and archives in mixed letter case, untouched for more than six months.
    mac.write_random("~/Downloads/Setup-Stampante-HP.PKG", mac.size(400 * KIB), mtime=mac.days_ago(260),
                     header=xar_header())
    size = mac.size(600 * KIB)
    mac.write_random("~/Downloads/Driver Scanner Canon.DMG", size, mtime=mac.days_ago(230), trailer=dmg_trailer(rng, size))
    mac.write_random("~/Downloads/Foto vacanze 2023.Zip", mac.size(800 * KIB), mtime=mac.days_ago(320), header=b"PK\x03\x04")
    mac.write_random("~/Downloads/backup-sito.tar.GZ", mac.size(300 * KIB), mtime=mac.days_ago(400), header=b"\x1f\x8b")
    mac.write_random("~/Downloads/preventivo-cucina.pdf", 120 * KIB, mtime=mac.days_ago(210), header=b"%PDF-1.7\n")
    # Neither listed: a fresh installer, and an old file in a subfolder.
    mac.write_random("~/Downloads/VLC-3.0.21-arm64.dmg", mac.size(500 * KIB), mtime=mac.days_ago(30))
    mac.write_random("~/Downloads/Vecchi/contratto-2019.pdf", 50 * KIB, mtime=mac.days_ago(900), header=b"%PDF-1.4\n")


def build(mac):
    rng = mac.rng("personal-files")
    _documents(mac, rng)
    _desktop(mac, rng)
    _pictures(mac, rng)
    _movies(mac, rng)
    _music(mac, rng)
    _large_files(mac, rng)
    _old_downloads(mac, rng)
