"""Universal applications: Lumen Editor, Harbor Mail and Studio Meter get real arm64 + x86_64
executables (and Lumen Editor a universal framework and an arm64 + arm64e helper, which keeps
both slices) built by scripts/demo_mac/make-macho with clang, ld64.lld and llvm-lipo, with data
sections padded to realistic sizes. Studio Meter asks for its own architecture order
(LSArchitecturePriority), so the cleanup scan lists it for analysis only. Without the LLVM tools
the applications keep their thin placeholder executables.

Linking them is most of a small demo's making; with --cache DIR the files are kept there under a
digest of what they are made from (their plan, make-macho and the signer), so the next demo with
the same seed and scale copies them instead."""

import hashlib
import json
import os
import pathlib
import plistlib
import shutil
import subprocess
import sys
import tempfile

_MAKE_MACHO = pathlib.Path(__file__).resolve().parents[1] / "make-macho"
_SIGNER = pathlib.Path(__file__).resolve().parents[3] / "Tests" / "Support" / "adhoc_sign.py"
_TOOLS_MISSING = 3

_APPS = "/Applications"


def _planned(mac):
    lumen = _APPS + "/Lumen Editor.app/Contents"
    kit = lumen + "/Frameworks/LumenKit.framework/Versions/A/LumenKit"
    return [
        {"mac": lumen + "/MacOS/Lumen Editor", "archs": "arm64,x86_64", "pad": mac.size(1400 * 1024)},
        {"mac": kit, "archs": "arm64,x86_64", "kind": "dylib", "pad": mac.size(600 * 1024),
         "installName": "@rpath/LumenKit.framework/Versions/A/LumenKit"},
        {"mac": lumen + "/Helpers/lumen-agent", "archs": "arm64,arm64e", "pad": mac.size(96 * 1024)},
        {"mac": _APPS + "/Harbor Mail.app/Contents/MacOS/HarborMail", "archs": "arm64,x86_64",
         "pad": mac.size(900 * 1024)},
        {"mac": _APPS + "/Studio Meter.app/Contents/MacOS/StudioMeter", "archs": "arm64,x86_64",
         "pad": mac.size(300 * 1024)},
    ]


def _ask_for_architecture(mac):
    """Studio Meter prefers Intel first: a user choice thinning must not override."""
    path = pathlib.Path(mac.host(_APPS + "/Studio Meter.app/Contents/Info.plist"))
    data = path.read_bytes()
    binary = data.startswith(b"bplist")
    info = plistlib.loads(data)
    info["LSArchitecturePriority"] = ["x86_64", "arm64"]
    st = path.stat()
    path.write_bytes(plistlib.dumps(info, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML, sort_keys=True))
    os.utime(path, (st.st_atime, st.st_mtime))


def _cache_key(batch):
    """The digest of what the files are made from: the plan without its output paths, and the
    programs that make and sign them."""
    digest = hashlib.sha256()
    plan = [{key: value for key, value in entry.items() if key != "output"} for entry in batch]
    digest.update(json.dumps(plan, sort_keys=True).encode())
    for source in (_MAKE_MACHO, _SIGNER):
        digest.update(source.read_bytes())
    return digest.hexdigest()


def _from_cache(folder, batch):
    """Copies the cached files to their outputs; False when the cache does not hold them all."""
    if not all((folder / str(index)).is_file() for index in range(len(batch))):
        return False
    for index, entry in enumerate(batch):
        pathlib.Path(entry["output"]).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(folder / str(index), entry["output"])
    return True


def _to_cache(folder, batch):
    """Keeps the made files under `folder`, which appears whole or not at all (demos made at the
    same time may fill it together)."""
    if folder.is_dir():
        return
    try:
        folder.parent.mkdir(parents=True, exist_ok=True)
        staging = pathlib.Path(tempfile.mkdtemp(prefix=folder.name + ".partial-", dir=folder.parent))
    except OSError:
        return  # a cache this user may not write: the demo is made all the same
    try:
        os.chmod(staging, 0o755)
        for index, entry in enumerate(batch):
            shutil.copyfile(entry["output"], staging / str(index))
        os.rename(staging, folder)
    except OSError:
        shutil.rmtree(staging, ignore_errors=True)  # another demo put it there first


def _make(batch, scratch):
    """Runs make-macho for `batch`; False when the LLVM tools are missing."""
    spec_path = pathlib.Path(scratch) / "batch.json"
    spec_path.write_text(json.dumps(batch))
    run = subprocess.run([sys.executable, str(_MAKE_MACHO), "--batch", str(spec_path)],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if run.returncode == _TOOLS_MISSING:
        return False
    if run.returncode != 0:
        raise RuntimeError("make-macho failed: " + run.stderr.strip())
    return True


def build(mac):
    planned = _planned(mac)
    with tempfile.TemporaryDirectory(prefix="demo-macho-") as scratch:
        batch = []
        for index, planned_file in enumerate(planned):
            staged = pathlib.Path(scratch) / str(index) / pathlib.Path(planned_file["mac"]).name
            entry = {key: value for key, value in planned_file.items() if key != "mac"}
            entry.update({"output": str(staged), "seed": f"{mac.seed}:{planned_file['mac']}"})
            batch.append(entry)
        cached = pathlib.Path(mac.cache, "macho", _cache_key(batch)) if mac.cache else None
        if cached is None or not _from_cache(cached, batch):
            if not _make(batch, scratch):
                return
            if cached is not None:
                _to_cache(cached, batch)
        for planned_file, entry in zip(planned, batch):
            target = pathlib.Path(mac.host(planned_file["mac"]))
            mtime = mac.days_ago(20)
            if target.exists():  # the thin placeholder of the applications area
                mtime = target.stat().st_mtime
                target.unlink()
            data = pathlib.Path(entry["output"]).read_bytes()
            mac.write_bytes(planned_file["mac"], data, mtime=mtime, mode=0o755)
    _ask_for_architecture(mac)
