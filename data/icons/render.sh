#!/usr/bin/env bash
# Renders the icon's PNG sizes from its SVG (needs rsvg-convert, Debian's librsvg2-bin). The
# PNGs are kept in the repository, so that building needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")"
name=io.github.zinoskop.Zinoskop
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "$size"
    rsvg-convert -w "$size" -h "$size" "$name.svg" -o "$size/$name.png"
done
