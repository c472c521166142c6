#!/usr/bin/env bash
# The built program as a screen reader meets it: in a real X server, with an AT-SPI bus and
# Qt's accessibility switched on, accessibility.py reads and drives the running window.
# Usage: accessibility.sh ZINOSKOP
set -euo pipefail
binary=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
# Debian's own Python, which has python3-pyatspi; another one on PATH may lack it.
python=/usr/bin/python3

# A session bus of its own, which starts the accessibility bus when first asked.
if [ -z "${ZINOSKOP_OWN_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "SKIP: dbus-run-session is not installed"; exit 77; }
    ZINOSKOP_OWN_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

source "$here/../e2e/session.sh"
require Xvfb openbox xdotool convert
[ -x "$python" ] && "$python" -c 'import pyatspi' 2>/dev/null \
    || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }

start_session
mkdir -p "$work/start/Bilder"
convert -size 100x50 xc:red \( -size 50x50 xc:blue \) -geometry +50+0 -composite \
    "BMP3:$work/start/Bilder/halves.bmp"
echo "no picture" >"$work/start/Bilder/kaputt.jpg"

cd "$work/start"
QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$binary" >"$work/zinoskop.log" 2>&1 &
app=$!
started+=($app)
program_window >/dev/null
"$python" "$here/accessibility.py" "$app" || { cat "$work/zinoskop.log"; exit 1; }
