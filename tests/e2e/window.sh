#!/usr/bin/env bash
# The built program in a real X server with a window manager, used as a person uses it: real
# clicks and key presses walk from a drive to a folder to a picture; screenshots show the
# picture at its place and size, fitted and zoomed; "Originalgröße" sets the zoom back; the
# lists step with Right and Left, show long names without a scroll bar across, and a wheel
# over the drive box or the one-row zoom list chooses nothing and leaves the state in view; a
# key in the zoom list runs the chain a click runs; the window manager restores, maximises and
# minimises the window and the field follows, a drag on its border changes nothing; a folder
# gone meanwhile is said so by the folder list; "Beenden" ends it.
# Usage: window.sh ZINOSKOP OUTPUT_DIR   (the screenshots stay in OUTPUT_DIR)
set -euo pipefail
binary=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)

# In a mount namespace of its own the test can offer the program a second volume to walk to;
# without one the walk starts in the pictures' volume and leaves the drive list alone.
if [ -z "${ZINOSKOP_OUTER_MOUNTS:-}" ] && unshare --mount true 2>/dev/null; then
    ZINOSKOP_OUTER_MOUNTS=$(readlink /proc/self/ns/mnt) \
        exec unshare --mount --propagation private bash "$0" "$@"
fi
own_mounts() { [ "$(readlink /proc/self/ns/mnt)" != "${ZINOSKOP_OUTER_MOUNTS:-}" ]; }

