#!/usr/bin/env python3
"""Writes the Mac's shared file lists for test fixtures and the demo Mac, with Python's own
plistlib (so the UIDs of the keyed archives are real binary UID objects, marker 0x8) and
bookmark data in the "book" format.

  shared_file_list.py OUTPUT < REQUEST.json

REQUEST: {"kind": "sfl2" | "btm", "items": [ITEM, ...]}; an ITEM is
{"path": "/Users/me/a.pdf"} (a file on the startup volume) or {"url": "smb://nas/share"} (a
server), with optional "name" (the bookmark's display name), "uuid" (default: made from the
path or URL) and, for "sfl2", "visibility" (default 0).

  - "sfl2": what ~/Library/Application Support/com.apple.sharedfilelist/*.sfl2 holds: the root
    NSDictionary {"items": NSArray of NSDictionary {"Bookmark", "uuid", "visibility",
    "CustomItemProperties"}, "properties": NSDictionary}.
  - "btm": the legacy login list (backgrounditems.btm): a BackgroundItems object whose
    containers hold Storage items, each with a name, a uuid and a Bookmark object around the
    bookmark data.

Only the standard library is needed. Exit status: 0 written, 2 bad input.
"""

from __future__ import annotations

import json
import os
import plistlib
import struct
import sys
import tempfile
import uuid as uuidlib

# ---- Bookmark data ("book") ----

T_STRING, T_DATA, T_INT64, T_DATE, T_TRUE, T_ARRAY, T_URL = 0x0101, 0x0201, 0x0304, 0x0400, 0x0501, 0x0601, 0x0901
K_PATH, K_FILE_IDS, K_CREATION = 0x1004, 0x1005, 0x1040
K_VOLUME_PATH, K_VOLUME_URL, K_VOLUME_NAME, K_VOLUME_BOOT = 0x2002, 0x2005, 0x2010, 0x2030
K_DISPLAY_NAME = 0xF017


class _Items:
    def __init__(self):
        self.data = bytearray(4)  # the first TOC's offset goes here

    def add(self, kind, payload: bytes) -> int:
        offset = len(self.data)
        self.data += struct.pack("<II", len(payload), kind) + payload
        while len(self.data) % 4:
            self.data += b"\0"
        return offset


def bookmark(path: str | None = None, url: str | None = None, name: str | None = None,
             volume_name: str = "Macintosh HD") -> bytes:
    """Bookmark data for a file path on the startup volume, or for a server URL."""
    items = _Items()
    toc = []
    if path is not None:
        components = [c for c in path.split("/") if c]
        offsets = [items.add(T_STRING, c.encode()) for c in components]
        toc.append((K_PATH, items.add(T_ARRAY, b"".join(struct.pack("<I", o) for o in offsets))))
        ids = [items.add(T_INT64, struct.pack("<q", 1000 + i)) for i in range(len(components))]
        toc.append((K_FILE_IDS, items.add(T_ARRAY, b"".join(struct.pack("<I", o) for o in ids))))
        toc.append((K_CREATION, items.add(T_DATE, struct.pack(">d", 700000000.0))))
        toc.append((K_VOLUME_PATH, items.add(T_STRING, b"/")))
        toc.append((K_VOLUME_URL, items.add(T_URL, b"file:///")))
        toc.append((K_VOLUME_NAME, items.add(T_STRING, volume_name.encode())))
        toc.append((K_VOLUME_BOOT, items.add(T_TRUE, b"")))
    if url is not None:
        toc.append((K_VOLUME_URL, items.add(T_URL, url.encode())))
    if name is not None:
        toc.append((K_DISPLAY_NAME, items.add(T_STRING, name.encode())))
    toc.sort()
    toc_offset = len(items.data)
    items.data += struct.pack("<IIIII", 12 * len(toc) + 12, 0xFFFFFFFE, 1, 0, len(toc))
    for key, offset in toc:
        items.data += struct.pack("<III", key, offset, 0)
    struct.pack_into("<I", items.data, 0, toc_offset)
    header_size = 0x30
    header = b"book" + struct.pack("<III", header_size + len(items.data), 0x10040000, header_size)
    header += b"\0" * (header_size - len(header))
    return header + bytes(items.data)


