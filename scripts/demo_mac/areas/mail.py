"""Local copies of Mail attachments: the sandboxed Mail's Mail Downloads folder (one folder per
message) and the older ~/Library/Mail Downloads."""

from ..builder import KIB
from ..content import age, uuid_text

_ATTACHMENTS = [
    ("Fattura-2024-118.pdf", b"%PDF-1.7\n", 180 * KIB),
    ("Preventivo cucina.pdf", b"%PDF-1.4\n", 420 * KIB),
    ("IMG_4021.HEIC", b"\x00\x00\x00\x18ftypheic", 900 * KIB),
    ("Verbale riunione.docx", b"PK\x03\x04", 120 * KIB),
    ("Biglietti.pkpass", b"PK\x03\x04", 60 * KIB),
]


def build(mac):
    rng = mac.rng("mail")
    downloads = "~/Library/Containers/com.apple.mail/Data/Library/Mail Downloads"
    for name, header, size in _ATTACHMENTS:
        when = age(mac, rng, 1, 240)
        mac.write_random("%s/%s/%s" % (downloads, uuid_text(rng), name), mac.size(size), mtime=when, header=header)
    mac.write_random("~/Library/Mail Downloads/Programma viaggio.pdf", mac.size(300 * KIB),
                     mtime=mac.days_ago(420), header=b"%PDF-1.3\n")