source "$here/session.sh"
require Xvfb openbox xdotool xwininfo xprop xev import convert compare
rm -f "$out"/*.png
start_session

# Two pictures of known colours: red left half and blue right half; a green square.
volume="$work/volume"
mkdir -p "$volume/Bilder/weg" "$work/start"
convert -size 100x50 xc:red \( -size 50x50 xc:blue \) -geometry +50+0 -composite \
    "BMP3:$volume/Bilder/halves.bmp"
convert -size 40x40 xc:lime "BMP3:$volume/Bilder/quadrat.bmp"
# A PNG under a bitmap's name that fails its checksum: libpng complains to Qt's reader, the
# program says "Keine Bilddatei" and prints nothing.
convert -size 16x16 xc:red "PNG32:$volume/Bilder/zerbrochen.bmp"
printf '\xff' | dd of="$volume/Bilder/zerbrochen.bmp" bs=1 seek=29 conv=notrunc status=none
# A name longer than the file list is wide, listed last.
echo "no picture" >"$volume/Bilder/zz-ein-name-der-laenger-ist-als-die-dateiliste-breit.bmp"

start="$work/start"
second_drive=no
if [ -n "${ZINOSKOP_OUTER_MOUNTS:-}" ] && own_mounts && mount --bind "$volume" /mnt 2>/dev/null; then
    case $(findmnt -n -o FSTYPE /mnt) in
    overlay | tmpfs | ramfs | squashfs) umount /mnt ;; # the drive list leaves these out
    *) second_drive=yes ;;
    esac
fi
[ "$second_drive" = yes ] || { start="$volume" && echo "no second volume: the walk leaves out the drive"; }

cd "$start"
"$binary" >"$work/zinoskop.log" 2>&1 &
app=$!
started+=($app)
window=$(program_window)
sleep 0.5

geometry() { xwininfo -id "$window" | awk -v key="$1" '$0 ~ key { print $NF }'; }
measure() {
    width=$(geometry 'Width:')
    height=$(geometry 'Height:')
    left=$(geometry 'Absolute upper-left X:')
    top=$(geometry 'Absolute upper-left Y:')
    # The field lies 3000 twips (200 px) down, inside a 2-pixel border.
    field_x=$((left + 2))
    field_y=$((top + 202))
    field_w=$((width - 4))
    field_h=$((height - 204))
    echo "window $width x $height at $left,$top; field inside $field_w x $field_h"
}
measure
[ "$width" -eq 1920 ] || fail "not maximised: width $width"
[ "$height" -ge 1000 ] || fail "not maximised: height $height"
# The window manager shows the program's icon and can tell its desktop entry by its class.
# Read whole: grep -q would end the pipe early, and pipefail would count xprop's SIGPIPE.
[[ "$(xprop -id "$window" _NET_WM_ICON)" == *"Icon (16 x 16)"* ]] || fail "the window has no icon"
xprop -id "$window" WM_CLASS | grep -q '"zinoskop"' || fail "the window's class is not zinoskop"

differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }
# A screenshot once the screen has settled: two in a row alike, a fifth of a second apart.
shots=0
shot() {
    shots=$((shots + 1))
    current="$out/$(printf '%02d' "$shots")-$1.png"
    local _
    sleep 0.2
    import -window root "$current"
    for _ in $(seq 25); do
        sleep 0.2
        import -window root "$work/again.png"
        [ "$(differing "$current" "$work/again.png")" = 0 ] && return
        mv "$work/again.png" "$current"
    done
    fail "the screen does not settle after $1"
}
# A pixel of the last screenshot, at a place in the field's inner area.
colour() {
    local c
    c=$(convert "$current" -format "%[pixel:p{$((field_x + $1)),$((field_y + $2))}]" info:)
    case $c in
    red | "srgb(255,0,0)") echo red ;;
    blue | "srgb(0,0,255)") echo blue ;;
    lime | "srgb(0,255,0)") echo green ;;
    *) echo "other($c)" ;;
    esac
}
expect() {
    local got
    got=$(colour "$2" "$3")
    [ "$got" = "$1" ] || fail "$(basename "$current"): $1 expected at $2,$3 in the field, $got found"
}
# The halves picture drawn over W x H pixels at the field's top left corner. Enlarged by other
# than a whole factor the edge between the halves is smooth, so the halves are looked at a
# quarter of the way in.
expect_halves() {
    local w=$1 h=$2 half=$(($1 / 2))
    expect red 0 0
    expect red $((half / 2)) $((h - 1))
    expect blue $((half + half / 2)) 0
    expect blue $((w - 1)) $((h - 1))
    if [ $((w + 1)) -lt "$field_w" ]; then
        [ "$(colour $((w + 1)) 0)" != blue ] || fail "$(basename "$current"): wider than $w"
    fi
    if [ $((h + 1)) -lt "$field_h" ]; then
        [ "$(colour 0 $((h + 1)))" != red ] || fail "$(basename "$current"): higher than $h"
    fi
    echo "$(basename "$current"): the picture covers $w x $h"
}
# A part of the last screenshot, in pixels from the window's top left corner.
crop() { convert "$current" -crop "$3x$4+$((left + $1))+$((top + $2))" +repage "$5"; }
# A click at a place in the window; further arguments go to xdotool's click.
click() {
    local x=$(($1 + left)) y=$(($2 + top))
    shift 2
    [ $# -gt 0 ] || set -- 1
    xdotool mousemove "$x" "$y" click "$@"
}

shot started
# The zoom list (6360, 1560 twips; 97 x 17 px) and "Angepaßt" (6360, 1200 twips) as they show
# "100 %" and the mark at the start.
crop 424 104 97 17 "$work/zoom-100.png"
crop 424 80 89 17 "$work/angepasst-marked.png"
# Inside the focus mark, for when the list has the focus.
convert "$work/zoom-100.png" -crop 50x9+6+4 +repage "$work/zoom-100-inside.png"

# The focus starts on the drive list: the arrow key picks the next volume, whose folder list
# then shows "/", the volume's folder and its subfolder "Bilder".
if [ "$second_drive" = yes ]; then
    xdotool key Down
    sleep 0.5
fi
# A double-click on "Bilder" in the folder list (120, 120 twips; rows 18 px high) opens it.
walked=$([ "$second_drive" = yes ] && echo /mnt || echo "$volume")
depth=$(awk -F/ '{ print NF }' <<<"${walked#/}")
row=$((depth + 1))
click 40 $((8 + 1 + 18 * row + 9)) --repeat 2 --delay 80 1
sleep 0.5
# A click on the first file (2280, 120 twips; rows 13 px high) shows it at 100 %.
click 182 $((8 + 1 + 6))
shot halves
expect_halves 100 50
# The long name is cut in the middle, and the list has no scroll bar across to hide a row
# under: its bottom edge (2280, 120 twips; 1815 x 2430) shows the list's own white.
bottom=$(convert "$current" -format "%[pixel:p{$((left + 212)),$((top + 165))}]" info:)
case $bottom in
white | "srgb(255,255,255)") ;;
*) fail "a scroll bar across the file list: $bottom at its bottom edge" ;;
esac
# The arrow key moves on to the next file, and back.
xdotool key Down
shot quadrat
expect green 0 0
expect green 39 39
[ "$(colour 40 0)" != green ] || fail "the square reaches past its 40 pixels"
xdotool key Up
shot halves-again
expect_halves 100 50
xdotool key Down Down
shot zerbrochen
for place in "0 0" "8 8"; do
    # shellcheck disable=SC2086 # two numbers
    [ "$(colour $place)" != red ] || fail "the broken picture shows at $place"
done
xdotool key Up Up
shot halves-third
expect_halves 100 50
# Right and Left step through the files as Down and Up do.
xdotool key Right
shot quadrat-by-right
expect green 0 0
xdotool key Left
shot halves-by-left
expect_halves 100 50

# A wheel over the drive box (120, 2520 twips), on the way down the folder list, while the
# focus is elsewhere, chooses no volume: the lists stay.
crop 0 0 300 164 "$work/lists-before.png"
xdotool mousemove $((left + 76)) $((top + 178)) click 4 click 5 click 4
shot wheel-over-drives
crop 0 0 300 164 "$work/lists-after.png"
[ "$(differing "$work/lists-before.png" "$work/lists-after.png")" = 0 ] \
    || fail "a wheel over the drive box changed the lists"
expect_halves 100 50

# A wheel notch over the one-row zoom list shows another entry, not chosen; once the pointer
# has left, the list shows the chosen "100 %" again.
xdotool mousemove $((left + 470)) $((top + 112)) click 5
sleep 0.3
xdotool mousemove $((left + 700)) $((top + 400))
shot wheel-over-zoom
crop 424 104 97 17 "$work/zoom-left.png"
[ "$(differing "$work/zoom-100.png" "$work/zoom-left.png")" = 0 ] \
    || fail "the zoom list shows another entry than the chosen one"
expect_halves 100 50
# So does a click on its small down arrow, at the right end of its lower half, which gives the
# list the focus: what lies inside its mark is compared.
click 514 117
sleep 0.3
xdotool mousemove $((left + 700)) $((top + 400))
shot arrow-of-zoom
crop 430 108 50 9 "$work/zoom-arrow.png"
[ "$(differing "$work/zoom-100-inside.png" "$work/zoom-arrow.png")" = 0 ] \
    || fail "after its arrow the zoom list shows another entry than the chosen one"
expect_halves 100 50

# A click into the zoom list, then Home picks "Bildfeldgröße": fitted by the tighter of the
# two directions, 100 x 50 pixels grow by the same whole percentage both ways.
click 470 112
xdotool key Home
shot bildfeldgroesse
percent=$((field_w * 100 / 100))
[ $((field_h * 100 / 50)) -lt $percent ] && percent=$((field_h * 100 / 50))
expect_halves $((percent * 100 / 100)) $(((percent * 50 + 50) / 100))

xdotool key End
shot 400-prozent
expect_halves 400 200

xdotool key Up
shot 200-prozent
expect_halves 200 100
crop 424 104 97 17 "$work/zoom-200.png"
[ "$(differing "$work/zoom-100.png" "$work/zoom-200.png")" != 0 ] \
    || fail "the zoom list looks the same at 200 % as at 100 %"

# "Originalgröße" (6360, 840 twips) with "200 %" chosen: the list goes back to "100 %", which
# marks "Angepaßt", and the picture shows at its own size.
click 432 64
shot originalgroesse
expect_halves 100 50
crop 424 104 97 17 "$work/zoom-after.png"
crop 424 80 89 17 "$work/angepasst-after.png"
[ "$(differing "$work/zoom-100.png" "$work/zoom-after.png")" = 0 ] \
    || fail "the zoom list does not show 100 % again"
[ "$(differing "$work/angepasst-marked.png" "$work/angepasst-after.png")" = 0 ] \
    || fail "'Angepaßt' is not marked again"

# With "Originalgröße" marked at "100 %", a key in the zoom list runs the chain a click runs:
# "Angepaßt" marked, the list on a highlighted "100 %", the picture at 100 %.
click 432 64
click 470 112
xdotool key Down
shot key-at-originalgroesse
expect_halves 100 50
# The list has the focus now, and its mark: what lies inside the mark is compared.
crop 430 108 50 9 "$work/zoom-key.png"
crop 424 80 89 17 "$work/angepasst-key.png"
[ "$(differing "$work/zoom-100-inside.png" "$work/zoom-key.png")" = 0 ] \
    || fail "after a key the zoom list does not show the chosen 100 %"
[ "$(differing "$work/angepasst-marked.png" "$work/angepasst-key.png")" = 0 ] \
    || fail "after a key 'Angepaßt' is not marked"

# A double-click on the title bar, the window manager's own gesture, restores the window to
# its inner size of 9660 x 8025 twips, and the field with the picture stretched over it
# follows; a second one maximises it again.
maximised() { xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
title_bar() { xdotool mousemove $((left + 300)) $((top - 8)) click --repeat 2 --delay 80 1; }
title_bar
for _ in $(seq 50); do maximised || break; sleep 0.1; done
maximised && fail "the window manager did not restore the window"
sleep 0.5
measure
[ "$width" -eq 644 ] && [ "$height" -eq 535 ] || fail "restored to $width x $height, not 644 x 535"
shot restored
expect_halves "$field_w" "$field_h"
[ "$(colour "$field_w" 10)" != blue ] || fail "the picture reaches past the restored field"

# The border is fixed: a drag on the window manager's corner grip leaves the window at its
# size, and the program is never given another one, not even for a moment.
xev -id "$window" -event structure >"$work/xev.log" 2>&1 &
xev=$!
started+=($xev)
sleep 0.3
xdotool mousemove $((left + width - 2)) $((top + height + 3)) mousedown 1
for _ in $(seq 6); do xdotool mousemove_relative 25 20; sleep 0.1; done
xdotool mouseup 1
sleep 0.5
kill "$xev"
measure
[ "$width" -eq 644 ] && [ "$height" -eq 535 ] || fail "dragged to $width x $height"
dragged=$(grep -o 'width [0-9]*, height [0-9]*' "$work/xev.log" | grep -v 'width 644, height 535' || true)
[ -z "$dragged" ] || fail "the window was given dragged sizes: $(tr '\n' ' ' <<<"$dragged")"

title_bar
for _ in $(seq 50); do maximised && break; sleep 0.1; done
maximised || fail "the window manager did not maximise the window"
sleep 0.5
measure
[ "$width" -eq 1920 ] || fail "maximised to width $width"
shot maximised
expect_halves "$field_w" "$field_h"

# Minimised and brought back, it is maximised as before, with the field laid out again.
mapped() { xwininfo -id "$window" | grep -q 'Map State: IsViewable'; }
xdotool windowminimize "$window"
for _ in $(seq 50); do mapped || break; sleep 0.1; done
mapped && fail "the window manager did not minimise the window"
xdotool windowactivate "$window"
for _ in $(seq 50); do mapped && break; sleep 0.1; done
mapped || fail "the window did not come back"
sleep 0.5
maximised || fail "the window came back not maximised"
measure
[ "$width" -eq 1920 ] || fail "back at width $width"
shot back
expect_halves "$field_w" "$field_h"

# A folder that has gone since it was listed: the message shows by the folder list, just under
# it (the drive box at 2520 twips), not at the window's bottom edge.
rmdir "$volume/Bilder/weg"
click 40 $((8 + 1 + 18 * (row + 1) + 9)) --repeat 2 --delay 80 1
sleep 0.5
import -window root "$work/message.png"
under=$(convert "$work/message.png" -crop "300x30+$((left + 8))+$((top + 166))" +repage \
    -fill black +opaque "#fff4c2" -fill white -opaque "#fff4c2" -format "%[fx:int(mean*w*h)]" info:)
[ "$under" -gt 2000 ] || fail "no message under the folder list: $under pixels of its colour there"

# "Beenden" at 8160, 720 twips, 1215 x 495: its middle is at 584, 64 pixels.
click 584 64
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then fail "the program still runs after Beenden"; fi
wait "$app" || fail "the program ended with an error"
[ ! -s "$work/zinoskop.log" ] || fail "the program printed: $(head -c 300 "$work/zinoskop.log")"
echo "$shots screenshots in $out"
echo "1 passed, 0 failed"
