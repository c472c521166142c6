#!/usr/bin/env bash
# Compiles one probe with a room's flags and checks what came of it.
# Usage: compile.sh COMPILER FLAGS-FILE PROBE OUTCOME
# OUTCOME is "compiles", or text the compiler's failure must contain.
set -uo pipefail
compiler=$1 flags=$2 probe=$3 outcome=$4

output=$("$compiler" -std=c++20 -fPIC -fsyntax-only "@$flags" "$probe" 2>&1)
status=$?
if [ "$outcome" = compiles ]; then
    if [ $status -ne 0 ]; then
        echo "expected $(basename "$probe") to compile with $(basename "$flags"), but:"
        echo "$output"
        exit 1
    fi
    echo "compiles, as it may"
    exit 0
fi
if [ $status -eq 0 ]; then
    echo "expected $(basename "$probe") to fail with $(basename "$flags"), but it compiled"
    exit 1
fi
if ! grep -qF -- "$outcome" <<<"$output"; then
    echo "$(basename "$probe") failed, but not with \"$outcome\":"
    echo "$output"
    exit 1
fi
echo "refused, as it must be: $(grep -m1 -F -- "$outcome" <<<"$output")"
