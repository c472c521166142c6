#!/usr/bin/env bash
# Takes the README's screenshot: the built program in Xvfb with openbox, restored to its own
# size, showing a drawn landscape fitted to the field.
# Usage: docs/screenshot.sh ZINOSKOP   (writes docs/zinoskop.png)
set -euo pipefail
binary=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
# In a mount namespace of its own the pictures can lie in a person's home folder.
if [ -z "${ZINOSKOP_OUTER_MOUNTS:-}" ] && unshare --mount true 2>/dev/null; then
    ZINOSKOP_OUTER_MOUNTS=$(readlink /proc/self/ns/mnt) \
        exec unshare --mount --propagation private bash "$0" "$@"
fi
source "$here/../tests/e2e/session.sh"
require Xvfb openbox xdotool xwininfo xprop import convert
start_session

pictures="$work/home/anna/Bilder"
mkdir -p "$pictures"
if [ "$(readlink /proc/self/ns/mnt)" != "${ZINOSKOP_OUTER_MOUNTS:-}" ] \
    && mount --bind "$work/home" /home; then
    pictures=/home/anna/Bilder
fi
convert -size 640x400 gradient:'#4f9ef5'-'#e4f1ff' \
    -fill '#ffd23f' -draw 'circle 470,110 470,150' \
    -fill '#4b9a52' -draw 'polygon 0,300 150,170 260,270 380,190 640,330 640,400 0,400' \
    -fill '#2f6e38' -draw 'polygon 0,400 0,350 300,320 640,372 640,400' \
    -quality 90 "$pictures/Landschaft.jpg"
convert -size 120x80 xc:'#c03030' "BMP3:$pictures/Rot.bmp"
convert -size 64x64 xc:'#3050c0' "$pictures/Symbol.gif"
cd "$pictures"
"$binary" >/dev/null 2>&1 &
started+=($!)
window=$(program_window)
sleep 0.5
left=$(xwininfo -id "$window" | awk '/Absolute upper-left X:/ { print $NF }')
top=$(xwininfo -id "$window" | awk '/Absolute upper-left Y:/ { print $NF }')
# The title bar's double-click restores the window; then the landscape, fitted.
xdotool mousemove $((left + 300)) $((top - 8)) click --repeat 2 --delay 80 1
sleep 1
left=$(xwininfo -id "$window" | awk '/Absolute upper-left X:/ { print $NF }')
top=$(xwininfo -id "$window" | awk '/Absolute upper-left Y:/ { print $NF }')
xdotool mousemove $((left + 182)) $((top + 15)) click 1
sleep 0.3
xdotool mousemove $((left + 470)) $((top + 112)) click 1 key Home
sleep 0.3
xdotool mousemove $((left + 100)) $((top + 400))
sleep 0.5
# The window with the frame the window manager draws around it.
read -r l r t b < <(xprop -id "$window" _NET_FRAME_EXTENTS | tr -d , | awk '{ print $3, $4, $5, $6 }')
width=$(xwininfo -id "$window" | awk '/Width:/ { print $NF }')
height=$(xwininfo -id "$window" | awk '/Height:/ { print $NF }')
geometry="$((width + l + r))x$((height + t + b))+$((left - l))+$((top - t))"
import -window root -crop "$geometry" +repage "$work/shot.png"
convert "$work/shot.png" +dither -colors 256 "PNG8:$here/zinoskop.png"
echo "$here/zinoskop.png: $(identify -format '%wx%h' "$here/zinoskop.png")"
