#!/usr/bin/env bash
# The built program in a real X server with a window manager, driven by real input events:
# it opens maximised, shows a clicked picture in the field, and "Beenden" ends it.
# Usage: window.sh ZINOSKOP OUTPUT_DIR   (screenshots are kept in OUTPUT_DIR)
set -euo pipefail
binary=$1
out=$2
mkdir -p "$out"

for tool in Xvfb openbox xdotool xwininfo import convert; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }

# A free display number, chosen by the server itself.
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 0.5

# A folder with one picture of known colours: red left half, blue right half.
mkdir "$work/pictures"
convert -size 100x50 xc:red \( -size 50x50 xc:blue \) -geometry +50+0 -composite \
    "BMP3:$work/pictures/halves.bmp"
cd "$work/pictures"
"$binary" >"$work/zinoskop.log" 2>&1 &
app=$!
pids+=($app)

window=$(xdotool search --sync --onlyvisible --name '^Zinoskop$' | head -n1)
[ -n "$window" ] || fail "no window named Zinoskop"
sleep 0.5
geometry() { xwininfo -id "$window" | awk -v key="$1" '$0 ~ key { print $NF }'; }
width=$(geometry 'Width:')
height=$(geometry 'Height:')
left=$(geometry 'Absolute upper-left X:')
top=$(geometry 'Absolute upper-left Y:')
echo "window $width x $height at $left,$top"
[ "$width" -eq 1920 ] || fail "not maximised: width $width"
[ "$height" -ge 1000 ] || fail "not maximised: height $height"
import -window root "$out/started.png"

# Click the first entry of the file list (2280, 120 twips: 152, 8 pixels into the window).
xdotool mousemove $((left + 152 + 30)) $((top + 8 + 8)) click 1
sleep 1
import -window root "$out/picture.png"
# The field starts 3000 twips (200 px) down, inside a 2-pixel border; "100 %" is chosen.
pixel() { convert "$out/picture.png" -format "%[pixel:p{$1,$2}]" info:; }
red=$(pixel $((left + 2 + 10)) $((top + 202 + 10)))
blue=$(pixel $((left + 2 + 60)) $((top + 202 + 10)))
outside=$(pixel $((left + 2 + 120)) $((top + 202 + 10)))
echo "pixels: $red $blue $outside"
[[ "$red" == "srgb(255,0,0)" || "$red" == "red" ]] || fail "no red at the picture's left half: $red"
[[ "$blue" == "srgb(0,0,255)" || "$blue" == "blue" ]] || fail "no blue at the right half: $blue"
[[ "$outside" != "$blue" ]] || fail "the picture reaches past its size"

# "Beenden" at 8160, 720 twips, 1215 × 495: its middle is at 584, 64 pixels.
xdotool mousemove $((left + 584)) $((top + 64)) click 1
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then fail "the program still runs after Beenden"; fi
wait "$app" || fail "the program ended with an error"
echo "1 passed, 0 failed"
