#!/usr/bin/env python3
"""Makes the EXIF-turned photos of the demo Mac's similar-image series, committed beside this
script so that building the demo needs no JPEG encoder.

Each photo is a scene of content.scene_rows stored turned in its pixels, with the EXIF
orientation that shows it upright again, as a phone camera writes a photo taken upright or
upside down. The demo puts each beside an upright PNG of the same scene, and the look-alike
search groups the two. A small baseline JPEG encoder (4:4:4, the standard tables of ITU-T T.81
Annex K) is included; it is slow, and meant to be run rarely:

    python3 scripts/demo_mac/assets/make_turned_photos.py
"""

import math
import os
import struct
import sys

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__ folders
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

from demo_mac.content import scene_rows  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# name, scene, width and height as shown, EXIF orientation, JPEG quality
PHOTOS = (
    ("IMG_4501.JPG", 41, 480, 640, 6),
    ("IMG_4502.JPG", 42, 480, 640, 8),
    ("IMG_4503.JPG", 43, 640, 480, 3),
)
QUALITY = 92

_LUMA = (16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
         14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
         49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99)
_CHROMA = (17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
           47, 66, 99, 99, 99, 99, 99, 99) + (99,) * 32
_ZIGZAG = (0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,
           7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
           39, 46, 53, 60, 61, 54, 47, 55, 62, 63)
_AC_LUMA_VALUES = bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a"
    "3435363738393a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a929394"
    "95969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8"
    "e9eaf1f2f3f4f5f6f7f8f9fa")
_AC_CHROMA_VALUES = bytes.fromhex(
    "000102031104052131061241510761711322328108144291a1b1c109233352f0156272d10a162434e125f11718191a262728"
    "292a35363738393a434445464748494a535455565758595a636465666768696a737475767778797a82838485868788898a92"
    "939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7"
    "e8e9eaf2f3f4f5f6f7f8f9fa")
# (table class and id, code lengths 1-16, values)
_HUFFMAN = {
    "dc0": (0x00, (0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0), bytes(range(12))),
    "ac0": (0x10, (0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D), _AC_LUMA_VALUES),
    "dc1": (0x01, (0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0), bytes(range(12))),
    "ac1": (0x11, (0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77), _AC_CHROMA_VALUES),
}
_COSINES = [[(math.sqrt(0.5) if u == 0 else 1.0) / 2 * math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)]
            for u in range(8)]


