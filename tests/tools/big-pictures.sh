# Sourced by the tests of a process short of address space or tasks: big_pictures FOLDER makes
# a 108 MP JPEG (108mp.jpg) and a 64 MP PNG named .jpg (64mp-png.jpg) there, which Qt's reader
# decodes whole: smooth ramps, made a row at a time, in about a second.
# shellcheck shell=bash

ramps() { # WIDTH HEIGHT: the picture's rows, three bytes a pixel
    python3 -c '
import sys
w, h = int(sys.argv[1]), int(sys.argv[2])
ramp = bytes(x * 255 // w for x in range(w))
back = ramp[::-1]
out = sys.stdout.buffer
for y in range(h):
    row = bytearray(w * 3)
    row[0::3] = ramp
    row[1::3] = bytes([y * 255 // h]) * w
    row[2::3] = back
    out.write(row)' "$1" "$2"
}
big_pictures() {
    { printf 'P6 12000 9000 255\n'; ramps 12000 9000; } | cjpeg -quality 80 >"$1/108mp.jpg"
    ramps 8000 8000 | python3 -c '
import struct, sys, zlib
w = h = 8000
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
packer = zlib.compressobj(1)
rows = sys.stdin.buffer
idat = b"".join(packer.compress(b"\0" + rows.read(w * 3)) for _ in range(h)) + packer.flush()
sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                        + chunk(b"IDAT", idat) + chunk(b"IEND", b""))' >"$1/64mp-png.jpg"
    chmod 644 "$1/108mp.jpg" "$1/64mp-png.jpg"
}
