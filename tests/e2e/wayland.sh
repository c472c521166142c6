#!/usr/bin/env bash
# The built program as a native Wayland client under Weston, used as a person uses it: it
# opens maximised, a click on a file shows the picture, Qt's own title bar restores it to its
# inner size of 9660 x 8025 twips and maximises it again, a drag on its border changes
# nothing, and "Beenden" ends it. Weston runs nested in Xvfb (its headless back end takes no
# input); it takes a click once the pointer has left its window and come back.
# Usage: wayland.sh ZINOSKOP OUTPUT_DIR   (the screenshots stay in OUTPUT_DIR)
set -euo pipefail
binary=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session.sh"
require Xvfb weston xdotool import convert compare python3 qtpaths6
[ -e "$(qtpaths6 --plugin-dir)/platforms/libqwayland-generic.so" ] \
    || { echo "SKIP: Qt's Wayland platform (qt6-wayland) is not installed"; exit 77; }
rm -f "$out"/*.png
start_x_server

# Weston's output, a window of the X server at its top left corner.
output_w=1280
output_h=800
weston --backend=x11-backend.so --socket=wayland-zinoskop --width=$output_w --height=$output_h \
    --idle-time=0 >"$work/weston.log" 2>&1 &
started+=($!)
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/wayland-zinoskop" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/wayland-zinoskop" ] || fail "Weston did not start: $(cat "$work/weston.log")"
sleep 1

# A picture of known colours: red left half and blue right half, 100 x 50 pixels.
mkdir -p "$work/Bilder"
convert -size 100x50 xc:red \( -size 50x50 xc:blue \) -geometry +50+0 -composite \
    "BMP3:$work/Bilder/halves.bmp"
cd "$work/Bilder"
env -u DISPLAY WAYLAND_DISPLAY=wayland-zinoskop QT_QPA_PLATFORM=wayland "$binary" \
    >"$work/zinoskop.log" 2>&1 &
app=$!
started+=($app)

shots=0
# A screenshot of Weston's output once it has settled: two in a row alike.
shot() {
    shots=$((shots + 1))
    current="$out/$(printf '%02d' "$shots")-$1.png"
    local _
    sleep 0.3
    import -window root -crop "${output_w}x${output_h}+0+0" +repage "$current"
    for _ in $(seq 25); do
        sleep 0.2
        import -window root -crop "${output_w}x${output_h}+0+0" +repage "$work/again.png"
        [ "$(compare -metric AE "$current" "$work/again.png" null: 2>&1 || true)" = 0 ] && return
        mv "$work/again.png" "$current"
    done
    fail "the screen does not settle after $1"
}

# Where the window's inner area lies in the last screenshot, and its size: the scale label
# (152, 176 pixels; 145 x 17, white) is the one white run of its width on the screen; the
# display field, from 200 pixels down to the bottom and across the whole width, has a dark
# top and left border that ends one pixel short of its far corners.
locate() {
    convert "$current" "$work/screen.ppm"
    read -r left top width height < <(python3 - "$work/screen.ppm" <<'PY'
import sys
header, pixels = [], open(sys.argv[1], "rb").read()
while len(header) < 4:  # P6, width, height and depth, as ImageMagick writes them
    start = len(pixels) - len(pixels.lstrip())
    end = start + len(pixels[start:].split(None, 1)[0])
    header.append(pixels[start:end])
    pixels = pixels[end:]
pixels = pixels[1:]
width, height = int(header[1]), int(header[2])
def pixel(x, y):
    i = 3 * (y * width + x)
    return pixels[i:i + 3]
white = b"\xff\xff\xff"
for y in range(height):
    row = pixels[3 * y * width:3 * (y + 1) * width]
    x = 0
    while x < width:
        if row[3 * x:3 * x + 3] != white:
            x += 1
            continue
        start = x
        while x < width and row[3 * x:3 * x + 3] == white:
            x += 1
        if x - start != 145:
            continue
        left, top = start - 152, y - 176
        border = pixel(left, top + 200)
        right = left
        while right < width and pixel(right, top + 200) == border:
            right += 1
        bottom = top + 200
        while bottom < height and pixel(left, bottom) == border:
            bottom += 1
        print(left, top, right - left + 1, bottom - top + 1)
        sys.exit(0)
print("-1 -1 0 0")
PY
    )
    [ "$left" -ge 0 ] || return 1
    echo "$(basename "$current"): inner area $width x $height at $left,$top"
}
located() { locate || fail "$(basename "$current"): no window found"; }
colour() {
    local c
    c=$(convert "$current" -format "%[pixel:p{$((left + 2 + $1)),$((top + 202 + $2))}]" info:)
    case $c in
    red | "srgb(255,0,0)") echo red ;;
    blue | "srgb(0,0,255)") echo blue ;;
    *) echo "other($c)" ;;
    esac
}
expect() {
    local got
    got=$(colour "$2" "$3")
    [ "$got" = "$1" ] || fail "$(basename "$current"): $1 expected at $2,$3 in the field, $got found"
}
# A click at a place of the window's inner area, after the pointer has left Weston's window.
click() {
    xdotool mousemove $((output_w + 100)) $((output_h + 100))
    sleep 0.1
    xdotool mousemove $((left + $1)) $((top + $2))
    sleep 0.1
    xdotool click 1
}
# Qt's title bar over the inner area: 30 pixels high, 3 pixels of border on either side; its
# maximise and restore button's middle 40 pixels left of the window's right edge.
title_button() { click $((width + 3 - 40)) -15; }

# The window shows within ten seconds.
for _ in $(seq 20); do
    shot started
    locate && break
    rm -f "$current"
    shots=$((shots - 1))
    sleep 0.5
done
located
# Maximised: the window spans the output, less Qt's border of 3 pixels on either side.
[ "$width" -eq $((output_w - 6)) ] && [ "$height" -gt 535 ] || fail "not maximised"
maximised_h=$height

# A click on the first file (2280, 120 twips; rows 13 pixels high) shows it at 100 %.
click 182 15
shot halves
expect red 0 0
expect red 48 49
expect blue 52 0
expect blue 99 49
[ "$(colour 101 10)" != blue ] || fail "the picture is wider than 100 pixels"
echo "$(basename "$current"): the picture shows at 100 %"

title_button
shot restored
located
[ "$width" -eq 644 ] && [ "$height" -eq 535 ] || fail "restored to $width x $height, not 644 x 535"

# A drag on the bottom right corner of the border, outwards and inwards: the size stays.
xdotool mousemove $((output_w + 100)) $((output_h + 100))
sleep 0.1
xdotool mousemove $((left + width + 1)) $((top + height + 1))
sleep 0.1
xdotool mousedown 1
for step in 30 30 30; do xdotool mousemove_relative -- "$step" "$step"; sleep 0.1; done
import -window root -crop "${output_w}x${output_h}+0+0" +repage "$out/dragging-out.png"
for step in -40 -40 -40 -40; do xdotool mousemove_relative -- "$step" "$step"; sleep 0.1; done
import -window root -crop "${output_w}x${output_h}+0+0" +repage "$out/dragging-in.png"
xdotool mouseup 1
shot dragged
located
[ "$width" -eq 644 ] && [ "$height" -eq 535 ] || fail "dragged to $width x $height"

title_button
shot maximised
located
[ "$width" -eq $((output_w - 6)) ] && [ "$height" -eq "$maximised_h" ] \
    || fail "maximised again to $width x $height"

# "Beenden" at 8160, 720 twips, 1215 x 495: its middle is at 584, 64 pixels.
click 584 64
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then fail "the program still runs after Beenden"; fi
wait "$app" || fail "the program ended with an error: $(cat "$work/zinoskop.log")"
echo "$shots screenshots in $out"
echo "1 passed, 0 failed"
