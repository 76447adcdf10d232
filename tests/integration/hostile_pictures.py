"""Small picture files that are large, slow or misleading when decoded, made at
test time (standard library plus cjpeg). Each function returns the file's bytes.

Run as a program it writes every one into a folder, for measuring by hand:
    python3 tests/integration/hostile_pictures.py /tmp/pictures
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib


def _chunk(kind, data, length=None):
    return (struct.pack(">I", len(data) if length is None else length) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def _png(width, height, depth, colour_type, idat, interlace=0):
    return (b"\x89PNG\r\n\x1a\n"
            + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0,
                                          interlace))
            + _chunk(b"IDAT", idat) + _chunk(b"IEND", b""))


def png_text_claiming_2_gib():
    """52 bytes: a 1x1 header, then a tEXt chunk that claims 0x7FFFFFFF bytes."""
    head = b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
    return head + struct.pack(">I", 0x7FFFFFFF) + b"tEXt" + b"Comment\x00abc"


def _zlib_of_zeros(total, piece):
    """The zlib stream of `total` zero bytes without compressing them all: one
    fully flushed deflate of `piece` zeros repeated (`total` a multiple of it)."""
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = deflate.compress(bytes(piece)) + deflate.flush(zlib.Z_FULL_FLUSH)
    adler = ((total % 65521) << 16) | 1  # every byte zero: a stays 1, b counts them
    return b"\x78\xda" + block * (total // piece) + b"\x03\x00" + struct.pack(">I", adler)


def tiff_one_huge_strip(width=10000, height=7000, samples=30):
    """16-bit samples, all zero, in one deflate strip: about 4 MB for 4.2 GB."""
    row = width * samples * 2
    strip = _zlib_of_zeros(row * height, row * 100)
    entries = [(256, 4, 1, width), (257, 4, 1, height), (259, 3, 1, 8),  # deflate
               (262, 3, 1, 1), (273, 4, 1, 0), (277, 3, 1, samples), (278, 4, 1, height),
               (279, 4, 1, len(strip)), (284, 3, 1, 1)]
    # BitsPerSample (258) has one value per sample, stored after the IFD; the
    # extra samples (338) after it.
    extra = samples - 1
    ifd_size = 2 + 12 * (len(entries) + 3) + 4
    bits_at = 8 + ifd_size
    extra_at = bits_at + 2 * samples
    strip_at = extra_at + 2 * extra
    entries += [(258, 3, samples, bits_at), (338, 3, extra, extra_at), (339, 3, 1, 1)]
    entries = [(t, k, n, strip_at if t == 273 else v) for t, k, n, v in entries]
    entries.sort()
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if kind == 3 and count == 1:
            ifd += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            ifd += struct.pack("<HHII", tag, kind, count, value)
    ifd += struct.pack("<I", 0)
    return (b"II*\x00" + struct.pack("<I", 8) + ifd + struct.pack("<%dH" % samples, *[16] * samples)
            + struct.pack("<%dH" % extra, *[0] * extra) + strip)


def _cjpeg(header, pixels, *options):
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.pnm")
        with open(source, "wb") as f:
            f.write(header)
            f.write(pixels)
        return subprocess.run(["cjpeg", *options, source], check=True,
                              capture_output=True).stdout


def _jpeg_segments(data):
    """(marker, bytes) for each marker of the file, a scan with its entropy data."""
    segments, at = [], 2
    while at < len(data):
        marker = data[at + 1]
        if marker == 0xD9:
            segments.append((marker, data[at:at + 2]))
            break
        end = at + 2 + struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker == 0xDA:
            while not (data[end] == 0xFF and data[end + 1] not in (0x00, *range(0xD0, 0xD8))):
                end += 1
        segments.append((marker, data[at:end]))
        at = end
    return segments


def jpeg_last_scan_repeated(side=10000, repeats=600):
    """A progressive grey JPEG whose last scan (with its tables) comes `repeats` more times."""
    data = _cjpeg(b"P5\n%d %d\n255\n" % (side, side), b"\x80" * (side * side), "-progressive")
    segments = _jpeg_segments(data)
    last = len(segments) - 2
    first = last
    while segments[first - 1][0] == 0xC4:  # the Huffman tables of the last scan
        first -= 1
    scan = b"".join(s for _, s in segments[first:last + 1])
    return data[:2] + b"".join(s for _, s in segments[:-1]) + scan * repeats + b"\xff\xd9"


def jpeg_one_coefficient_per_scan(width=10000, height=6000):
    """A progressive grey JPEG of 64 consistent scans: the DC, then each AC
    coefficient on its own."""
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "scans")
        with open(script, "w") as f:
            f.write("0: 0 0 0 0;\n" + "".join("0: %d %d 0 0;\n" % (k, k) for k in range(1, 64)))
        return _cjpeg(b"P5\n%d %d\n255\n" % (width, height), b"\x80" * (width * height),
                      "-scans", script)


def _segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def jpeg_claiming(width, height, components, progressive, data_bytes):
    """A hand-made JPEG of that size whose entropy data (`data_bytes` zero
    bytes: flat blocks) ends long before the picture does, then EOI."""
    ids = range(1, components + 1)
    frame = struct.pack(">BHHB", 8, height, width, components) + b"".join(
        bytes([i, 0x11, 0]) for i in ids)
    one_code = bytes([1] + [0] * 15) + b"\x00"  # one code of one bit, for symbol 0
    tables = _segment(0xC4, b"\x00" + one_code) + _segment(0xC4, b"\x10" + one_code)
    scan = bytes([components]) + b"".join(bytes([i, 0x00]) for i in ids)
    scan += b"\x00\x00\x00" if progressive else b"\x00\x3f\x00"
    return (b"\xff\xd8" + _segment(0xDB, b"\x00" + b"\x01" * 64)
            + _segment(0xC2 if progressive else 0xC0, frame) + tables + _segment(0xDA, scan)
            + b"\x00" * data_bytes + b"\xff\xd9")


def _exif_orientation(value):
    """An Exif APP1 body holding only IFD0 with one Orientation entry."""
    return (b"Exif\x00\x00II*\x00" + struct.pack("<IHHHIHH", 8, 1, 0x0112, 3, 1, value, 0)
            + struct.pack("<I", 0))


def jpeg_turned_with_app1_flood(segments=5000):
    """A 720x1280 JPEG, red above green, whose Exif says "turn 90 degrees
    clockwise" (so it shows green left, red right), followed by `segments`
    more APP1 segments of the largest size, each another Exif block that says
    "turn the other way"."""
    half = 720 * 640
    data = _cjpeg(b"P6\n720 1280\n255\n", bytes([220, 20, 30]) * half + bytes([20, 200, 40]) * half,
                  "-quality", "90")
    other = _exif_orientation(8)
    flood = _segment(0xE1, other + b"\x00" * (0xFFFF - 2 - len(other)))
    return data[:2] + _segment(0xE1, _exif_orientation(6)) + flood * segments + data[2:]


def jpeg_cut_to_a_third():
    """A 1920x1080 JPEG of noise-like content, cut to a third, then EOI."""
    pixels = bytes((x * 7 + y * 13 + (x * y) % 251) % 256
                   for y in range(1080) for x in range(1920 * 3))
    data = _cjpeg(b"P6\n1920 1080\n255\n", pixels, "-quality", "90")
    return data[:len(data) // 3] + b"\xff\xd9"


def _gif(screen, frame, codes):
    """One frame of 1-bit colour indexes, 2-colour global table (black, white),
    LZW data given as the bytes of 3-bit codes."""
    return (b"GIF89a" + struct.pack("<HHBBB", *screen, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"
            + b"," + struct.pack("<HHHHB", *frame, 0) + b"\x02"
            + bytes([len(codes)]) + codes + b"\x00;")


# Clear (4), white (1), end (5) as 3-bit codes, least significant bit first.
_ONE_WHITE_PIXEL = bytes([0x4C, 0x01])


def gif_huge_screen_one_pixel():
    """35 bytes: a 10000x10000 logical screen and one white pixel in its corner."""
    return _gif((10000, 10000), (0, 0, 1, 1), _ONE_WHITE_PIXEL)


def gif_frame_outside_screen():
    """The only frame lies right of and below its 16x16 logical screen."""
    return _gif((16, 16), (100, 100, 1, 1), _ONE_WHITE_PIXEL)


def png_interlaced_1bit(side=10000):
    """A 1-bit grey Adam7 PNG, all black: about 12 KB for 100 million pixels."""
    raw = bytearray()
    for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
                           (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
        columns = (side - x0 + dx - 1) // dx
        rows = (side - y0 + dy - 1) // dy
        if columns and rows:
            raw += bytes(1 + (columns + 7) // 8) * rows
    return _png(side, side, 1, 0, zlib.compress(bytes(raw), 9), interlace=1)


def png_wide_halves(width=32767, height=1200, left=(220, 20, 30), right=(20, 200, 40)):
    """RGB, the left half of the columns `left`, the rest `right`; every row
    after the first is filtered "up", so the stream stays small."""
    first = b"\x00" + bytes(left) * (width // 2) + bytes(right) * (width - width // 2)
    rest = (b"\x02" + bytes(width * 3)) * (height - 1)
    return _png(width, height, 8, 2, zlib.compress(first + rest, 6))


ALL = {
    "1-png-text-2gib.png": png_text_claiming_2_gib,
    "2-tiff-huge-strip.tif": tiff_one_huge_strip,
    "3-jpeg-600-scans.jpg": jpeg_last_scan_repeated,
    "3-jpeg-64-scans.jpg": jpeg_one_coefficient_per_scan,
    "4-jpeg-cmyk-10000.jpg": lambda: jpeg_claiming(10000, 10000, 4, True, 1000),
    "5-gif-huge-screen.gif": gif_huge_screen_one_pixel,
    "5-png-interlaced-1bit.png": png_interlaced_1bit,
    "6-png-32767-wide.png": png_wide_halves,
    "7-jpeg-cut-third.jpg": jpeg_cut_to_a_third,
    "7-jpeg-claiming-10000.jpg": lambda: jpeg_claiming(10000, 10000, 1, False, 300),
    "8-gif-frame-outside.gif": gif_frame_outside_screen,
}

if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, make in ALL.items():
        with open(os.path.join(sys.argv[1], name), "wb") as f:
            f.write(make())
