"""Applications, language folders and installers of the demo Mac.

build(root, home, rng) lays out application bundles as on a Mac (Contents/Info.plist in XML
and binary form, Contents/MacOS executables, Contents/Resources/*.lproj folders, resource
seals in _CodeSignature/CodeResources whose "files2" marks some languages optional, a nested
framework with its own seal, a wrapped iOS application, a web application, an unsigned and a
broken bundle), update feed addresses (two on the loopback host, the others unreachable, one an
unexpanded build setting) and a store receipt, installers of every kind in the user's folders,
all of it data: Corvane's own stand-ins answer Spotlight's queries from the folder tree (mdfind)
and verify the signatures (codesign, its own verifier, so removing an optional language keeps an
application valid and touching a required file breaks it). The bundles are signed by the
code_signing area once every executable is in place.
"""

from __future__ import annotations

import hashlib
import os
import pathlib
import plistlib
import random
import stat
import struct
import sys

# Where the demo's loopback update feeds live (scripts/demo_mac/feed_server.py serves them).
LOOPBACK_FEEDS = "http://127.0.0.1:8730"

# The test signer's module (Tests/Support/adhoc_sign.py) makes the small arm64 executables the
# bundles start with, signable as real ones; the code_signing area signs them.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "Tests" / "Support"))
import adhoc_sign  # noqa: E402

# The bytes a placeholder executable begins with before its filler (a 64-bit Mach-O header).
_MACH_O_HEADER_BYTES = 16

_LOCALIZABLE = {
    "Base": "Benvenuto",
    "en": "Welcome",
    "English": "Welcome",
    "it": "Benvenuto",
    "fr": "Bienvenue",
    "French": "Bienvenue",
    "de": "Willkommen",
    "German": "Willkommen",
    "es": "Bienvenido",
    "ja": "ようこそ",
    "Japanese": "ようこそ",
    "zh_Hans": "欢迎",
    "pt_BR": "Bem-vindo",
    "pt-PT": "Bem-vindo",
    "ru": "Добро пожаловать",
    "ko": "환영합니다",
    "nl": "Welkom",
    "sv": "Välkommen",
}


def _write(path: pathlib.Path, data: bytes, mode: int = 0o644) -> pathlib.Path:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    path.chmod(mode)
    return path


def _plist(path: pathlib.Path, value: dict, binary: bool = False) -> None:
    fmt = plistlib.FMT_BINARY if binary else plistlib.FMT_XML
    _write(path, plistlib.dumps(value, fmt=fmt, sort_keys=True))


def _executable(path: pathlib.Path, rng: random.Random, size: int) -> None:
    """A small arm64 executable of about `size` bytes (it does not run), filled from `rng`."""
    filler = rng.randbytes(max(0, size - _MACH_O_HEADER_BYTES))
    _write(path, adhoc_sign.stub_executable(size, filler=filler[:max(0, size - 192)]), 0o755)


def _sealed_file(path: pathlib.Path, optional: bool) -> dict:
    entry = {"hash2": hashlib.sha256(path.read_bytes()).digest()}
    if optional:
        entry["optional"] = True
    return entry


def _seal(base: pathlib.Path, files2: dict) -> None:
    """Writes base/_CodeSignature/CodeResources; keys of files2 are relative to base."""
    files = {
        key: {"hash": hashlib.sha1(value["hash2"]).digest(), **({"optional": True} if value.get("optional") else {})}
        for key, value in files2.items()
        if "hash2" in value
    }
    _plist(
        base / "_CodeSignature" / "CodeResources",
        {
            "files": files,
            "files2": files2,
            "rules": {"^Resources/": True, "^Resources/.*\\.lproj/": {"optional": True, "weight": 1000.0}},
            "rules2": {"^Resources/": {"weight": 20.0}, "^Resources/.*\\.lproj/": {"optional": True, "weight": 1000.0}},
        },
    )


def _code_entry(path: pathlib.Path) -> dict:
    # Named by the last components only, so the demo is the same wherever it is built.
    digest = hashlib.sha256("/".join(path.parts[-4:]).encode()).digest()[:20]
    return {"cdhash": digest, "requirement": 'cdhash H"' + digest.hex() + '"'}


def _icns_with_png(png: bytes) -> bytes:
    """An .icns file holding one 256-point PNG image (an "ic08" entry), as macOS writes them."""
    entry = b"ic08" + struct.pack(">I", 8 + len(png)) + png
    return b"icns" + struct.pack(">I", 8 + len(entry)) + entry


