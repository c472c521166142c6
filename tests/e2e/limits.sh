#!/usr/bin/env bash
# The built program in a real X server, short of address space (1 GiB with every CPU visible)
# and short of tasks (16 for its user): big valid pictures shown, the zoom entries changed at a
# person's quickest and Down held in the file list, then "Beenden": no signal, and the program
# is gone within half a second of the click.
# Usage: limits.sh ZINOSKOP
set -euo pipefail
binary=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session.sh"
source "$here/../tools/big-pictures.sh"
require Xvfb openbox xdotool xwininfo cjpeg python3 prlimit
start_session
chmod 755 "$work"
mkdir -m 755 "$work/pictures"
big_pictures "$work/pictures"
for copy in 1 2; do
    cp "$work/pictures/108mp.jpg" "$work/pictures/108mp-$copy.jpg"
    cp "$work/pictures/64mp-png.jpg" "$work/pictures/64mp-png-$copy.jpg"
done
chmod 644 "$work/pictures"/*

# Root's task limit is not enforced: the program then runs as nobody, with a home and a runtime
# folder of its own (the X server takes any local client).
tasks=(prlimit --nproc=16)
if [ "$(id -u)" -eq 0 ]; then
    tasks=(setpriv --reuid=nobody --regid=nogroup --clear-groups prlimit --nproc=16)
fi
echo "$(nproc) CPUs visible"

# session LIMIT: one run of the program under it.
session() {
    local -a limit
    if [ "$1" = space ]; then limit=(prlimit --as=1073741824); else limit=("${tasks[@]}"); fi
    local home="$work/home-$1"
    mkdir -m 700 "$home"
    [ "$1" = space ] || chown nobody "$home" 2>/dev/null || true
    (cd "$work/pictures" && HOME=$home XDG_RUNTIME_DIR=$home exec "${limit[@]}" "$binary") \
        >"$work/zinoskop-$1.log" 2>&1 &
    local app=$!
    started+=($app)
    local window
    window=$(program_window)
    sleep 0.5
    local left top
    left=$(xwininfo -id "$window" | awk '/Absolute upper-left X:/ { print $NF }')
    top=$(xwininfo -id "$window" | awk '/Absolute upper-left Y:/ { print $NF }')
    click() { xdotool mousemove $(($1 + left)) $(($2 + top)) click 1; }

    # The first file (2280, 120 twips), then Down held over the files and back.
    click 182 15
    sleep 0.3
    xdotool key --delay 30 Down Down Down Down Down Up Up Up Up Up
    # Into the zoom list (6360, 1560 twips), then its entries as fast as keys go.
    click 470 112
    xdotool key --delay 20 End Home Down Down End Up Up Home Down End Home Down Down
    sleep 0.3
    # "Beenden" at 8160, 720 twips, 1215 x 495: its middle is at 584, 64 pixels.
    local clicked ended
    clicked=$(date +%s%N)
    click 584 64
    while kill -0 "$app" 2>/dev/null; do
        [ $(($(date +%s%N) - clicked)) -lt 5000000000 ] || fail "$1: still running 5 s after Beenden"
        sleep 0.01
    done
    ended=$(date +%s%N)
    local status=0
    wait "$app" || status=$?
    local took=$(((ended - clicked) / 1000000))
    [ "$status" -eq 0 ] || { grep -v XDG "$work/zinoskop-$1.log" | sort | uniq -c | head -5;
        fail "$1: exit $status after Beenden (over 128: a signal)"; }
    [ "$took" -le 500 ] || fail "$1: gone $took ms after Beenden"
    echo "ok: $1: gone $took ms after Beenden"
}
session space
session tasks
echo "2 passed, 0 failed"
