"""What the files screen's large-file filters need beyond the personal files: a large file of
every kind the type filter tells apart (the films, documents and archives of `personal_files`,
and here a picture and a virtual-machine disk of no known kind), last-access dates in every
bucket of the last-access filter (a file "accessed" in the future, as a camera with a wrong
clock leaves it, reads as unknown), and a large file the standard review leaves out (a database
dump), shown only in the "all detected files" scope. All sparse, so they cost no disk space;
listed in the marker's "sparseFiles"."""

from ..builder import MIB
from .personal_files import GIB, _MP4, _sparse

_TIFF = b"II*\x00\x08\x00\x00\x00"


def build(mac):
    # (path, logical size, first bytes, days since modified, days since last access)
    files = [
        ("~/Pictures/Panorama Dolomiti.tiff", 140 * MIB, _TIFF, 120, 100),
        ("~/Documents/Macchine virtuali/Ubuntu Server.qcow2", int(1.6 * GIB), b"QFI\xfb", 40, 15),
        # A future access date: the camera's clock was years ahead.
        ("~/Movies/Drone/Volo sul lago.mp4", 260 * MIB, _MP4, 12, -5 * 365),
        ("~/Documents/Progetti/Corvo/dump-database.sql", 90 * MIB, b"-- dump\n", 70, 65),
    ]
    for path, size, head, modified, accessed in files:
        _sparse(mac, path, size, head, mtime=mac.days_ago(modified), atime=mac.days_ago(accessed))