def _resources(contents: pathlib.Path, languages: list[str], optional: set[str], rng: random.Random,
               extra_files: int = 2, bundle_name: str = "", display_names: dict | None = None,
               icon: bytes | None = None) -> dict:
    """Language folders under contents/Resources; returns their files2 entries. Each folder's
    InfoPlist.strings names the bundle (its display name where `display_names` has one). The icon
    is random bytes unless `icon` (a whole .icns file) is given; the random draws are the same
    either way, so nothing else in the demo changes."""
    entries: dict = {}
    resources = contents / "Resources"
    for language in languages:
        folder = resources / f"{language}.lproj"
        text = _LOCALIZABLE.get(language, "Welcome")
        info_strings = f'"CFBundleName" = "{bundle_name or contents.parent.stem}";\n'
        if display_names and language in display_names:
            info_strings += f'"CFBundleDisplayName" = "{display_names[language]}";\n'
        files = {
            "Localizable.strings": f'"welcome" = "{text}";\n"quit" = "{text}!";\n'.encode("utf-16"),
            "InfoPlist.strings": info_strings.encode("utf-16"),
        }
        for index in range(extra_files):
            files[f"Help{index}.html"] = (f"<html><body><p>{text}</p>" + "x" * rng.randint(2000, 60000)).encode()
        for name, data in files.items():
            _write(folder / name, data)
            entries[f"Resources/{language}.lproj/{name}"] = _sealed_file(folder / name, language in optional)
    noise = b"icns" + rng.randbytes(rng.randint(20000, 200000))
    icon_file = _write(resources / "AppIcon.icns", icon if icon is not None else noise)
    entries["Resources/AppIcon.icns"] = _sealed_file(icon_file, False)
    return entries


def _application(path: pathlib.Path, rng: random.Random, *, identifier: str, executable: str,
                 version: str, languages: list[str] = (), optional: set[str] = frozenset(),
                 binary_plist: bool = False, signed: bool = True, region: str | None = "en",
                 extra_info: dict | None = None, executable_size: int = 256 * 1024,
                 display_names: dict | None = None, icon: bytes | None = None) -> pathlib.Path:
    contents = path / "Contents"
    info = {
        "CFBundleIdentifier": identifier,
        "CFBundleExecutable": executable,
        "CFBundleName": path.stem,
        "CFBundlePackageType": "APPL",
        "CFBundleShortVersionString": version,
        "CFBundleVersion": version.replace(".", ""),
        "LSMinimumSystemVersion": "14.0",
    }
    if region:
        info["CFBundleDevelopmentRegion"] = region
    info.update(extra_info or {})
    _plist(contents / "Info.plist", info, binary_plist)
    _write(contents / "PkgInfo", b"APPL????")
    _executable(contents / "MacOS" / executable, rng, executable_size)
    entries = _resources(contents, list(languages), set(optional), rng, display_names=display_names, icon=icon)
    if signed:
        _seal(contents, entries)
    return path


def _framework(frameworks: pathlib.Path, name: str, rng: random.Random, region: str,
               languages: list[str], optional: set[str]) -> tuple[pathlib.Path, dict]:
    root = frameworks / f"{name}.framework"
    version = root / "Versions" / "A"
    _executable(version / name, rng, 128 * 1024)
    _plist(version / "Resources" / "Info.plist", {
        "CFBundleIdentifier": f"com.lumenapps.{name.lower()}",
        "CFBundleExecutable": name,
        "CFBundlePackageType": "FMWK",
        "CFBundleDevelopmentRegion": region,
    })
    entries = {"Resources/Info.plist": _sealed_file(version / "Resources" / "Info.plist", False)}
    for language in languages:
        strings = _write(version / "Resources" / f"{language}.lproj" / f"{name}.strings",
                         f'"kit" = "{_LOCALIZABLE.get(language, name)}";\n'.encode("utf-16"))
        entries[f"Resources/{language}.lproj/{name}.strings"] = _sealed_file(strings, language in optional)
    _seal(version, entries)
    os.symlink("A", version.parent / "Current")
    os.symlink(f"Versions/Current/{name}", root / name)
    os.symlink("Versions/Current/Resources", root / "Resources")
    return root, _code_entry(root)


