#!/usr/bin/env bash
# Compiles one probe with a room's flags and checks what came of it.
# Usage: compile.sh COMPILER FLAGS-FILE PROBE OUTCOME
# OUTCOME: "compiles"; "refused", by a wall in its own words; "unwalled": compiles once the
# walls' include directories are left out of the flags.
set -uo pipefail
compiler=$1 flags=$2 probe=$3 outcome=$4
marker="zinoskop wall:"

if [ "$outcome" = unwalled ]; then
    unwalled=$(mktemp)
    trap 'rm -f "$unwalled"' EXIT
    grep -v -- "/walls/" "$flags" >"$unwalled"
    flags=$unwalled
fi
output=$("$compiler" -std=c++20 -fPIC -fsyntax-only "@$flags" "$probe" 2>&1)
status=$?
if [ "$outcome" != refused ]; then
    if [ $status -ne 0 ]; then
        echo "expected $(basename "$probe") to compile ($outcome) with $(basename "$2"), but:"
        echo "$output"
        exit 1
    fi
    echo "compiles, as it may ($outcome)"
    exit 0
fi
if [ $status -eq 0 ]; then
    echo "expected $(basename "$probe") to be refused with $(basename "$2"), but it compiled"
    exit 1
fi
if ! grep -qF -- "$marker" <<<"$output"; then
    echo "$(basename "$probe") failed, but not at a wall:"
    echo "$output"
    exit 1
fi
echo "refused, as it must be: $(grep -m1 -F -- "$marker" <<<"$output")"
