"""The skeleton of the disk: top-level folders, the /private links and the user's home."""

from ..builder import DAY


def build(mac):
    old = mac.days_ago(400)
    for folder in ("/Applications", "/Library", "/System/Library", "/Volumes", "/usr/bin", "/usr/sbin",
                   "/private/var", "/private/tmp", "/private/etc", "/Users/Shared"):
        mac.mkdir(folder, mtime=old)
    mac.mkdir("/private/tmp", mode=0o1777)
    # As on a Mac, /var, /tmp and /etc are links into /private (relative, so that they stay
    # inside the demo on the host).
    for name in ("var", "tmp", "etc"):
        mac.symlink("private/" + name, "/" + name, mtime=old)

    home = "~"
    mac.mkdir(home)
    for folder in ("Desktop", "Documents", "Downloads", "Movies", "Music", "Pictures", "Public"):
        mac.mkdir(home + "/" + folder)
        # Finder's marker for a localised folder name, empty as on a Mac.
        mac.write_bytes(home + "/" + folder + "/.localized", b"", mtime=old)
    mac.mkdir(home + "/Library", mode=0o700)
    for folder in ("Caches", "Logs", "Containers", "Application Support", "Preferences"):
        mac.mkdir(home + "/Library/" + folder)
    mac.mkdir(home + "/.Trash", mode=0o700)
    mac.write_text(home + "/.zshrc", "export PATH=\"/opt/homebrew/bin:$PATH\"\n", mtime=old + 30 * DAY)