def _applications(root: pathlib.Path, home: pathlib.Path, rng: random.Random, icon_png: bytes | None) -> None:
    apps = root / "Applications"

    # A signed editor with a binary Info.plist, many optional languages and a nested framework
    # whose development region is German. Its update feed is served on the loopback host
    # (scripts/demo_mac/feed_server.py, which scripts/run starts).
    lumen = _application(
        apps / "Lumen Editor.app", rng, identifier="com.lumenapps.editor", executable="Lumen Editor",
        version="4.2.1", binary_plist=True, signed=False, executable_size=2 * 1024 * 1024,
        extra_info={"SUFeedURL": LOOPBACK_FEEDS + "/lumen/appcast.xml"})
    contents = lumen / "Contents"
    entries = _resources(contents, ["Base", "en", "it", "fr", "de", "es", "ja", "zh_Hans", "pt_BR", "ru", "ko"],
                         {"fr", "de", "es", "ja", "zh_Hans", "pt_BR", "ru", "ko", "en", "it"}, rng,
                         bundle_name="Lumen Editor")
    _, kit_entry = _framework(contents / "Frameworks", "LumenKit", rng, "de", ["en", "de", "fr", "ja"],
                              {"en", "de", "fr", "ja"})
    entries["Frameworks/LumenKit.framework"] = kit_entry
    _seal(contents, entries)
    _plist(home / "Library" / "Preferences" / "com.lumenapps.editor.plist",
           {"AppleLanguages": ["it-IT", "fr-FR"], "NSNavLastRootDirectory": "~/Documents"}, binary=True)

    # Old-style language folder names; French is sealed as required.
    _application(
        apps / "Harbor Mail.app", rng, identifier="net.harbor.mail", executable="HarborMail", version="12.0",
        languages=["English", "French", "German", "Japanese", "it", "nl", "sv"],
        optional={"English", "German", "Japanese", "it", "nl", "sv"}, region="English",
        executable_size=1024 * 1024, extra_info={"SUFeedURL": LOOPBACK_FEEDS + "/harbor/appcast.xml"})

    # Unsigned: its languages are listed but never removable. Installed from the store: a
    # receipt and no feed of its own, so the update check asks the store lookup. Given a PNG, its
    # icon is a real one (the PNG in an icns file that Info.plist names), so the space map shows it.
    forge = _application(apps / "Pixel Forge.app", rng, identifier="io.pixelforge.app", executable="PixelForge",
                         version="0.9.3", languages=["en", "de", "fr", "es"], signed=False,
                         extra_info={"CFBundleIconFile": "AppIcon"} if icon_png else None,
                         icon=_icns_with_png(icon_png) if icon_png else None)
    _write(forge / "Contents" / "_MASReceipt" / "receipt", b"0\x80\x06\x09*\x86H\x86\xf7\r\x01\x07\x02" + hashlib.sha256(b"receipt").digest() * 128)

    # A menu-bar accessory and a background agent.
    _application(apps / "Studio Meter.app", rng, identifier="com.studiometer.app", executable="StudioMeter",
                 version="2.3", languages=["Base", "en", "it", "de"], optional={"de"},
                 extra_info={"LSUIElement": True, "SUFeedURL": "https://updates.studiometer.example/appcast.xml"})

    _application(apps / "Utilities" / "Disk Gauge.app", rng, identifier="com.gaugeworks.diskgauge",
                 executable="DiskGauge", version="1.4", binary_plist=True,
                 languages=["en", "it", "fr", "de", "es"], optional={"fr", "de", "es"},
                 display_names={"it": "Indicatore Disco", "fr": "Jauge de disque"},
                 extra_info={"SUFeedURL": "https://diskgauge.example/sparkle/appcast.xml"})

    # A wrapped iPhone application.
    tally = apps / "Tally.app"
    payload = tally / "Wrapper" / "Tally.app"
    _plist(payload / "Info.plist", {
        "CFBundleIdentifier": "com.tally.ios", "CFBundleExecutable": "Tally", "CFBundlePackageType": "APPL",
        "CFBundleShortVersionString": "3.1", "CFBundleSupportedPlatforms": ["iPhoneOS"],
    }, binary=True)
    _executable(payload / "Tally", rng, 512 * 1024)
    for language in ("en", "it", "fr"):
        _write(payload / f"{language}.lproj" / "Localizable.strings", b'"ok" = "ok";\n')
    os.symlink("Wrapper/Tally.app", tally / "WrappedBundle")

    # Broken bundles: discovery rejects them.
    broken = _application(apps / "Orphaned Tool.app", rng, identifier="com.example.orphaned",
                          executable="OrphanedTool", version="1.0")
    (broken / "Contents" / "MacOS" / "OrphanedTool").unlink()
    _application(apps / "Plugin Host.app", rng, identifier="com.example.pluginhost", executable="PluginHost",
                 version="1.0", extra_info={"CFBundlePackageType": "BNDL"})

    # The user's own applications folder: a web application and a copy of the editor.
    user_apps = home / "Applications"
    _application(user_apps / "Chrome Apps.localized" / "Docs.app", rng, identifier="com.google.Chrome.app.docs",
                 executable="app_mode_loader", version="1.0", languages=["en", "it"], optional={"en", "it"},
                 extra_info={"CrAppModeShortcutID": "docs"})
    _application(user_apps / "Lumen Editor Beta.app", rng, identifier="com.lumenapps.editor.beta",
                 executable="Lumen Editor", version="5.0b2", languages=["Base", "en", "it", "fr", "de", "pt-PT"],
                 optional={"fr", "de", "pt-PT"}, extra_info={"SUFeedURL": "$(LUMEN_BETA_FEED_URL)"})


