#!/usr/bin/env python3
"""A small code signer for test fixtures and the demo Mac: embeds code signatures in Mach-O
files (thin or universal) and signs application and framework bundles, so the verifier can be
shown real signatures without the platform's tools.

  adhoc_sign.py file PATH [--identifier ID] [options]     # a standalone Mach-O file
  adhoc_sign.py bundle PATH [options]                     # a bundle, nested code first
  adhoc_sign.py stub OUTPUT SIZE [--seed TEXT]            # a minimal signable arm64 executable

Options: --hashes sha1,sha256 (the CodeDirectories, the first in slot 0; default both),
--team TEAMID (written into every CodeDirectory), --authority NAME (a CMS signature whose leaf
certificate is named NAME, issued by a throwaway "Corvane Test Certification Authority"; needs
the openssl command; without it the signature is ad hoc).

Per slice the signature is a SuperBlob with the CodeDirectories, an empty requirement set and a
CMS wrapper (empty when ad hoc). Special slots: -1 binds Info.plist and -3 the resource seal
when signing a bundle's main executable, -2 the requirement set always. A file must carry an
LC_CODE_SIGNATURE command (the linker's own signature is replaced) or leave 16 free bytes after
its load commands; the signature becomes the end of __LINKEDIT, which must be the last segment.

Bundles: the resource seal (_CodeSignature/CodeResources) must exist: its "files2" entries say
what is sealed and which entries are optional. The signer fills in the real hashes ("hash2",
and "hash" under "files"), signs every entry marked as nested code ("cdhash") first and records
its CDHash, then signs the main executable. Only the Python standard library is needed for ad hoc
signatures.
Exit status: 0 signed, 1 failed, 2 bad arguments.
"""

from __future__ import annotations

import argparse
import hashlib
import os
import plistlib
import random
import struct
import subprocess
import sys
import tempfile

FAT_MAGIC, FAT_MAGIC_64 = 0xCAFEBABE, 0xCAFEBABF
MH_MAGIC_64, MH_MAGIC = 0xFEEDFACF, 0xFEEDFACE
LC_SEGMENT, LC_SEGMENT_64, LC_CODE_SIGNATURE = 0x1, 0x19, 0x1D
MH_EXECUTE = 2
CPU_ARM64, CPU_X86_64 = 0x0100000C, 0x01000007

CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSMAGIC_REQUIREMENTS = 0xFADE0C01
CSMAGIC_BLOBWRAPPER = 0xFADE0B01
SLOT_CODEDIRECTORY, SLOT_REQUIREMENTS, SLOT_ALTERNATE, SLOT_CMS = 0, 2, 0x1000, 0x10000
CS_ADHOC = 0x2
CS_EXECSEG_MAIN_BINARY = 0x1
PAGE_SHIFT = 12
HASHES = {"sha1": (1, 20), "sha256": (2, 32)}


class SignError(Exception):
    pass


def _digest(name, data):
    return hashlib.new(name, data).digest()


def _round(value, alignment):
    return (value + alignment - 1) // alignment * alignment


# ---- Mach-O ----

