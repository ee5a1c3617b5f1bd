"""The Downloads folder: installers (.dmg, .pkg, .zip) of realistic size, some fresh and some
untouched for more than six months, and ordinary downloaded files."""

from ..builder import KIB, MIB
from ..content import dmg_trailer, png_image, xar_header, zip_archive


def _dmg(mac, rng, name, size, days, accessed=None):
    mac.write_random("~/Downloads/" + name, mac.size(size), mtime=mac.days_ago(days),
                     atime=mac.days_ago(accessed if accessed is not None else days), trailer=dmg_trailer(rng, mac.size(size)))


def build(mac):
    rng = mac.rng("downloads")
    _dmg(mac, rng, "googlechrome.dmg", 3 * MIB, 12)
    # Old and large: an unused installer and a large file at once.
    _dmg(mac, rng, "Docker.dmg", 51 * MIB, 240, 239)
    _dmg(mac, rng, "Firefox 128.0.dmg", 3 * MIB, 200)
    mac.write_random("~/Downloads/zoomusInstallerFull.pkg", mac.size(2 * MIB), mtime=mac.days_ago(300),
                     header=xar_header())
    mac.write_random("~/Downloads/Install Spotify.pkg", mac.size(1 * MIB), mtime=mac.days_ago(8), header=xar_header())
    # A real archive holding an application bundle.
    app = "Visual Studio Code.app/Contents/"
    archive = zip_archive(mac, rng, {
        app + "Info.plist": b"<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                            b"<string>com.microsoft.VSCode</string></dict></plist>",
        app + "MacOS/Electron": rng.randbytes(mac.size(2 * MIB)),
        app + "Resources/app/package.json": b"{\"name\": \"code-oss-dev\"}",
    })
    mac.write_bytes("~/Downloads/VSCode-darwin-universal.zip", archive, mtime=mac.days_ago(190), atime=mac.days_ago(189))
    mac.write_random("~/Downloads/Estratto conto marzo.pdf", 180 * KIB, mtime=mac.days_ago(25), header=b"%PDF-1.6\n")
    mac.write_random("~/Downloads/orario-lezioni.xlsx", 60 * KIB, mtime=mac.days_ago(400), header=b"PK\x03\x04")
    mac.write_bytes("~/Downloads/logo.png", png_image(256, 256, rng), mtime=mac.days_ago(60))
    mac.write_random("~/Downloads/.DS_Store", 8 * KIB, mtime=mac.days_ago(2))
