"""Universal applications: Lumen Editor, Harbor Mail and Studio Meter get real arm64 + x86_64
executables (and Lumen Editor a universal framework and an arm64 + arm64e helper, which keeps
both slices) built by scripts/demo_mac/make-macho with clang, ld64.lld and llvm-lipo, with data
sections padded to realistic sizes. Studio Meter asks for its own architecture order
(LSArchitecturePriority), so the cleanup scan lists it for analysis only. Without the LLVM tools
the applications keep their thin placeholder executables."""

import json
import os
import pathlib
import plistlib
import subprocess
import sys
import tempfile

_MAKE_MACHO = pathlib.Path(__file__).resolve().parents[1] / "make-macho"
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


def build(mac):
    planned = _planned(mac)
    with tempfile.TemporaryDirectory(prefix="demo-macho-") as scratch:
        batch = []
        for index, planned_file in enumerate(planned):
            staged = pathlib.Path(scratch) / str(index) / pathlib.Path(planned_file["mac"]).name
            entry = {key: value for key, value in planned_file.items() if key != "mac"}
            entry.update({"output": str(staged), "seed": f"{mac.seed}:{planned_file['mac']}"})
            batch.append(entry)
        spec_path = pathlib.Path(scratch) / "batch.json"
        spec_path.write_text(json.dumps(batch))
        run = subprocess.run([sys.executable, str(_MAKE_MACHO), "--batch", str(spec_path)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if run.returncode == _TOOLS_MISSING:
            return
        if run.returncode != 0:
            raise RuntimeError("make-macho failed: " + run.stderr.strip())
        for planned_file, entry in zip(planned, batch):
            target = pathlib.Path(mac.host(planned_file["mac"]))
            mtime = mac.days_ago(20)
            if target.exists():  # the thin placeholder of the applications area
                mtime = target.stat().st_mtime
                target.unlink()
            data = pathlib.Path(entry["output"]).read_bytes()
            mac.write_bytes(planned_file["mac"], data, mtime=mtime, mode=0o755)
    _ask_for_architecture(mac)
