#!/usr/bin/env python3
"""Converts an X window dump (xwd, 24/32-bit TrueColor ZPixmap) to PNG, optionally cropped,
and compares two dumps. Standard library only.

  xwd2png.py dump.xwd out.png [x y width height]
  xwd2png.py --diff a.xwd b.xwd x y width height   (prints how many pixels differ)
"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _, fmt, depth, width, height = fields[0:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    # Pixels are packed at bits_per_pixel; each line is padded to bytes_per_line.
    step = bits_per_pixel // 8
    if fmt != 2 or bits_per_pixel not in (24, 32):
        sys.exit("only 24/32-bit TrueColor ZPixmap dumps are supported")
    offset = header_size + ncolors * 12
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        row = bytearray()
        for x in range(width):
            px = line[step * x: step * x + step]
            # LSBFirst (0): B G R [X] in memory; MSBFirst: [X] R G B.
            row += bytes((px[2], px[1], px[0])) if byte_order == 0 else bytes(px[-3:])
        rows.append(bytes(row))
    return width, height, rows


def crop(image, box):
    width, height, rows = image
    if box is None:
        return image
    x, y, w, h = box
    return w, h, [r[3 * x: 3 * (x + w)] for r in rows[y: y + h]]


def write_png(image, path):
    width, height, rows = image

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + r for r in rows)
    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    open(path, "wb").write(png)


def main(args):
    if args and args[0] == "--diff":
        box = tuple(int(v) for v in args[3:7])
        a = crop(read_xwd(args[1]), box)
        b = crop(read_xwd(args[2]), box)
        differ = sum(1 for ra, rb in zip(a[2], b[2]) for i in range(0, len(ra), 3)
                     if ra[i: i + 3] != rb[i: i + 3])
        print(differ)
        return
    box = tuple(int(v) for v in args[2:6]) if len(args) >= 6 else None
    write_png(crop(read_xwd(args[0]), box), args[1])


if __name__ == "__main__":
    main(sys.argv[1:])
