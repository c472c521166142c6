#!/usr/bin/env python3
"""Writes a set of SVG drawings (gradients, dashes, wide strokes, transparency, text in several
fonts) and has Inkscape export each as a metafile and draw it as PNG, for scripts/compare-wmf
--set.

Usage: inkscape.py OUTDIR"""

import os
import subprocess
import sys

HEAD = ('<svg xmlns="http://www.w3.org/2000/svg" width="400" height="240" '
        'viewBox="0 0 400 240">')
WORDS = "Schlüssel 0123 Öl"

DRAWINGS = {
    "shapes": '<rect x="20" y="20" width="160" height="100" fill="#3060c0" stroke="#000" '
              'stroke-width="2"/><circle cx="280" cy="80" r="60" fill="#ff8000"/>'
              '<polygon points="40,220 120,140 200,220" fill="#008000" stroke="#600060" '
              'stroke-width="6" stroke-linejoin="round"/>',
    "gradient": '<defs><linearGradient id="g" x1="0" x2="1"><stop offset="0" stop-color="red"/>'
                '<stop offset="1" stop-color="blue"/></linearGradient><radialGradient id="r">'
                '<stop offset="0" stop-color="yellow"/><stop offset="1" stop-color="green"/>'
                '</radialGradient></defs><rect x="10" y="10" width="380" height="100" '
                'fill="url(#g)"/><ellipse cx="200" cy="175" rx="150" ry="55" fill="url(#r)"/>',
    "dashes": '<path d="M20 40 H380" stroke="#006000" stroke-width="8" '
              'stroke-dasharray="24 12"/><path d="M20 100 H380" stroke="#600060" '
              'stroke-width="3" stroke-dasharray="3 6"/><rect x="40" y="140" width="320" '
              'height="80" fill="none" stroke="#000" stroke-width="5" '
              'stroke-dasharray="30 10 5 10"/>',
    "wide-strokes": '<path d="M20 220 L120 20 L220 220 L320 20" fill="none" stroke="#804000" '
                    'stroke-width="24" stroke-linejoin="miter" stroke-linecap="butt"/>',
    "transparency": '<rect x="0" y="90" width="400" height="60" fill="#3060c0"/>'
                    '<circle cx="140" cy="120" r="90" fill="#00a000" fill-opacity="0.5"/>'
                    '<rect x="220" y="40" width="150" height="160" fill="#ff0000" '
                    'opacity="0.3"/>',
    "text": "".join(f'<text x="10" y="{40 + 45 * i}" font-family="{f}" font-size="26">'
                    f'{WORDS}</text>' for i, f in enumerate(
                        ["DejaVu Sans", "DejaVu Serif", "Liberation Mono", "Liberation Sans",
                         "Liberation Serif"])),
    "curves": '<path d="M20 200 C 80 20, 160 20, 200 120 S 320 220, 380 40" fill="none" '
              'stroke="#c00000" stroke-width="5"/><path d="M40 40 Q 200 240 360 40 Z" '
              'fill="#ffff80" stroke="#000080" stroke-width="2" fill-rule="evenodd"/>',
    "rotated-text": '<text x="200" y="130" font-family="Liberation Serif" font-size="32" '
                    'text-anchor="middle" transform="rotate(-20 200 120)">Drehung Öl 42</text>'
                    '<text x="20" y="220" font-family="DejaVu Sans" font-size="18" '
                    'font-weight="bold" font-style="italic">fett und kursiv</text>',
}


def main():
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    for name, body in DRAWINGS.items():
        svg = os.path.join(out, f"ink-{name}.svg")
        with open(svg, "w", encoding="utf-8") as f:
            f.write(f'<?xml version="1.0" encoding="UTF-8"?>\n{HEAD}<rect width="400" '
                    f'height="240" fill="#fff"/>{body}</svg>\n')
        for kind in ("wmf", "png"):
            subprocess.run(["inkscape", svg, f"--export-type={kind}",
                            f"--export-filename={os.path.join(out, f'ink-{name}.{kind}')}"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=300)
        os.remove(svg)
    return 0


if __name__ == "__main__":
    sys.exit(main())
