#!/usr/bin/env python3
"""Writes 128.xpm, the server's icon: a dark-green disc with a white ring and a black centre."""
import math

SIZE = 32
PALETTE = {" ": "None", "g": "#0B5D2A", "w": "#F4F4F0", "k": "#101010"}


def pixel(x, y):
    c = (SIZE - 1) / 2.0
    r = math.hypot(x - c, y - c)
    if r > 15.5:
        return " "
    if r < 5.0:
        return "k"
    if r < 8.5:
        return "w"
    return "g"


def main():
    rows = ["".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE)]
    lines = ["/* XPM */", "static const char *icon_128[] = {",
             '"%d %d %d 1",' % (SIZE, SIZE, len(PALETTE))]
    lines += ['"%s c %s",' % (k, v) for k, v in PALETTE.items()]
    lines += ['"%s",' % row for row in rows[:-1]] + ['"%s"' % rows[-1], "};"]
    with open("128.xpm", "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
