#!/usr/bin/env bash
# The render tool short of address space (1 GiB with every CPU visible) and short of tasks (16
# for its user), on big valid pictures while the zoom entries change at a person's quickest: it
# ends on its own, with no signal, and shows each picture.
# Usage: limits.sh ZINOSKOP-RENDER
set -uo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
export HOME=$work
unset XDG_RUNTIME_DIR
failed=0

here=$(cd "$(dirname "$0")" && pwd)
source "$here/big-pictures.sh"
big_pictures "$work"

# Root's task limit is not enforced: the tool then runs as nobody.
tasks=(prlimit --nproc=16)
if [ "$(id -u)" -eq 0 ]; then
    tasks=(setpriv --reuid=nobody --regid=nogroup --clear-groups prlimit --nproc=16)
fi
echo "$(nproc) CPUs visible"

# run LIMIT PICTURE: a fit, then zoom entries from 400 % down, each before the last is painted.
run() {
    local -a limit
    if [ "$1" = space ]; then limit=(prlimit --as=1073741824); else limit=("${tasks[@]}"); fi
    local start end status caption
    start=$(date +%s%N)
    caption=$(timeout 10 "${limit[@]}" "$tool" "$work/$2" 1900 880 --zoom 0 \
        --then 5 --then 1 --then 3 --then 0 --then 4 --then 2 --then 0 --then 3 \
        2>"$work/err.txt")
    status=$?
    end=$(date +%s%N)
    local took=$(((end - start) / 1000000))
    if [ "$status" -eq 0 ] && [ "$caption" = "Darstellung: 100 %" ]; then
        echo "ok: $1, $2: $caption in $took ms"
    else
        echo "FAIL: $1, $2: exit $status (124: hung, over 128: a signal), '$caption', $took ms"
        grep -v XDG_RUNTIME "$work/err.txt" | sort | uniq -c | head -5
        failed=$((failed + 1))
    fi
}
for picture in 108mp.jpg 64mp-png.jpg; do
    run space "$picture"
    run tasks "$picture"
done
[ "$failed" -eq 0 ] || { echo "$failed failed"; exit 1; }
