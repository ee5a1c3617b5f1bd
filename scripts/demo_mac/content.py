"""Small makers of realistic names and file bodies, shared by the area modules."""

import gzip
import io
import json
import math
import random
import struct
import time
import uuid
import zipfile
import zlib

from .builder import DAY


def hex_name(rng, length=16, upper=False):
    text = "".join(rng.choice("0123456789abcdef") for _ in range(length))
    return text.upper() if upper else text


def uuid_text(rng):
    return str(uuid.UUID(int=rng.getrandbits(128), version=4)).upper()


def age(mac, rng, newest_days, oldest_days):
    """A modification time between `newest_days` and `oldest_days` ago."""
    return mac.days_ago(rng.uniform(newest_days, oldest_days))


def scatter(mac, folder, rng, count, smallest, largest, name, newest_days=0.2, oldest_days=90):
    """`count` files of random size in [smallest, largest] (scaled) named by name(rng, i)."""
    for i in range(count):
        mac.write_random(folder + "/" + name(rng, i), mac.size(rng.randint(smallest, largest)),
                         mtime=age(mac, rng, newest_days, oldest_days))


def syslog_text(mac, rng, process_names, lines, newest_days, oldest_days, host="MacBook-Pro"):
    """Lines in the classic syslog form, oldest first (fewer with a small --scale)."""
    lines = max(10, int(lines * min(1.0, mac.scale)))
    start = mac.days_ago(oldest_days)
    span = max(1.0, (oldest_days - newest_days) * DAY)
    stamps = sorted(start + rng.random() * span for _ in range(lines))
    messages = _SYSLOG_MESSAGES
    out = []
    for stamp in stamps:
        when = time.strftime("%b %d %H:%M:%S", time.gmtime(stamp))
        pick = rng.getrandbits(32)
        out.append("%s %s %s[%d]: %s" % (when, host, process_names[pick % len(process_names)], 80 + (pick >> 8) % 8900,
                                          messages[(pick >> 20) % len(messages)]))
    return "\n".join(out) + "\n"


_SYSLOG_MESSAGES = [
    "Service exited with abnormal code: 1",
    "ASL Sender Statistics",
    "com.apple.xpc.launchd[1] (com.apple.mdworker.shared): Service only ran for 0 seconds",
    "Sandbox: deny(1) file-read-data /private/var/db/diagnostics",
    "Connection invalid",
    "kernel[0]: AppleThunderboltNHIType3: link up",
    "configd[221]: network changed: v4(en0:192.168.1.23) DNS Proxy SMB",
    "powerd[98]: Wake reason: EC.LidOpen",
]


def gzip_bytes(data, mtime):
    buffer = io.BytesIO()
    with gzip.GzipFile(fileobj=buffer, mode="wb", mtime=int(mtime)) as out:
        out.write(data)
    return buffer.getvalue()


def dmg_trailer(rng, data_size):
    """The 512-byte "koly" block that ends a UDIF disk image."""
    block = bytearray(512)
    struct.pack_into(">4sIII", block, 0, b"koly", 4, 512, 1)
    struct.pack_into(">QQ", block, 0x18, 0, data_size)  # running data fork offset and length
    block[0x50:0x60] = rng.randbytes(16)  # segment id
    return bytes(block)


def xar_header():
    """The start of a flat installer package (xar archive)."""
    return struct.pack(">4sHHQQI", b"xar!", 28, 1, 1024, 4096, 1)


def zip_archive(mac, rng, members):
    """A real zip archive of `members` (name -> bytes), stored without compression so its
    size follows its content."""
    buffer = io.BytesIO()
    stamp = time.gmtime(mac.days_ago(rng.uniform(5, 60)))[:6]
    with zipfile.ZipFile(buffer, "w", compression=zipfile.ZIP_STORED) as archive:
        for name, data in members.items():
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.external_attr = 0o644 << 16
            archive.writestr(info, data)
    return buffer.getvalue()


