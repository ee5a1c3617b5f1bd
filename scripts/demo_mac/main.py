"""Command line of scripts/make-demo-mac.

The demo is built in a private folder next to DIR and renamed into place only when complete,
so DIR is either absent, an earlier complete demo, or a new complete one; never half-made.
An existing DIR is replaced only with --force (or --update, when it is out of date) and only
when it carries the demo's marker file, so a mistyped path never deletes someone's folder.
"""

import argparse
import hashlib
import json
import os
import pwd
import shutil
import sys
import tempfile
import time

from .areas import AREAS
from .builder import DemoMac

MARKER = ".corvane-demo-mac.json"
FORMAT_VERSION = 1


def generator_digest():
    """SHA-256 over the generator's own source, so a changed generator is noticed."""
    here = os.path.dirname(os.path.abspath(__file__))
    digest = hashlib.sha256()
    for folder, subfolders, files in os.walk(here):
        subfolders[:] = sorted(d for d in subfolders if d != "__pycache__")
        for name in sorted(files):
            if name.endswith(".py") or name == "make-macho":
                path = os.path.join(folder, name)
                digest.update(os.path.relpath(path, here).encode() + b"\0")
                with open(path, "rb") as source:
                    digest.update(source.read())
    # The browsers' schemas the browsers and tcc areas build their databases from.
    schemas = os.path.join(here, "..", "..", "Tests", "Support", "BrowserSchemas")
    for name in sorted(os.listdir(schemas)) if os.path.isdir(schemas) else []:
        with open(os.path.join(schemas, name), "rb") as source:
            digest.update(("BrowserSchemas/" + name).encode() + b"\0" + source.read())
    return digest.hexdigest()


def _read_marker(folder):
    try:
        with open(os.path.join(folder, MARKER), encoding="utf-8") as source:
            return json.load(source)
    except (OSError, ValueError):
        return None


def _current_user():
    try:
        return pwd.getpwuid(os.getuid()).pw_name
    except KeyError:
        return "user%d" % os.getuid()


def _parse(argv):
    parser = argparse.ArgumentParser(
        prog="make-demo-mac",
        description="Builds a folder laid out like a Mac's disk, with realistic content, for "
                    "Corvane's --mac-root option.")
    parser.add_argument("folder", metavar="DIR", help="the folder to create (it must not exist, or be empty)")
    parser.add_argument("--user", default=_current_user(),
                        help="name of the home folder under Users (default: the user running this)")
    parser.add_argument("--seed", type=int, default=2024, help="seed of every name, size and byte (default 2024)")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="factor on the sizes of the bigger files (default 1; 0.05 makes a small demo)")
    parser.add_argument("--now", type=float, default=None,
                        help="reference time in seconds since 1970 that dates count back from (default: now)")
    parser.add_argument("--force", action="store_true", help="replace DIR when it holds an earlier demo Mac")
    parser.add_argument("--update", action="store_true",
                        help="keep DIR when it holds a demo made by this generator for this user, seed and "
                             "scale; otherwise (re)make it, as --force does")
    parser.add_argument("--quiet", action="store_true", help="print nothing on success")
    parser.add_argument("--cache", metavar="FOLDER",
                        help="keep the linked universal executables there and reuse them in the next demo")
    args = parser.parse_args(argv)
    if not args.user or "/" in args.user or args.user in (".", ".."):
        parser.error("invalid user name: %r" % args.user)
    if not 0 < args.scale <= 10:
        parser.error("--scale must lie in (0, 10]")
    return args


def _remove_tree(folder, ignore_errors=False):
    """shutil.rmtree that also empties the demo's read-only folders (their owner may not
    change them until write permission is given back)."""
    def make_writable_and_retry(function, path, _):
        try:
            os.chmod(os.path.dirname(path), 0o755)
            function(path)
        except OSError:
            if not ignore_errors:
                raise
    shutil.rmtree(folder, onerror=make_writable_and_retry)


def _check_target(folder, force):
    """Raises SystemExit with a clear message when `folder` may not be (re)placed."""
    if not os.path.lexists(folder):
        return
    if os.path.islink(folder) or not os.path.isdir(folder):
        sys.exit("make-demo-mac: %s exists and is not a folder" % folder)
    if not os.listdir(folder):
        return
    if not os.path.isfile(os.path.join(folder, MARKER)):
        sys.exit("make-demo-mac: %s is not empty and holds no demo Mac; choose another folder" % folder)
    if not force:
        sys.exit("make-demo-mac: %s already holds a demo Mac; add --force to make it again" % folder)


def main(argv=None):
    args = _parse(sys.argv[1:] if argv is None else argv)
    target = os.path.abspath(args.folder)
    digest = generator_digest()
    if args.update:
        marker = _read_marker(target)
        wanted = {"user": args.user, "seed": args.seed, "scale": args.scale, "generatorDigest": digest}
        if marker is not None and all(marker.get(key) == value for key, value in wanted.items()):
            if not args.quiet:
                print("Demo Mac in %s is up to date" % target)
            return 0
    _check_target(target, args.force or args.update)
    parent = os.path.dirname(target)
    os.makedirs(parent, exist_ok=True)

    started = time.monotonic()
    staging = tempfile.mkdtemp(prefix="." + os.path.basename(target) + ".partial-", dir=parent)
    try:
        os.chmod(staging, 0o755)
        mac = DemoMac(staging, args.user, args.seed, args.now if args.now is not None else time.time(), args.scale)
        mac.cache = os.path.abspath(args.cache) if args.cache else None
        for area in AREAS:
            area.build(mac)
        marker = {
            "formatVersion": FORMAT_VERSION,
            "generatorDigest": digest,
            "user": args.user,
            "seed": args.seed,
            "scale": args.scale,
            "referenceTime": mac.now,
            "home": mac.home,
            "runtimeFolder": mac.runtime_folder,
            "areas": [area.__name__.rsplit(".", 1)[-1] for area in AREAS],
            "sparseFiles": getattr(mac, "sparse_files", []),
        }
        mac.write_text("/" + MARKER, json.dumps(marker, indent=2) + "\n", mtime=mac.now)
        mac.finish()
        if os.path.lexists(target):
            # Checked above: an empty folder, or an earlier demo (with --force).
            old = tempfile.mkdtemp(prefix="." + os.path.basename(target) + ".old-", dir=parent)
            os.rename(target, os.path.join(old, "demo"))
            os.rename(staging, target)
            _remove_tree(old)
        else:
            os.rename(staging, target)
    except BaseException:
        _remove_tree(staging, ignore_errors=True)
        raise

    if not args.quiet:
        print("Demo Mac for %s in %s: %d files, %.1f MB, in %.1f s" % (
            args.user, target, mac.files_written, mac.bytes_written / 1e6, time.monotonic() - started))
    return 0
