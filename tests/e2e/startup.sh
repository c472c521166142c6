#!/usr/bin/env bash
# How the built program starts: with no graphical session to show its window in, it says so in
# one German line and ends with exit code 1, whether no display is named or the one named does
# not answer; it takes no command line, so Qt's own options typed after it change nothing.
# Usage: startup.sh ZINOSKOP
set -euo pipefail
binary=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/session.sh"
require Xvfb openbox xdotool xwininfo

# A local X display number that no server listens on, neither in the abstract namespace nor
# in /tmp/.X11-unix.
free_display() {
    local n
    for n in $(seq 4711 4811); do
        grep -q "/tmp/.X11-unix/X$n\$" /proc/net/unix || [ -e "/tmp/.X11-unix/X$n" ] || {
            echo "$n"
            return
        }
    done
    fail "no free display number"
}
mkdir -m 700 "$work/empty-runtime"

# Each case: a description, then the environment the program gets, and nothing else.
no_session() {
    local what=$1 rc=0
    shift
    env -i "$@" "$binary" >"$work/out.txt" 2>&1 </dev/null || rc=$?
    [ "$rc" -eq 1 ] || fail "$what: exit code $rc, not 1: $(cat "$work/out.txt")"
    [ "$(wc -l <"$work/out.txt")" -eq 1 ] || fail "$what: more than one line: $(cat "$work/out.txt")"
    grep -q "grafische Sitzung (X11 oder Wayland)" "$work/out.txt" \
        || fail "$what: says $(cat "$work/out.txt")"
    echo "$what: $(cat "$work/out.txt")"
}
display=$(free_display)
no_session "an empty environment"
no_session "a display nobody serves" DISPLAY=":$display"
no_session "a display on a host that does not answer" DISPLAY="127.0.0.1:$((display - 4000))"
no_session "xcb asked for, nobody serves" QT_QPA_PLATFORM=xcb DISPLAY=":$display"
no_session "a Wayland session without compositor" XDG_SESSION_TYPE=wayland \
    WAYLAND_DISPLAY=wayland-zinoskop XDG_RUNTIME_DIR="$work/empty-runtime"

# Another platform chosen on purpose is Qt's to start: the program runs until it is ended.
rc=0
env -i QT_QPA_PLATFORM=offscreen timeout 3 "$binary" >"$work/offscreen.txt" 2>&1 || rc=$?
[ "$rc" -eq 124 ] || fail "offscreen: exit code $rc: $(cat "$work/offscreen.txt")"
echo "offscreen: runs"

# Qt's options on the command line are not Qt's: the window opens on the X server as always.
start_session
cd "$work"
"$binary" -platform bogus -style windows -display :9999 >"$work/zinoskop.log" 2>&1 &
app=$!
started+=($app)
window=$(program_window)
sleep 0.5
width=$(xwininfo -id "$window" | awk '/Width:/ { print $NF }')
[ "$width" -eq 1920 ] || fail "the window opened $width pixels wide, not maximised"
left=$(xwininfo -id "$window" | awk '/Absolute upper-left X:/ { print $NF }')
top=$(xwininfo -id "$window" | awk '/Absolute upper-left Y:/ { print $NF }')
# "Beenden" at 8160, 720 twips, 1215 x 495: its middle is at 584, 64 pixels.
xdotool mousemove $((left + 584)) $((top + 64)) click 1
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then fail "the program still runs after Beenden"; fi
wait "$app" || fail "the program ended with an error: $(cat "$work/zinoskop.log")"
echo "-platform bogus: the window opened maximised and Beenden ended it"
echo "1 passed, 0 failed"
