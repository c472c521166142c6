# Sourced by the tests that drive the built program: a real X server with a window manager
# (or with a Wayland compositor nested in it), stopped again when the test ends. After
# start_session, DISPLAY names the server, `work` is a scratch folder that goes with it, and
# `started` collects processes to end.
# shellcheck shell=bash

fail() { echo "FAIL: $*"; exit 1; }

# Leaves the test as skipped (CTest's return code 77) when a tool is missing.
require() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
}

work=$(mktemp -d)
started=()
end_session() {
    local pid
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap end_session EXIT

# An X server alone; DISPLAY and XDG_RUNTIME_DIR name it and a runtime folder of its own.
start_x_server() {
    # A free display number, chosen by the server itself.
    exec 3<>"$work/display"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    started+=($!)
    local _
    for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -n1 "$work/display")"
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR="$work/runtime"
}

start_session() {
    start_x_server
    openbox >"$work/openbox.log" 2>&1 &
    started+=($!)
    sleep 0.5
}

# The id of the program's window once it shows; fails when none shows within ten seconds.
program_window() {
    local window _
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name '^Zinoskop$' 2>/dev/null | head -n1 || true)
        [ -n "$window" ] && { echo "$window"; return; }
        sleep 0.1
    done
    fail "no window named Zinoskop"
}