class MachO:
    """One thin Mach-O image (little-endian, as every Mac slice is)."""

    def __init__(self, data: bytes):
        magic = struct.unpack_from("<I", data, 0)[0]
        if magic not in (MH_MAGIC_64, MH_MAGIC):
            raise SignError("not a Mach-O file")
        self.wide = magic == MH_MAGIC_64
        self.header_size = 32 if self.wide else 28
        self.data = bytearray(data)
        self.cpu, self.subtype, self.filetype, self.ncmds, self.sizeofcmds = struct.unpack_from("<IIIII", data, 4)

    def commands(self):
        offset = self.header_size
        for _ in range(self.ncmds):
            cmd, size = struct.unpack_from("<II", self.data, offset)
            if size < 8 or offset + size > self.header_size + self.sizeofcmds:
                raise SignError("malformed load commands")
            yield cmd, offset, size
            offset += size

    def segments(self):
        for cmd, offset, _ in self.commands():
            if cmd == LC_SEGMENT_64:
                name = self.data[offset + 8:offset + 24].rstrip(b"\0").decode()
                fileoff, filesize = struct.unpack_from("<QQ", self.data, offset + 40)
                yield name, offset, fileoff, filesize
            elif cmd == LC_SEGMENT:
                name = self.data[offset + 8:offset + 24].rstrip(b"\0").decode()
                fileoff, filesize = struct.unpack_from("<II", self.data, offset + 32)
                yield name, offset, fileoff, filesize

    def signature_command(self):
        for cmd, offset, _ in self.commands():
            if cmd == LC_CODE_SIGNATURE:
                return offset
        return None

    def add_signature_command(self):
        """Appends an LC_CODE_SIGNATURE command in the free space after the load commands."""
        at = self.header_size + self.sizeofcmds
        first_data = min((fileoff for name, _, fileoff, filesize in self.segments() if filesize and fileoff > 0),
                         default=len(self.data))
        sections_start = self._first_section_offset()
        limit = min(first_data, sections_start)
        if at + 16 > limit or any(self.data[at:at + 16]):
            raise SignError("no room for a code signature command")
        linkedit = self._linkedit()
        end = _round(linkedit[2] + linkedit[3], 16)
        struct.pack_into("<IIII", self.data, at, LC_CODE_SIGNATURE, 16, end, 0)
        self.ncmds += 1
        self.sizeofcmds += 16
        struct.pack_into("<II", self.data, 16, self.ncmds, self.sizeofcmds)
        return at

    def _first_section_offset(self):
        smallest = len(self.data)
        for cmd, offset, _ in self.commands():
            if cmd != LC_SEGMENT_64:
                continue
            count = struct.unpack_from("<I", self.data, offset + 64)[0]
            for index in range(count):
                section = offset + 72 + 80 * index
                fileoffset, = struct.unpack_from("<I", self.data, section + 48)
                size, = struct.unpack_from("<Q", self.data, section + 40)
                if fileoffset and size:
                    smallest = min(smallest, fileoffset)
        return smallest

    def _linkedit(self):
        segments = list(self.segments())
        for segment in segments:
            if segment[0] == "__LINKEDIT":
                if segment[2] != max(s[2] for s in segments):
                    raise SignError("__LINKEDIT is not the last segment")
                return segment
        raise SignError("no __LINKEDIT segment")

    def text_segment(self):
        for name, _, fileoff, filesize in self.segments():
            if name == "__TEXT":
                return fileoff, filesize
        return 0, 0

    def sign(self, identifier, hashes, special, team=None, authority=None):
        command = self.signature_command()
        if command is None:
            command = self.add_signature_command()
        dataoff = struct.unpack_from("<I", self.data, command + 8)[0]
        name, segment, fileoff, _ = self._linkedit()
        if dataoff < fileoff:
            raise SignError("the signature does not lie in __LINKEDIT")
        code_limit = _round(dataoff, 16)
        del self.data[dataoff:]
        self.data.extend(b"\0" * (code_limit - len(self.data)))
        # Size first: the load commands are part of the signed pages.
        requirements = struct.pack(">III", CSMAGIC_REQUIREMENTS, 12, 0)
        special = dict(special)
        special[2] = requirements
        estimate = len(self._superblob(identifier, hashes, special, team, code_limit, authority, dry_run=True))
        size = _round(estimate, 16)
        self._set_signature_extent(command, code_limit, size, segment, fileoff)
        blob = self._superblob(identifier, hashes, special, team, code_limit, authority)
        if len(blob) > size:
            raise SignError("signature larger than its estimate")
        self.data.extend(blob + b"\0" * (size - len(blob)))
        return bytes(self.data)

    def _set_signature_extent(self, command, dataoff, size, segment, fileoff):
        struct.pack_into("<II", self.data, command + 8, dataoff, size)
        filesize = dataoff + size - fileoff
        page = 0x4000 if self.cpu == CPU_ARM64 else 0x1000
        if self.wide:
            struct.pack_into("<Q", self.data, segment + 32, _round(filesize, page))
            struct.pack_into("<Q", self.data, segment + 48, filesize)
        else:
            struct.pack_into("<I", self.data, segment + 28, _round(filesize, page))
            struct.pack_into("<I", self.data, segment + 36, filesize)

    def _code_directory(self, identifier, hash_name, special, team, code_limit, hash_pages=True):
        hash_type, hash_size = HASHES[hash_name]
        slot_count = max(special) if special else 0
        special_hashes = b""
        for slot in range(slot_count, 0, -1):
            content = special.get(slot)
            special_hashes += _digest(hash_name, content) if content is not None else b"\0" * hash_size
        page = 1 << PAGE_SHIFT
        pages = range(0, code_limit, page)
        code_hashes = (b"".join(_digest(hash_name, bytes(self.data[at:min(at + page, code_limit)])) for at in pages)
                       if hash_pages else b"\0" * (hash_size * len(pages)))
        ident = identifier.encode() + b"\0"
        team_bytes = team.encode() + b"\0" if team else b""
        header_size = 88
        ident_offset = header_size
        team_offset = ident_offset + len(ident) if team else 0
        hash_offset = header_size + len(ident) + len(team_bytes) + len(special_hashes)
        length = hash_offset + len(code_hashes)
        text_base, text_limit = self.text_segment()
        flags = 0 if self._authority else CS_ADHOC
        header = struct.pack(">IIIIIIIII", CSMAGIC_CODEDIRECTORY, length, 0x20400, flags, hash_offset,
                             ident_offset, slot_count, len(code_hashes) // hash_size, code_limit)
        header += struct.pack(">BBBBI", hash_size, hash_type, 0, PAGE_SHIFT, 0)
        header += struct.pack(">IIIQ", 0, team_offset, 0, 0)
        header += struct.pack(">QQQ", text_base, text_limit,
                              CS_EXECSEG_MAIN_BINARY if self.filetype == MH_EXECUTE else 0)
        return header + ident + team_bytes + special_hashes + code_hashes

    def _superblob(self, identifier, hashes, special, team, code_limit, authority, dry_run=False):
        self._authority = authority
        directories = [self._code_directory(identifier, name, special, team, code_limit, hash_pages=not dry_run)
                       for name in hashes]
        blobs = [(SLOT_CODEDIRECTORY, directories[0]), (SLOT_REQUIREMENTS, special[2])]
        blobs += [(SLOT_ALTERNATE + index, cd) for index, cd in enumerate(directories[1:])]
        if authority and dry_run:
            cms = b"\0" * 8192  # room for the certificates and the signature
        elif authority:
            cms = _cms_signature(directories[0], authority, team)
        else:
            cms = b""
        blobs.append((SLOT_CMS, struct.pack(">II", CSMAGIC_BLOBWRAPPER, 8 + len(cms)) + cms))
        offset = 12 + 8 * len(blobs)
        index = b""
        body = b""
        for slot, blob in blobs:
            index += struct.pack(">II", slot, offset + len(body))
            body += blob
        return struct.pack(">III", CSMAGIC_EMBEDDED_SIGNATURE, offset + len(body), len(blobs)) + index + body


def code_directory_hashes(data: bytes):
    """The CDHash (20 bytes, of the strongest CodeDirectory) of each slice of a signed file."""
    result = []
    for _, _, slice_data in _slices(data):
        image = MachO(slice_data)
        command = image.signature_command()
        if command is None:
            raise SignError("unsigned slice")
        dataoff, datasize = struct.unpack_from("<II", slice_data, command + 8)
        blob = slice_data[dataoff:dataoff + datasize]
        count = struct.unpack_from(">I", blob, 8)[0]
        best = None
        for number in range(count):
            slot, offset = struct.unpack_from(">II", blob, 12 + 8 * number)
            if slot == SLOT_CODEDIRECTORY or SLOT_ALTERNATE <= slot < SLOT_ALTERNATE + 5:
                length = struct.unpack_from(">I", blob, offset + 4)[0]
                hash_type = blob[offset + 37]
                name = {1: "sha1", 2: "sha256"}[hash_type]
                if best is None or hash_type > best[0]:
                    best = (hash_type, _digest(name, blob[offset:offset + length])[:20])
        result.append((image.cpu, image.subtype, best[1]))
    return result


def designated_cdhash(data: bytes) -> bytes:
    """The CDHash a parent's seal records: of the arm64 slice when there is one, else the first."""
    hashes = code_directory_hashes(data)
    for cpu, subtype, cdhash in hashes:
        if cpu == CPU_ARM64 and subtype & 0x00FFFFFF == 0:
            return cdhash
    return hashes[0][2]


# ---- universal files ----

def _slices(data: bytes):
    """(cpu, subtype, bytes) of each slice with its fat entry, or the one thin image."""
    magic = struct.unpack_from(">I", data, 0)[0]
    if magic not in (FAT_MAGIC, FAT_MAGIC_64):
        return [(None, None, data)]
    wide = magic == FAT_MAGIC_64
    count = struct.unpack_from(">I", data, 4)[0]
    result = []
    for index in range(count):
        if wide:
            cpu, subtype, offset, size, align, _ = struct.unpack_from(">IIQQII", data, 8 + 32 * index)
        else:
            cpu, subtype, offset, size, align = struct.unpack_from(">IIIII", data, 8 + 20 * index)
        result.append(((cpu, subtype, align), None, data[offset:offset + size]))
    return result


def sign_binary(data: bytes, identifier: str, hashes, special=None, team=None, authority=None) -> bytes:
    special = special or {}
    magic = struct.unpack_from(">I", data, 0)[0]
    if magic not in (FAT_MAGIC, FAT_MAGIC_64):
        return MachO(data).sign(identifier, hashes, special, team, authority)
    wide = magic == FAT_MAGIC_64
    entries = [(entry, MachO(content).sign(identifier, hashes, special, team, authority))
               for entry, _, content in _slices(data)]
    entry_size = 32 if wide else 20
    offset = 8 + entry_size * len(entries)
    header = struct.pack(">II", magic, len(entries))
    body = b""
    placed = []
    for (cpu, subtype, align), content in entries:
        offset = _round(offset, 1 << align)
        placed.append((offset, content))
        header += (struct.pack(">IIQQII", cpu, subtype, offset, len(content), align, 0) if wide
                   else struct.pack(">IIIII", cpu, subtype, offset, len(content), align))
        offset += len(content)
    out = bytearray(placed[-1][0] + len(placed[-1][1]))
    out[:len(header)] = header
    for at, content in placed:
        out[at:at + len(content)] = content
    return bytes(out)


# ---- CMS (only with --authority) ----

def _cms_signature(code_directory: bytes, authority: str, team) -> bytes:
    def run(*arguments, cwd):
        completed = subprocess.run(["openssl", *arguments], cwd=cwd, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        if completed.returncode != 0:
            raise SignError("openssl " + arguments[0] + ": " + completed.stderr.decode(errors="replace").strip())

    with tempfile.TemporaryDirectory(prefix="adhoc-sign-") as folder:
        curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        run("req", "-x509", *curve, "-keyout", "ca.key", "-out", "ca.pem", "-days", "3650",
            "-subj", "/CN=Corvane Test Certification Authority/O=Corvane Tests", cwd=folder)
        subject = "/CN=" + authority.replace("/", "\\/") + ("/OU=" + team if team else "") + "/O=Corvane Tests"
        run("req", *curve, "-keyout", "leaf.key", "-out", "leaf.csr", "-subj", subject, cwd=folder)
        run("x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "leaf.pem", "-days", "3650", cwd=folder)
        with open(os.path.join(folder, "cd.bin"), "wb") as handle:
            handle.write(code_directory)
        run("cms", "-sign", "-binary", "-nosmimecap", "-md", "sha256", "-in", "cd.bin", "-signer", "leaf.pem",
            "-inkey", "leaf.key", "-certfile", "ca.pem", "-outform", "DER", "-out", "cms.der", cwd=folder)
        with open(os.path.join(folder, "cms.der"), "rb") as handle:
            return handle.read()


# ---- bundles ----

def bundle_layout(path: str):
    """(Info.plist, seal base folder) of an application, framework or flat bundle."""
    contents = os.path.join(path, "Contents")
    if os.path.isfile(os.path.join(contents, "Info.plist")):
        return os.path.join(contents, "Info.plist"), contents, os.path.join(contents, "MacOS")
    version = os.path.realpath(os.path.join(path, "Versions", "Current"))
    if os.path.isdir(version):
        return os.path.join(version, "Resources", "Info.plist"), version, version
    return os.path.join(path, "Info.plist"), path, path


def sign_bundle(path: str, hashes, team=None, authority=None) -> bytes:
    """Signs the bundle at path (nested code first); returns its CDHash."""
    path = path.rstrip("/")
    info_path, base, executables = bundle_layout(path)
    with open(info_path, "rb") as handle:
        info_bytes = handle.read()
    info = plistlib.loads(info_bytes)
    seal_path = os.path.join(base, "_CodeSignature", "CodeResources")
    with open(seal_path, "rb") as handle:
        seal_bytes = handle.read()
    binary_seal = seal_bytes.startswith(b"bplist")
    seal = plistlib.loads(seal_bytes)
    files2 = seal.get("files2", {})
    files = {}
    for key in sorted(files2):
        attributes = files2[key]
        target = os.path.join(base, key)
        if not isinstance(attributes, dict):
            attributes = {}
        if "cdhash" in attributes:
            if os.path.isdir(target):
                cdhash = sign_bundle(target, hashes, team, authority)
            else:
                with open(target, "rb") as handle:
                    signed = sign_binary(handle.read(), os.path.basename(target), hashes, team=team,
                                         authority=authority)
                _replace(target, signed)
                cdhash = designated_cdhash(signed)
            attributes["cdhash"] = cdhash
            attributes["requirement"] = 'cdhash H"' + cdhash.hex() + '"'
        elif "symlink" in attributes:
            attributes["symlink"] = os.readlink(target)
        elif os.path.lexists(target):
            with open(target, "rb") as handle:
                content = handle.read()
            attributes["hash2"] = _digest("sha256", content)
            files[key] = {"hash": _digest("sha1", content), **({"optional": True} if attributes.get("optional") else {})}
        elif not attributes.get("optional"):
            raise SignError(f"{target}: sealed file missing")
        files2[key] = attributes
    seal["files2"] = files2
    seal["files"] = files
    seal.setdefault("rules", {})
    seal.setdefault("rules2", {})
    new_seal = plistlib.dumps(seal, fmt=plistlib.FMT_BINARY if binary_seal else plistlib.FMT_XML, sort_keys=True)
    _replace(seal_path, new_seal)
    executable = os.path.join(executables, info["CFBundleExecutable"])
    with open(executable, "rb") as handle:
        signed = sign_binary(handle.read(), info.get("CFBundleIdentifier", os.path.basename(path)), hashes,
                             {1: info_bytes, 3: new_seal}, team, authority)
    _replace(executable, signed)
    return designated_cdhash(signed)


def _replace(path: str, data: bytes) -> None:
    """Rewrites a file in place, keeping its mode and modification time."""
    st = os.stat(path)
    with open(path, "r+b") as handle:
        handle.write(data)
        handle.truncate(len(data))
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))


# ---- a minimal signable executable ----

def stub_executable(size: int, seed: str = "stub", cpu: int = CPU_ARM64, subtype: int = 0,
                    filler: bytes | None = None) -> bytes:
    """An MH_EXECUTE image of about `size` bytes: __TEXT (the header and filler, seeded unless
    given) and an empty __LINKEDIT ready for a signature. It is never meant to run."""
    commands = 72 + 72 + 16
    payload_start = 32 + commands
    if filler is None:
        filler = random.Random(seed).randbytes(max(0, size - payload_start))
    text_end = _round(payload_start + len(filler), 16)
    page = 0x4000
    header = struct.pack("<IIIIIIII", MH_MAGIC_64, cpu, subtype, MH_EXECUTE, 3, commands, 0x00200085, 0)
    text = struct.pack("<II16sQQQQIIII", LC_SEGMENT_64, 72, b"__TEXT", 0x100000000, _round(text_end, page), 0,
                       text_end, 5, 5, 0, 0)
    linkedit = struct.pack("<II16sQQQQIIII", LC_SEGMENT_64, 72, b"__LINKEDIT", 0x100000000 + _round(text_end, page),
                           0, text_end, 0, 1, 1, 0, 0)
    signature = struct.pack("<IIII", LC_CODE_SIGNATURE, 16, text_end, 0)
    image = header + text + linkedit + signature + filler
    return image + b"\0" * (text_end - len(image))


# ---- command line ----

def main(argv) -> int:
    parser = argparse.ArgumentParser(prog="adhoc_sign.py", description=__doc__.splitlines()[0])
    parser.add_argument("mode", choices=["file", "bundle", "stub"])
    parser.add_argument("path")
    parser.add_argument("size", nargs="?", type=int)
    parser.add_argument("--identifier")
    parser.add_argument("--hashes", default="sha1,sha256")
    parser.add_argument("--team")
    parser.add_argument("--authority")
    parser.add_argument("--seed", default="stub")
    args = parser.parse_args(argv)
    hashes = [name for name in args.hashes.split(",") if name]
    if not hashes or any(name not in HASHES for name in hashes):
        print("adhoc_sign.py: --hashes takes sha1 and sha256", file=sys.stderr)
        return 2
    try:
        if args.mode == "stub":
            if args.size is None:
                parser.print_usage(sys.stderr)
                return 2
            with open(args.path, "wb") as handle:
                handle.write(stub_executable(args.size, args.seed))
            os.chmod(args.path, 0o755)
        elif args.mode == "file":
            with open(args.path, "rb") as handle:
                data = handle.read()
            signed = sign_binary(data, args.identifier or os.path.basename(args.path), hashes, team=args.team,
                                 authority=args.authority)
            _replace(args.path, signed)
        else:
            sign_bundle(args.path, hashes, args.team, args.authority)
    except (SignError, OSError, KeyError, ValueError, struct.error) as error:
        print(f"adhoc_sign.py: {args.path}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
