#!/usr/bin/env bash
# Checks that every source under src/ tests/ tools/ bench/ fuzz/ is as the repo's .clang-format
# has it, and names each file that is not.
# Usage: check.sh SOURCE-DIR
set -uo pipefail
root=$1

if ! command -v clang-format >/dev/null; then
    echo "clang-format is not installed (scripts/test installs it)"
    exit 1
fi

cd "$root" || exit 1
mapfile -d '' files < <(find src tests tools bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) \
    -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then
    echo "no sources found under $root"
    exit 1
fi
differ=()
for file in "${files[@]}"; do
    clang-format --style=file --dry-run -Werror "$file" >/dev/null 2>&1 || differ+=("$file")
done
if [ ${#differ[@]} -gt 0 ]; then
    echo "${#differ[@]} of ${#files[@]} files differ from .clang-format (clang-format -i FILE):"
    printf '  %s\n' "${differ[@]}"
    exit 1
fi
echo "all ${#files[@]} files as .clang-format has them ($(clang-format --version))"
