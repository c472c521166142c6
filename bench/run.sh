#!/usr/bin/env bash
# Builds Zinoskop, makes the benchmark's pictures once (deterministic, not kept in the
# repository) and runs the benchmark on 2 CPUs.
# Usage: bench/run.sh [PICTURES]   (default: build/bench-pictures)
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"
zinoskop_install "${ZINOSKOP_RUN_PACKAGES[@]}" libjpeg-turbo-progs colord-data
zinoskop_build >&2 # the table alone goes to the standard output
pictures=${1:-$ZINOSKOP_BUILD/bench-pictures}
if [ ! -e "$pictures/.complete" ] || [ ! -d "$pictures/browse" ]; then
    "$ZINOSKOP_BUILD/bench/zinoskop-bench-pictures" "$pictures"
    touch "$pictures/.complete"
fi
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
exec taskset -c 0,1 "$ZINOSKOP_BUILD/bench/zinoskop-bench" "$pictures"