def png_image(width, height, rng):
    """A real PNG of a soft diagonal colour wash whose colours come from `rng`."""
    base = bytearray()
    r0, g0, b0 = rng.randrange(256), rng.randrange(256), rng.randrange(256)
    for x in range(width + height):
        base.extend(((r0 + x) % 256, (g0 + x // 2) % 256, (b0 + 255 - x % 256) % 256))
    base = bytes(base)
    return png_rgb(width, height, (base[3 * y:3 * (y + width)] for y in range(height)))


def png_rgb(width, height, rows):
    """A real PNG of `height` rows of `width` RGB pixels (3 bytes each)."""
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")


_TIMES16 = bytes((i * 16) & 0xFF for i in range(256))
_LOW4 = bytes(i & 0x0F for i in range(256))


def scene_rows(scene, width, height, grain=0):
    """The rows (RGB bytes) of textured scene number `scene`: a two-colour gradient under a
    dozen overlapping rectangles and ellipses, with a fine grain. Shapes are placed in
    proportions of the frame, so the same scene at two sizes is a picture and its resized copy,
    and with another `grain` a picture saved again. Picture-like on purpose: a flat wash has no
    edges of its own, and look-alike searches see only its border."""
    rng = random.Random(7919 * scene + 17)
    colour = lambda: (rng.randrange(256), rng.randrange(256), rng.randrange(256))
    top, bottom = colour(), colour()
    shapes = []
    for k in range(1, 13):
        x0, y0 = rng.uniform(0.0, 0.85), rng.uniform(0.0, 0.85)
        w, h = rng.uniform(0.08, 0.4), rng.uniform(0.08, 0.4)
        shapes.append((k, rng.random() < 0.5, x0, y0, min(1.0, x0 + w), min(1.0, y0 + h), colour()))
    noise = random.Random(104729 * scene + 31 * grain + 5)
    clamp = lambda value: 0 if value < 0 else 255 if value > 255 else value
    shape_tables = [bytearray(256) for _ in range(3)]
    for k, _, _, _, _, _, rgb in shapes:
        for n in range(16):
            for ch in range(3):
                shape_tables[ch][k * 16 + n] = clamp(rgb[ch] + 2 * n - 15)
    tables = {}
    rows = []
    for y in range(height):
        v = (y + 0.5) / height
        index = bytearray(width)
        for k, ellipse, x0, y0, x1, y1, _ in shapes:
            if not y0 <= v < y1:
                continue
            if ellipse:
                dy = (v - (y0 + y1) / 2) / ((y1 - y0) / 2)
                half = (x1 - x0) / 2 * math.sqrt(max(0.0, 1 - dy * dy))
                a, b = int(((x0 + x1) / 2 - half) * width), int(((x0 + x1) / 2 + half) * width)
            else:
                a, b = int(x0 * width), int(x1 * width)
            if b > a:
                index[a:b] = bytes((k,)) * (b - a)
        level = int(v * 63)
        if level not in tables:
            background = [round(top[ch] + (bottom[ch] - top[ch]) * level / 63) for ch in range(3)]
            tables[level] = []
            for ch in range(3):
                table = bytearray(shape_tables[ch])
                for n in range(16):
                    table[n] = clamp(background[ch] + 2 * n - 15)
                tables[level].append(bytes(table))
        key = (int.from_bytes(index.translate(_TIMES16), "big") |
               int.from_bytes(noise.randbytes(width).translate(_LOW4), "big")).to_bytes(width, "big")
        row = bytearray(3 * width)
        for ch in range(3):
            row[ch::3] = key.translate(tables[level][ch])
        rows.append(bytes(row))
    return rows


def ips_report(mac, rng, process, bundle_id, version, stamp):
    """A crash report in the two-part .ips form: a JSON header line, then a JSON body."""
    header = {
        "app_name": process,
        "timestamp": time.strftime("%Y-%m-%d %H:%M:%S.00 +0100", time.gmtime(stamp)),
        "app_version": version,
        "slice_uuid": uuid_text(rng).lower(),
        "build_version": version,
        "platform": 1,
        "bundleID": bundle_id,
        "share_with_app_devs": 0,
        "is_first_party": 0,
        "bug_type": "309",
        "os_version": "macOS 14.5 (23F79)",
        "incident_id": uuid_text(rng),
        "name": process,
    }
    threads = [{"id": rng.randint(10000, 99999), "frames": [
        {"imageOffset": rng.randint(1000, 900000), "symbol": "objc_msgSend", "imageIndex": 0}
        for _ in range(rng.randint(8, 30))]} for _ in range(rng.randint(4, 12))]
    body = {
        "uptime": rng.randint(1000, 900000),
        "procName": process,
        "exception": {"type": "EXC_BAD_ACCESS", "signal": "SIGSEGV", "subtype": "KERN_INVALID_ADDRESS"},
        "threads": threads,
    }
    return json.dumps(header) + "\n" + json.dumps(body, indent=2) + "\n"


def crash_report(rng, process, bundle_id, version, stamp):
    """A crash report in the older plain-text .crash form."""
    lines = [
        "Process:               %s [%d]" % (process, rng.randint(300, 90000)),
        "Path:                  /Applications/%s.app/Contents/MacOS/%s" % (process, process),
        "Identifier:            " + bundle_id,
        "Version:               " + version,
        "Code Type:             ARM-64 (Native)",
        "Date/Time:             " + time.strftime("%Y-%m-%d %H:%M:%S.000 +0100", time.gmtime(stamp)),
        "OS Version:            macOS 14.5 (23F79)",
        "",
        "Exception Type:        EXC_CRASH (SIGABRT)",
        "",
        "Thread 0 Crashed:: Dispatch queue: com.apple.main-thread",
    ]
    for i in range(rng.randint(20, 60)):
        lines.append("%-3d libsystem_kernel.dylib        0x%016x __pthread_kill + %d" % (i, rng.getrandbits(48), rng.randint(4, 400)))
    return "\n".join(lines) + "\n"