def _sparse(path: pathlib.Path, logical: int, head: bytes) -> None:
    _write(path, head)
    os.truncate(path, logical)


def _installers(home: pathlib.Path, rng: random.Random) -> None:
    downloads = home / "Downloads"
    _write(downloads / "LumenEditor-4.2.1.dmg", b"koly" + rng.randbytes(3 * 1024 * 1024))
    _write(home / "Desktop" / "Setup.DMG", b"koly" + rng.randbytes(700 * 1024))
    # Flat packages start with the xar signature; a 3-byte file is no package at all.
    _write(downloads / "HarborMail-12.0.pkg", b"xar!" + b"\x00\x1c\x00\x01" + rng.randbytes(1536 * 1024))
    _write(downloads / "Truncated.pkg", b"xar")
    # A bundle package and a meta-package holding it.
    legacy = downloads / "Printer Driver.pkg" / "Contents"
    _plist(legacy / "Info.plist", {"CFBundleIdentifier": "com.printer.driver.pkg", "IFMajorVersion": 2})
    _write(legacy / "Archive.bom", b"BOMStore" + rng.randbytes(40 * 1024))
    _write(legacy / "Archive.pax.gz", b"\x1f\x8b" + rng.randbytes(900 * 1024))
    suite = downloads / "Office Suite.mpkg" / "Contents"
    _plist(suite / "Info.plist", {"CFBundleIdentifier": "com.office.suite.mpkg"})
    core = suite / "Packages" / "Core.pkg" / "Contents"
    _plist(core / "Info.plist", {"CFBundleIdentifier": "com.office.core.pkg"})
    _write(core / "Archive.bom", b"BOMStore" + rng.randbytes(20 * 1024))
    _write(core / "Archive.pax", rng.randbytes(600 * 1024))
    # A large, mostly sparse archive (allocated much less than its logical size).
    _sparse(downloads / "Xcode_16_beta.xip", 1536 * 1024 * 1024, b"xar!" + rng.randbytes(64 * 1024))
    # Android system images: installers; a virtual device's disks are live data and never offered.
    images = home / "Library" / "Android" / "sdk" / "system-images" / "android-34" / "google_apis" / "arm64-v8a"
    for name, size in (("system.img", 2 * 1024 * 1024), ("vendor.img", 512 * 1024), ("ramdisk.img", 256 * 1024),
                       ("userdata.img", 384 * 1024), ("cache.img", 64 * 1024)):
        _sparse(images / name, size * 64, rng.randbytes(size))
    _sparse(home / ".android" / "avd" / "Pixel_8.avd" / "userdata.img", 512 * 1024 * 1024, rng.randbytes(256 * 1024))
    # Dependencies and hidden folders are not installers of the user.
    _write(home / "Projects" / "web" / "node_modules" / "fsevents" / "build" / "prebuilt.dmg", rng.randbytes(4096))


def build(root: pathlib.Path, home: pathlib.Path, rng: random.Random, icon_png: bytes | None = None) -> None:
    """Adds the applications and installers to the demo Mac at root;
    `icon_png` (a PNG image) becomes Pixel Forge's application icon."""
    root = pathlib.Path(root)
    home = pathlib.Path(home)
    _applications(root, home, rng, icon_png)
    _installers(home, rng)


if __name__ == "__main__":
    import sys

    target = pathlib.Path(sys.argv[1]).resolve()
    user = sys.argv[2] if len(sys.argv) > 2 else os.environ.get("USER", "user")
    build(target, target / "Users" / user, random.Random(20240601))
    print(f"applications written under {target}")
