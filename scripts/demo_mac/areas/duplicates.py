"""Identical files for the duplicate finder (files of 100 KiB and more; sizes are not scaled,
so a small demo has them too).

- A quote saved three times (Documents, Downloads, Desktop) and a presentation twice
  (Documents, Downloads): copies across the usual places.
- Recent pictures on the Desktop that are copies of photos in Pictures (the similar-image
  series writes the photos; their copies are written here, after it).
- Two versions of a contract of the same size whose first and last 64 KiB agree: they differ
  only in the middle, so they are not copies.
- An invoice with two names (a hard link in Documents) and a real copy in Downloads: one group
  of two files, the two names counted as one.
- A project brief with a copy inside a project's `.git` folder and one in Downloads: the one in
  the hidden folder is never listed.
"""

import os

from ..builder import KIB


def _copies(mac, rng, paths, size, days, header=b""):
    """The same bytes at every path, the copies a little newer than the first."""
    data = header + rng.randbytes(size - len(header))
    written = []
    for i, path in enumerate(paths):
        written.append(mac.write_bytes(path, data, mtime=mac.days_ago(max(0.5, days - 3 * i))))
    return written


def _contract_versions(mac, rng):
    head = b"PK\x03\x04" + rng.randbytes(64 * KIB)
    tail = rng.randbytes(64 * KIB)
    for version, days in ((1, 40), (2, 12)):
        middle = mac.rng("duplicates", "contract", version).randbytes(180 * KIB)
        mac.write_bytes("~/Documents/Contratti/Contratto locazione v%d.docx" % version, head + middle + tail,
                        mtime=mac.days_ago(days))


def _invoice_with_two_names(mac, rng):
    first, copy = _copies(mac, rng, ["~/Documents/Fatture/Fattura 2024-118.pdf",
                                     "~/Downloads/Fattura 2024-118.pdf"], 260 * KIB, 50, header=b"%PDF-1.6\n")
    second = mac.host("~/Documents/Archivio fatture/Fattura 2024-118.pdf")
    os.makedirs(os.path.dirname(second), exist_ok=True)
    os.link(first, second)


def _copy_in_git(mac, rng):
    _copies(mac, rng, ["~/Documents/Progetti/Corvo/specifiche.pdf",
                       "~/Documents/Progetti/Corvo/.git/lfs/objects/3f/a1/3fa1c0de9b7e",
                       "~/Downloads/specifiche.pdf"], 340 * KIB, 70, header=b"%PDF-1.7\n")


def desktop_copies(mac, photos):
    """Copies of photos (Mac path -> bytes) on the Desktop, made in the last days."""
    for i, (path, data) in enumerate(sorted(photos.items())):
        mac.write_bytes("~/Desktop/" + os.path.basename(path), data, mtime=mac.days_ago(0.5 + i))


def build(mac):
    rng = mac.rng("duplicates")
    _copies(mac, rng, ["~/Documents/Casa/Preventivo ristrutturazione.pdf",
                       "~/Downloads/Preventivo ristrutturazione.pdf",
                       "~/Desktop/Preventivo ristrutturazione (1).pdf"], 420 * KIB, 25, header=b"%PDF-1.7\n")
    _copies(mac, rng, ["~/Documents/Lavoro/Presentazione Q3.pptx",
                       "~/Downloads/Presentazione Q3.pptx"], 1200 * KIB, 18, header=b"PK\x03\x04")
    _contract_versions(mac, rng)
    _invoice_with_two_names(mac, rng)
    _copy_in_git(mac, rng)
