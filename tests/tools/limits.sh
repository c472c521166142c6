#!/usr/bin/env bash
# The render tool short of address space (1 GiB with every CPU visible) and short of tasks (16
# for its user), on big valid pictures while the zoom entries change at a person's quickest: it
# ends on its own, with no signal, and shows each picture.
# Usage: limits.sh ZINOSKOP-RENDER
set -uo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
export HOME=$work
unset XDG_RUNTIME_DIR
failed=0

# A 108 MP JPEG and a 64 MP PNG named .jpg, which Qt's reader decodes whole: smooth ramps, made
# a row at a time.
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
{ printf 'P6 12000 9000 255\n'; ramps 12000 9000; } | cjpeg -quality 80 >"$work/108mp.jpg"
ramps 8000 8000 | python3 -c '
import struct, sys, zlib
w = h = 8000
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
packer = zlib.compressobj(1)
rows = sys.stdin.buffer
idat = b"".join(packer.compress(b"\0" + rows.read(w * 3)) for _ in range(h)) + packer.flush()
sys.stdout.buffer.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                        + chunk(b"IDAT", idat) + chunk(b"IEND", b""))' >"$work/64mp-png.jpg"
chmod 644 "$work"/*.jpg

# Root's task limit is not enforced: the tool then runs as nobody.
tasks=(prlimit --nproc=16)
if [ "$(id -u)" -eq 0 ]; then
    tasks=(setpriv --reuid=nobody --regid=nogroup --clear-groups prlimit --nproc=16)
fi
echo "$(nproc) CPUs visible"

# run LIMIT PICTURE: a fit, then zoom entries from 400 % down, each before the last is painted.
run() {
    local -a limit
    if [ "$1" = space ]; then limit=(prlimit --as=1073741824); else limit=("${tasks[@]}"); fi
    local start end status caption
    start=$(date +%s%N)
    caption=$(timeout 10 "${limit[@]}" "$tool" "$work/$2" 1900 880 --zoom 0 \
        --then 5 --then 1 --then 3 --then 0 --then 4 --then 2 --then 0 --then 3 \
        2>"$work/err.txt")
    status=$?
    end=$(date +%s%N)
    local took=$(((end - start) / 1000000))
    if [ "$status" -eq 0 ] && [ "$caption" = "Darstellung: 100 %" ]; then
        echo "ok: $1, $2: $caption in $took ms"
    else
        echo "FAIL: $1, $2: exit $status (124: hung, over 128: a signal), '$caption', $took ms"
        grep -v XDG_RUNTIME "$work/err.txt" | sort | uniq -c | head -5
        failed=$((failed + 1))
    fi
}
for picture in 108mp.jpg 64mp-png.jpg; do
    run space "$picture"
    run tasks "$picture"
done
[ "$failed" -eq 0 ] || { echo "$failed failed"; exit 1; }
