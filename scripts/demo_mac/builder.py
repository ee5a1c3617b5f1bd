"""The toolbox every area module writes through.

Paths given to DemoMac are Mac paths ("/Library/Caches/x", "~/Downloads/y"); they are mapped
into the folder being built. Content and dates are deterministic: every file's bytes come from
a generator seeded with the run's seed and the file's own Mac path, so adding a file in one
area never changes the bytes of another. Dates count back from `now` (the run's reference
time), so a demo made today looks as old to today's Corvane as one made last month did then.
"""

import hashlib
import json
import os
import plistlib
import random
import stat

MIB = 1024 * 1024
KIB = 1024
DAY = 86400.0
_CHUNK = MIB


class DemoMac:
    def __init__(self, root, user, seed, now, scale=1.0):
        self.root = os.path.abspath(root)
        self.user = user
        self.seed = seed
        self.now = float(now)
        self.scale = scale
        self.home = "/Users/" + user
        self.files_written = 0
        self.bytes_written = 0
        self._dir_times = {}  # host path -> explicit mtime, applied last
        self._file_times = {}  # host path -> (atime, mtime) of links and files made by copying
        self.runtime_folder = self._runtime_folder_name()
        self.cache = None  # a folder for what is slow to make and the same every time (--cache)

    # -- paths -------------------------------------------------------------------------------

    def host(self, mac_path):
        """The host path of a Mac path; "~" and "~/x" mean the user's home."""
        if mac_path == "~" or mac_path.startswith("~/"):
            mac_path = self.home + mac_path[1:]
        if not mac_path.startswith("/"):
            raise ValueError("not an absolute Mac path: " + mac_path)
        parts = [p for p in mac_path.split("/") if p]
        if any(p in (".", "..") for p in parts):
            raise ValueError("Mac paths are written without . or ..: " + mac_path)
        return os.path.join(self.root, *parts) if parts else self.root

    def _runtime_folder_name(self):
        """The per-user folder under /var/folders, shaped like the Mac's ("k3/…0000gn")."""
        rng = self.rng("runtime-folder", self.user)
        alphabet = "0123456789abcdefghijklmnopqrstuvwxyz_"
        first = "".join(rng.choice(alphabet[:36]) for _ in range(2))
        second = "".join(rng.choice(alphabet) for _ in range(26)) + "0000gn"
        return "/var/folders/%s/%s" % (first, second)

    # -- determinism -------------------------------------------------------------------------

    def rng(self, *labels):
        """A random generator of its own for one purpose (an area, a file, a name)."""
        text = "\0".join([str(self.seed)] + [str(label) for label in labels])
        return random.Random(int.from_bytes(hashlib.sha256(text.encode("utf-8")).digest()[:16], "big"))

    def days_ago(self, days, hours=0.0):
        return self.now - days * DAY - hours * 3600.0

    def size(self, nominal):
        """A byte count scaled by --scale (at least one byte)."""
        return max(1, int(nominal * self.scale))

    def cached(self, kind, key, make):
        """The bytes `make()` returns, kept in the --cache folder under `kind` and a digest of
        `key` (which names everything the bytes follow from), so the next demo reads them
        instead; `make()` itself without a cache."""
        if not self.cache:
            return make()
        path = os.path.join(self.cache, kind, hashlib.sha256(repr(key).encode("utf-8")).hexdigest())
        try:
            with open(path, "rb") as source:
                return source.read()
        except OSError:
            pass
        data = make()
        staged = "%s.%d" % (path, os.getpid())
        try:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(staged, "wb") as out:
                out.write(data)
            os.chmod(staged, 0o644)
            os.replace(staged, path)  # whole or not at all, for demos made at the same time
        except OSError:
            pass  # a cache this user may not write: the demo is made all the same
        return data

    # -- writing -----------------------------------------------------------------------------

    def mkdir(self, mac_path, mode=0o755, mtime=None):
        path = self.host(mac_path)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        if mtime is not None:
            self._dir_times[path] = mtime
        return path

    def _prepare(self, mac_path):
        path = self.host(mac_path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.lexists(path):
            raise FileExistsError("written twice: " + mac_path)
        return path

    def _finish_file(self, path, mode, mtime, atime, length):
        os.chmod(path, mode)
        mtime = self.days_ago(1) if mtime is None else mtime
        atime = mtime if atime is None else atime
        os.utime(path, (atime, mtime))
        self.files_written += 1
        self.bytes_written += length

    def write_bytes(self, mac_path, data, mtime=None, atime=None, mode=0o644):
        path = self._prepare(mac_path)
        with open(path, "wb") as out:
            out.write(data)
        self._finish_file(path, mode, mtime, atime, len(data))
        return path

    def write_text(self, mac_path, text, **kwargs):
        return self.write_bytes(mac_path, text.encode("utf-8"), **kwargs)

    def write_random(self, mac_path, size, mtime=None, atime=None, mode=0o644, header=b"", trailer=b""):
        """`size` bytes (not scaled here): `header`, seeded random filler, `trailer`. Real
        blocks, never sparse, so du counts them."""
        path = self._prepare(mac_path)
        size = max(size, len(header) + len(trailer))
        filler = size - len(header) - len(trailer)
        rng = self.rng("content", mac_path)
        with open(path, "wb") as out:
            out.write(header)
            while filler > 0:
                n = min(filler, _CHUNK)
                out.write(rng.randbytes(n))
                filler -= n
            out.write(trailer)
        self._finish_file(path, mode, mtime, atime, size)
        return path

    def write_plist(self, mac_path, value, binary=True, **kwargs):
        fmt = plistlib.FMT_BINARY if binary else plistlib.FMT_XML
        return self.write_bytes(mac_path, plistlib.dumps(value, fmt=fmt, sort_keys=True), **kwargs)

    def symlink(self, target, mac_path, mtime=None):
        """A symbolic link holding `target` as written; Mac-absolute targets would point out of
        the demo on the host, so links inside the demo are relative."""
        if target.startswith("/"):
            raise ValueError("use a relative link target inside the demo Mac: " + target)
        path = self._prepare(mac_path)
        os.symlink(target, path)
        if mtime is not None:
            self._file_times[path] = (mtime, mtime)
        return path

    TOOL_ANSWERS = "/private/var/db/io.corvane.demo/tools"

    def tool_data(self, name, answers):
        """What the Mac's tool `name` prints, as plain data that Corvane's stand-in of that tool
        reads (nothing in the demo Mac is ever run): `answers` are (arguments, output) pairs, or
        (arguments, output, status) or (arguments, output, status, error); arguments None
        answers any arguments no other answer names. Written to
        <TOOL_ANSWERS>/<name>.json as {"answers": [{"arguments", "output", "status", "error"}]};
        a second call for the same tool adds its answers after the first's."""
        mac_path = "%s/%s.json" % (self.TOOL_ANSWERS, name)
        records = []
        existing = self.host(mac_path)
        if os.path.exists(existing):
            with open(existing, encoding="utf-8") as f:
                records = json.load(f)["answers"]
            os.unlink(existing)
            self.files_written -= 1
        for answer in answers:
            arguments, output = answer[0], answer[1]
            record = {"output": output}
            if arguments is not None:
                record["arguments"] = list(arguments)
            if len(answer) > 2 and answer[2]:
                record["status"] = answer[2]
            if len(answer) > 3 and answer[3]:
                record["error"] = answer[3]
            records.append(record)
        text = json.dumps({"answers": records}, ensure_ascii=False, indent=1, sort_keys=True) + "\n"
        return self.write_text(mac_path, text, mode=0o644, mtime=self.days_ago(40))

    def tool(self, mac_path, script, recorded=()):
        """A stand-in for a macOS command-line tool, run by the host's /bin/sh (or the
        interpreter its first line names). `recorded`: (arguments, output) pairs, or
        (arguments, output, status), that the script prints exactly; each is also written as a
        "# recorded answer: {json}" line under the first line, from which Corvane answers those
        runs without starting the script (a test checks that both agree)."""
        lines = []
        for answer in recorded:
            arguments, output = answer[0], answer[1]
            record = {"arguments": list(arguments), "output": output}
            if len(answer) > 2 and answer[2]:
                record["status"] = answer[2]
            lines.append("# recorded answer: " + json.dumps(record, ensure_ascii=False, sort_keys=True) + "\n")
        if lines:
            first, rest = script.split("\n", 1)
            script = first + "\n" + "".join(lines) + rest
        return self.write_text(mac_path, script, mode=0o755, mtime=self.days_ago(40))

    # -- closing -----------------------------------------------------------------------------

    def finish(self):
        """Gives every folder the time of its newest entry (or its explicit time), innermost
        first, so folder dates look like those of a disk in use rather than 'just now'."""
        for path, (atime, mtime) in self._file_times.items():
            os.utime(path, (atime, mtime), follow_symlinks=False)
        for folder, subfolders, files in os.walk(self.root, topdown=False):
            newest = None
            for name in subfolders + files:
                st = os.lstat(os.path.join(folder, name))
                newest = st.st_mtime if newest is None else max(newest, st.st_mtime)
            mtime = self._dir_times.get(folder, newest if newest is not None else self.days_ago(30))
            mode = os.lstat(folder).st_mode
            if stat.S_ISDIR(mode):
                os.utime(folder, (mtime, mtime))
