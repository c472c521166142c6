#!/usr/bin/env bash
# Builds Zinoskop, makes the benchmark's pictures once (deterministic, not kept in the
# repository) and runs the benchmark on the first CPUS CPUs (2 unless told), passing on a flag
# that chooses one section.
# Usage: bench/run.sh [PICTURES [CPUS [--waiting|--clicks|--quality|--parallel|--first-picture]]]
#        (default: build/bench-pictures 2)
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"
# The start to a first picture runs on a real X server with a window manager.
zinoskop_install "${ZINOSKOP_RUN_PACKAGES[@]}" libjpeg-turbo-progs colord-data xvfb openbox \
    libxtst-dev libxdamage-dev
zinoskop_build >&2 # the table alone goes to the standard output
pictures=${1:-$ZINOSKOP_BUILD/bench-pictures}
cpus=${2:-2}
if [ ! -e "$pictures/.complete" ] || [ ! -d "$pictures/browse" ] \
    || [ ! -e "$pictures/100mp-restart.jpg" ]; then
    "$ZINOSKOP_BUILD/bench/zinoskop-bench-pictures" "$pictures"
    touch "$pictures/.complete"
fi
if [ "$cpus" -gt "$(nproc --all)" ]; then
    echo "only $(nproc --all) CPUs here: the rows for $cpus are not measured" >&2
    exit 1
fi
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
exec taskset -c "0-$((cpus - 1))" "$ZINOSKOP_BUILD/bench/zinoskop-bench" "$pictures" ${3:+"$3"}
