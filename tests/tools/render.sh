#!/usr/bin/env bash
# The render tool on pictures made here: the caption it prints, the field it writes and its exit
# codes (0 shown, 1 "Keine Bilddatei", 2 bad arguments).
# Usage: render.sh ZINOSKOP-RENDER
set -uo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work
passed=0
failed=0

# A 4 × 2 BMP, 24 bits, bottom-up: its bytes written out by hand.
mkdir -p "$work/start" "$work/pictures/deeper"
le32() {
    # shellcheck disable=SC2059 # the format is the bytes, made by the inner printf
    printf "$(printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24)))"
}
{
    printf 'BM'; le32 78; le32 0; le32 54
    le32 40; le32 4; le32 2; printf '\x01\x00\x18\x00'; le32 0; le32 24; le32 2835; le32 2835
    le32 0; le32 0
    for _ in 1 2 3 4 5 6 7 8; do printf '\x00\x00\xff'; done # red, stored as blue-green-red
} >"$work/pictures/deeper/tiny.bmp"
printf 'no picture at all' >"$work/pictures/broken.jpg"
# A JPEG whose header reads and whose pixels stop half-way.
convert -seed 1 -size 300x200 plasma: -quality 90 "$work/whole.jpg"
head -c "$(($(stat -c %s "$work/whole.jpg") / 2))" "$work/whole.jpg" >"$work/pictures/cut.jpg"

# check NAME EXPECTED-STATUS EXPECTED-OUTPUT ARGUMENTS...
check() {
    local name=$1 status=$2 expected=$3
    shift 3
    local output actual
    output=$(cd "$work/start" && "$tool" "$@" 2>/dev/null)
    actual=$?
    if [ "$actual" -eq "$status" ] && [ "$output" == "$expected" ]; then
        passed=$((passed + 1))
    else
        echo "FAIL: $name: exit $actual (wanted $status), printed '$output' (wanted '$expected')"
        failed=$((failed + 1))
    fi
}

tiny=$work/pictures/deeper/tiny.bmp
# 100 × 50 pixels are 1500 × 750 twips; the picture 60 × 30: 2500 % both ways.
check "fitted" 0 "Darstellung: 2500 %" "$tiny" 100 50
check "fitted, written" 0 "Darstellung: 2500 %" "$tiny" 100 50 --out "$work/field.png"
check "400 %" 0 "Darstellung: 400 %" "$tiny" 100 50 --zoom 5
check "no picture" 1 "Keine Bilddatei" "$work/pictures/broken.jpg" 100 50
check "pixels that do not decode" 1 "Keine Bilddatei" "$work/pictures/cut.jpg" 100 50
check "no arguments" 2 ""
check "zoom beyond the list" 2 "" "$tiny" 100 50 --zoom 6
check "empty field" 2 "" "$tiny" 0 50
check "missing file" 2 "" "$work/pictures/none.bmp" 100 50
check "unknown option" 2 "" "$tiny" 100 50 --scale 2

# The written field: a PNG of the field's size.
if [ -s "$work/field.png" ] && [ "$(od -An -tx1 -j16 -N8 "$work/field.png" | tr -d ' \n')" == 0000006400000032 ]; then
    passed=$((passed + 1))
else
    echo "FAIL: the written field is no PNG of 100 × 50"
    failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
