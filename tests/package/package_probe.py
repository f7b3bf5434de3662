#!/usr/bin/env python3
"""Helpers of the package test, standard library only.

  package_probe.py register PORT NAME PASSWORD
      Registers a new player with the server on 127.0.0.1:PORT over a plain socket, framing
      every packet by hand, and waits for the player's own entry in the list of players
      online. Exit status 0 when it came.
  package_probe.py picture DUMP.xwd OUT.png
      Converts an X window dump to PNG and fails when the picture is blank (fewer than 16
      distinct colours, or one colour covering nine tenths of it).
"""
import collections
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import xwd2png  # noqa: E402

REG_TOKEN = b"REG1"


def frame(kind, payload):
    return b";" + str(len(payload)).encode() + b";" + kind + b";" + payload


def cut(buf):
    """Returns (type, payload, rest), or None while the packet is incomplete."""
    if len(buf) < 5:
        return None
    if buf[0:1] != b";":
        raise ValueError("stream out of step: %r" % buf[:20])
    end = buf.find(b";", 1)
    if end < 0 or end + 2 >= len(buf):
        return None
    length = int(buf[1:end])
    start = end + 3
    if len(buf) < start + length:
        return None
    return buf[end + 1:end + 2], buf[start:start + length], buf[start + length:]


def register(port, name, password):
    deadline = time.monotonic() + 20
    sock = socket.create_connection(("127.0.0.1", port), timeout=20)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    sock.sendall(frame(b"B", REG_TOKEN) + frame(b"D", name.encode()) +
                 frame(b"E", password.encode()) + frame(b"K", b"A"))
    buf = b""
    seen = []
    while time.monotonic() < deadline:
        packet = cut(buf)
        if packet is None:
            data = sock.recv(65536)
            if not data:
                break
            buf += data
            continue
        kind, payload, buf = packet
        seen.append(kind.decode("latin-1"))
        # A player-list entry: the name, a NUL, index, rating and in-game flag.
        if kind == b"G" and payload.split(b"\0", 1)[0] == name.encode():
            print("registered %s; packets received: %s" % (name, "".join(seen)))
            sock.close()
            return 0
        if kind == b"J":
            print("registration refused, code %r" % payload, file=sys.stderr)
            return 1
    print("no list entry for %s; packets received: %s" % (name, "".join(seen)), file=sys.stderr)
    return 1


def picture(dump, out):
    image = xwd2png.read_xwd(dump)
    xwd2png.write_png(image, out)
    width, height, rows = image
    counts = collections.Counter(row[i:i + 3] for row in rows for i in range(0, len(row), 3))
    common = counts.most_common(1)[0][1]
    print("%s: %dx%d, %d colours, the commonest on %d%% of it" %
          (out, width, height, len(counts), 100 * common // (width * height)))
    if len(counts) < 16 or common * 10 > width * height * 9:
        print("the picture is blank", file=sys.stderr)
        return 1
    return 0


def main(args):
    if len(args) == 4 and args[0] == "register":
        return register(int(args[1]), args[2], args[3])
    if len(args) == 3 and args[0] == "picture":
        return picture(args[1], args[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
