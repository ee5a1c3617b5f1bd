"""The user's Trash (~/.Trash): a few files and a folder moved there over the past weeks."""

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
