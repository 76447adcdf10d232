"""Small solid-colour images in the formats the agent sniffs, made at test time,
and the mean colour of a screenshot."""

import os
import struct
import subprocess
import tempfile
import zlib


def png(width, height, rgb):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height))
            + chunk(b"IEND", b""))


def gif(width, height, rgb):
    # 7-bit codes plus one make every LZW code exactly one byte; a clear code
    # every 100 pixels keeps the code table from growing past 8 bits, so the
    # pixel indexes can be written as they are.
    clear, end = 128, 129
    codes = bytearray([clear])
    for i in range(width * height):
        if i and i % 100 == 0:
            codes.append(clear)
        codes.append(0)
    codes.append(end)
    blocks = b"".join(bytes([len(codes[i:i + 255])]) + codes[i:i + 255]
                      for i in range(0, len(codes), 255))
    palette = bytes(rgb) + b"\x00\x00\x00" * 127
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF6, 0, 0) + palette
            + b"," + struct.pack("<HHHHB", 0, 0, width, height, 0)
            + b"\x07" + blocks + b"\x00;")


def jpeg(width, height, rgb):
    ppm = b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb) * (width * height)
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.ppm")
        with open(source, "wb") as f:
            f.write(ppm)
        return subprocess.run(["cjpeg", "-quality", "95", source],
                              check=True, capture_output=True).stdout


def ppm_middle_mean(data, step=8):
    """The mean (r, g, b) of the middle 80% of a binary PPM's pixels (`data`,
    the whole file), sampling every `step`-th pixel of every `step`-th row."""
    magic, size, top, pixels = data.split(b"\n", 3)
    width, height = map(int, size.split())
    sums, n = [0, 0, 0], 0
    for y in range(height // 10, height * 9 // 10, step):
        row = pixels[3 * width * y:3 * width * (y + 1)]
        for x in range(width // 10, width * 9 // 10, step):
            for i in range(3):
                sums[i] += row[3 * x + i]
            n += 1
    return tuple(s // n for s in sums)