# ---- Keyed archives ----

class _Archive:
    def __init__(self):
        self.objects = ["$null"]
        self.classes = {}

    def add(self, value) -> plistlib.UID:
        self.objects.append(value)
        return plistlib.UID(len(self.objects) - 1)

    def klass(self, name, chain) -> plistlib.UID:
        if name not in self.classes:
            self.classes[name] = self.add({"$classname": name, "$classes": [name] + chain})
        return self.classes[name]

    def array(self, uids) -> plistlib.UID:
        return self.add({"NS.objects": list(uids), "$class": self.klass("NSMutableArray", ["NSArray", "NSObject"])})

    def dictionary(self, pairs) -> plistlib.UID:
        keys = [self.add(key) for key, _ in pairs]
        values = [value for _, value in pairs]
        return self.add({"NS.keys": keys, "NS.objects": values,
                         "$class": self.klass("NSDictionary", ["NSObject"])})

    def archive(self, root) -> bytes:
        top = {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": root}, "$objects": self.objects}
        return plistlib.dumps(top, fmt=plistlib.FMT_BINARY, sort_keys=False)


def _uuid(item) -> str:
    if "uuid" in item:
        return item["uuid"]
    return str(uuidlib.uuid5(uuidlib.NAMESPACE_URL, item.get("path") or item.get("url") or "")).upper()


def _bookmark(item) -> bytes:
    return bookmark(path=item.get("path"), url=item.get("url"), name=item.get("name"))


def sfl2(items) -> bytes:
    archive = _Archive()
    entries = []
    for item in items:
        # The dictionary's values are added before it, as the archiver writes them.
        data = archive.add(_bookmark(item))
        ident = archive.add(_uuid(item))
        visibility = archive.add(int(item.get("visibility", 0)))
        properties = archive.dictionary([])
        entries.append(archive.dictionary([("Bookmark", data), ("uuid", ident), ("visibility", visibility),
                                           ("CustomItemProperties", properties)]))
    listed = archive.array(entries)
    properties = archive.dictionary([("com.apple.LSSharedFileList.ForceTemplateIcons", archive.add(False))])
    root = archive.dictionary([("items", listed), ("properties", properties)])
    return archive.archive(root)


def background_items(items) -> bytes:
    archive = _Archive()
    stored = []
    for item in items:
        data = archive.add(_bookmark(item))
        mark = archive.add({"data": data, "$class": archive.klass("Bookmark", ["NSObject"])})
        fields = {"uuid": archive.add(_uuid(item)), "bookmark": mark, "type": 4,
                  "$class": archive.klass("Storage", ["NSObject"])}
        if "name" in item:
            fields["name"] = archive.add(item["name"])
        stored.append(archive.add(fields))
    container = archive.add({"internalItems": archive.array(stored), "name": archive.add("Login Items"),
                             "$class": archive.klass("Container", ["NSObject"])})
    root = archive.add({"version": 4, "allContainers": archive.array([container]),
                        "$class": archive.klass("BackgroundItems", ["NSObject"])})
    return archive.archive(root)


def write(path: str, data: bytes) -> None:
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    handle, temporary = tempfile.mkstemp(dir=folder)
    with os.fdopen(handle, "wb") as out:
        out.write(data)
    os.chmod(temporary, 0o644)
    os.replace(temporary, path)


def main(argv) -> int:
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    try:
        request = json.load(sys.stdin)
        maker = {"sfl2": sfl2, "btm": background_items}[request["kind"]]
        data = maker(request["items"])
    except (ValueError, KeyError, TypeError) as error:
        print("shared_file_list.py: bad request: %s" % error, file=sys.stderr)
        return 2
    write(argv[1], data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