def _scaled_table(table, quality):
    scale = 5000 / quality if quality < 50 else 200 - 2 * quality
    return [min(255, max(1, int((value * scale + 50) // 100))) for value in table]


def _codes(bits, values):
    """Canonical Huffman codes: value -> (code, length)."""
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class _BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.value = 0
        self.count = 0

    def write(self, code, length):
        self.value = (self.value << length) | code
        self.count += length
        while self.count >= 8:
            self.count -= 8
            byte = (self.value >> self.count) & 0xFF
            self.out.append(byte)
            if byte == 0xFF:
                self.out.append(0)
        self.value &= (1 << self.count) - 1

    def flush(self):
        if self.count:
            self.write((1 << (8 - self.count)) - 1, 8 - self.count)


def _category(value):
    magnitude = abs(value)
    size = magnitude.bit_length()
    return size, (value if value >= 0 else value + (1 << size) - 1)


def _encode_block(block, quant, previous_dc, dc_codes, ac_codes, bits):
    rows = [[sum(_COSINES[v][x] * block[y * 8 + x] for x in range(8)) for v in range(8)] for y in range(8)]
    coefficients = [0] * 64
    for u in range(8):
        for v in range(8):
            value = sum(_COSINES[u][y] * rows[y][v] for y in range(8))
            coefficients[u * 8 + v] = int(round(value / quant[u * 8 + v]))
    dc = coefficients[0]
    size, extra = _category(dc - previous_dc)
    bits.write(*dc_codes[size])
    if size:
        bits.write(extra, size)
    run = 0
    for k in range(1, 64):
        value = coefficients[_ZIGZAG[k]]
        if value == 0:
            run += 1
            continue
        while run > 15:
            bits.write(*ac_codes[0xF0])
            run -= 16
        size, extra = _category(value)
        bits.write(*ac_codes[(run << 4) | size])
        bits.write(extra, size)
        run = 0
    if run:
        bits.write(*ac_codes[0x00])
    return dc


def _segment(marker, body):
    return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body


def _exif(orientation):
    """APP1 body: the maker, the model and the orientation in a big-endian TIFF IFD."""
    make, model = b"Apple\0", b"iPhone 13\0"
    entries = 3
    data_offset = 8 + 2 + entries * 12 + 4
    ifd = struct.pack(">H", entries)
    ifd += struct.pack(">HHII", 0x010F, 2, len(make), data_offset)
    ifd += struct.pack(">HHII", 0x0110, 2, len(model), data_offset + len(make))
    ifd += struct.pack(">HHIHH", 0x0112, 3, 1, orientation, 0)
    ifd += struct.pack(">I", 0)
    return b"Exif\0\0" + b"MM\0\x2a" + struct.pack(">I", 8) + ifd + make + model


def jpeg(rows, width, height, quality, orientation):
    """A baseline JPEG of `rows` (RGB bytes), stored as given, with an EXIF orientation."""
    tables = (_scaled_table(_LUMA, quality), _scaled_table(_CHROMA, quality))
    out = bytearray(b"\xff\xd8")
    out += _segment(0xE1, _exif(orientation))
    for index, table in enumerate(tables):
        out += _segment(0xDB, bytes([index]) + bytes(table[_ZIGZAG[k]] for k in range(64)))
    out += _segment(0xC0, struct.pack(">BHHB", 8, height, width, 3) + bytes([1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1]))
    for name in ("dc0", "ac0", "dc1", "ac1"):
        klass, counts, values = _HUFFMAN[name]
        out += _segment(0xC4, bytes([klass]) + bytes(counts) + values)
    out += _segment(0xDA, bytes([3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0]))

    # YCbCr planes, level-shifted, edges repeated up to whole blocks.
    padded_w, padded_h = (width + 7) // 8 * 8, (height + 7) // 8 * 8
    planes = [[], [], []]
    for y in range(padded_h):
        row = rows[min(y, height - 1)]
        for x in range(padded_w):
            i = 3 * min(x, width - 1)
            r, g, b = row[i], row[i + 1], row[i + 2]
            planes[0].append(0.299 * r + 0.587 * g + 0.114 * b - 128)
            planes[1].append(-0.168736 * r - 0.331264 * g + 0.5 * b)
            planes[2].append(0.5 * r - 0.418688 * g - 0.081312 * b)
    codes = [(_codes(*_HUFFMAN["dc0"][1:]), _codes(*_HUFFMAN["ac0"][1:])),
             (_codes(*_HUFFMAN["dc1"][1:]), _codes(*_HUFFMAN["ac1"][1:]))]
    bits = _BitWriter()
    previous = [0, 0, 0]
    for by in range(0, padded_h, 8):
        for bx in range(0, padded_w, 8):
            for component in range(3):
                plane = planes[component]
                block = [plane[(by + y) * padded_w + bx + x] for y in range(8) for x in range(8)]
                which = 0 if component == 0 else 1
                previous[component] = _encode_block(block, tables[which], previous[component], codes[which][0],
                                                     codes[which][1], bits)
    bits.flush()
    out += bits.out + b"\xff\xd9"
    return bytes(out)


def _turned(rows, width, height, orientation):
    """The stored pixels of a picture shown as `rows`: what the orientation turns back upright."""
    pixel = lambda x, y: rows[y][3 * x:3 * x + 3]
    if orientation == 3:  # shown turned by 180 degrees
        return [b"".join(pixel(width - 1 - x, height - 1 - y) for x in range(width)) for y in range(height)], width, height
    if orientation == 6:  # shown turned 90 degrees clockwise: stored turned counter-clockwise
        return [b"".join(pixel(width - 1 - y, x) for x in range(height)) for y in range(width)], height, width
    if orientation == 8:  # shown turned 90 degrees counter-clockwise: stored turned clockwise
        return [b"".join(pixel(y, height - 1 - x) for x in range(height)) for y in range(width)], height, width
    return rows, width, height


def main():
    for name, scene, width, height, orientation in PHOTOS:
        stored, stored_w, stored_h = _turned(scene_rows(scene, width, height), width, height, orientation)
        data = jpeg(stored, stored_w, stored_h, QUALITY, orientation)
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)
        print("%s: scene %d, %dx%d stored, orientation %d, %d bytes" % (name, scene, stored_w, stored_h,
                                                                       orientation, len(data)))


if __name__ == "__main__":
    main()
