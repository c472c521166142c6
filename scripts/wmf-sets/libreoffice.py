#!/usr/bin/env python3
"""Writes a set of LibreOffice Draw drawings, as a new user would make them (gradients, hatches,
bitmaps with crops and transparency, shadows, dashed lines, several fonts), and has LibreOffice
export each as a metafile and draw it as PNG, for scripts/compare-wmf --set.

Usage: libreoffice.py OUTDIR"""

import base64
import os
import struct
import subprocess
import sys
import tempfile
import zlib

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" '
      'xmlns:loext="urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0"')


def png(width, height, pixel):
    """A PNG of RGBA pixels given by pixel(x, y)."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6,
                                                             0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def photo(x, y):
    return (x * 255 // 63, y * 255 // 47, (x + y) * 255 // 110, 255)


def faded(x, y):
    r, g, b, _ = photo(x, y)
    return (r, g, b, 255 - x * 200 // 63)


def image(x, y, w, h, pixels=photo, extra=""):
    data = base64.b64encode(png(64, 48, pixels)).decode()
    return (f'<draw:frame draw:style-name="img" svg:x="{x}cm" svg:y="{y}cm" svg:width="{w}cm" '
            f'svg:height="{h}cm" {extra}><draw:image><office:binary-data>{data}'
            f'</office:binary-data></draw:image></draw:frame>')


def rect(style, x, y, w, h, text=""):
    body = f"<text:p>{text}</text:p>" if text else ""
    return (f'<draw:rect draw:style-name="{style}" svg:x="{x}cm" svg:y="{y}cm" '
            f'svg:width="{w}cm" svg:height="{h}cm">{body}</draw:rect>')


def ellipse(style, x, y, w, h):
    return (f'<draw:ellipse draw:style-name="{style}" svg:x="{x}cm" svg:y="{y}cm" '
            f'svg:width="{w}cm" svg:height="{h}cm"/>')


def line(style, x1, y1, x2, y2):
    return (f'<draw:line draw:style-name="{style}" svg:x1="{x1}cm" svg:y1="{y1}cm" '
            f'svg:x2="{x2}cm" svg:y2="{y2}cm"/>')


def text(x, y, w, font, size, words, extra=""):
    return (f'<draw:frame draw:style-name="plain" svg:x="{x}cm" svg:y="{y}cm" svg:width="{w}cm" '
            f'svg:height="1.5cm"><draw:text-box><text:p><text:span text:style-name="{font}">'
            f'{words}</text:span></text:p></draw:text-box></draw:frame>')


STYLES = """
<draw:gradient draw:name="g_linear" draw:style="linear" draw:start-color="#ff0000"
  draw:end-color="#0000ff" draw:angle="300" draw:border="0%"/>
<draw:gradient draw:name="g_radial" draw:style="radial" draw:start-color="#ffff00"
  draw:end-color="#008000" draw:cx="50%" draw:cy="50%" draw:border="0%"/>
<draw:gradient draw:name="g_axial" draw:style="axial" draw:start-color="#ffffff"
  draw:end-color="#800080" draw:angle="0" draw:border="10%"/>
<draw:hatch draw:name="h_single" draw:style="single" draw:color="#000080"
  draw:distance="0.2cm" draw:rotation="450"/>
<draw:hatch draw:name="h_triple" draw:style="triple" draw:color="#c00000"
  draw:distance="0.15cm" draw:rotation="0"/>
<draw:stroke-dash draw:name="d_dash" draw:style="rect" draw:dots1="1" draw:dots1-length="0.4cm"
  draw:distance="0.2cm"/>
<draw:stroke-dash draw:name="d_dot" draw:style="round" draw:dots1="1" draw:dots1-length="0.05cm"
  draw:distance="0.1cm"/>
"""

GRAPHIC = {
    "plain": 'draw:stroke="none" draw:fill="none"',
    "img": 'draw:stroke="none" draw:fill="none"',
    "solid": 'draw:stroke="solid" svg:stroke-color="#000000" draw:fill="solid" '
             'draw:fill-color="#3060c0"',
    "orange": 'draw:stroke="none" draw:fill="solid" draw:fill-color="#ff8000"',
    "linear": 'draw:stroke="none" draw:fill="gradient" draw:fill-gradient-name="g_linear"',
    "radial": 'draw:stroke="none" draw:fill="gradient" draw:fill-gradient-name="g_radial"',
    "axial": 'draw:stroke="solid" draw:fill="gradient" draw:fill-gradient-name="g_axial"',
    "hatch": 'draw:stroke="solid" draw:fill="hatch" draw:fill-hatch-name="h_single" '
             'draw:fill-hatch-solid="false"',
    "hatchbg": 'draw:stroke="none" draw:fill="hatch" draw:fill-hatch-name="h_triple" '
               'draw:fill-hatch-solid="true" draw:fill-color="#ffffc0"',
    "dash": 'draw:stroke="dash" draw:stroke-dash="d_dash" svg:stroke-width="0.1cm" '
            'svg:stroke-color="#006000"',
    "dot": 'draw:stroke="dash" draw:stroke-dash="d_dot" svg:stroke-width="0.05cm" '
           'svg:stroke-color="#600060"',
    "wide": 'draw:stroke="solid" svg:stroke-width="0.4cm" svg:stroke-color="#804000"',
    "shadow": 'draw:stroke="none" draw:fill="solid" draw:fill-color="#ff8000" '
              'draw:shadow="visible" draw:shadow-offset-x="0.4cm" draw:shadow-offset-y="0.4cm" '
              'draw:shadow-color="#000000" draw:shadow-opacity="25%"',
    "half": 'draw:stroke="none" draw:fill="solid" draw:fill-color="#00a000" '
            'draw:opacity="50%"',
    "glass": 'draw:stroke="none" draw:fill="none" draw:image-opacity="50%"',
}

FONTS = {
    "sans": "DejaVu Sans", "serif": "DejaVu Serif", "mono": "Liberation Mono",
    "lsans": "Liberation Sans", "lserif": "Liberation Serif", "arial": "Arial",
    "times": "Times New Roman", "courier": "Courier New",
}

WORDS = "Schlüssel 0123 Öl"

DRAWINGS = {
    "gradient-linear": [rect("linear", 1, 1, 8, 4)],
    "gradient-radial": [ellipse("radial", 1, 0.5, 8, 5)],
    "gradient-axial": [rect("axial", 0.5, 0.5, 9, 5)],
    "hatch-single": [rect("hatch", 1, 1, 8, 4)],
    "hatch-background": [ellipse("hatchbg", 1, 1, 8, 4)],
    "bitmap-plain": [image(1, 1, 6, 4.5)],
    "bitmap-cropped": [image(1, 1, 6, 4.5, extra='fo:clip="rect(0.5cm, 1cm, 0.5cm, 1cm)"')],
    "bitmap-transparent": [rect("solid", 0, 2, 10, 1.5), image(1, 0.5, 6, 4.5, faded)],
    "bitmap-half-opaque": [rect("solid", 0, 2, 10, 1.5),
                           image(1, 0.5, 6, 4.5, extra='draw:style-name="glass"')
                           .replace('draw:style-name="img" ', "")],
    "shadow-over-bar": [rect("solid", 0, 3, 10, 1), rect("shadow", 2, 1, 4, 2.5)],
    "transparent-fill": [rect("solid", 0, 2, 10, 1.5), ellipse("half", 2, 0.5, 5, 4.5)],
    "dashed-lines": [line("dash", 0.5, 1, 9.5, 1), line("dot", 0.5, 2.5, 9.5, 2.5),
                     rect("dash", 1, 3.5, 8, 2)],
    "wide-lines": [line("wide", 1, 1, 9, 5), line("wide", 1, 5, 9, 1)],
    "fonts-installed": [text(0.3, 0.2 + 1.1 * i, 9.5, f, 14, WORDS)
                        for i, f in enumerate(["sans", "serif", "mono", "lsans", "lserif"])],
    "fonts-office": [text(0.3, 0.2 + 1.4 * i, 9.5, f, 16, WORDS)
                     for i, f in enumerate(["arial", "times", "courier"])],
    "mixed": [rect("linear", 0.2, 0.2, 4, 2.5), ellipse("hatch", 5, 0.2, 4.5, 2.5),
              image(0.2, 3, 3.5, 2.6, faded), rect("shadow", 4.5, 3.2, 2.5, 1.8),
              text(7.2, 3.5, 2.8, "serif", 12, "Öl 42")],
}


def fodg(shapes):
    automatic = "".join(
        f'<style:style style:name="{name}" style:family="graphic">'
        f'<style:graphic-properties {props}/></style:style>' for name, props in GRAPHIC.items())
    automatic += "".join(
        f'<style:style style:name="{name}" style:family="text"><style:text-properties '
        f'style:font-name="{face}" fo:font-family="\'{face}\'" fo:font-size="14pt"/></style:style>'
        for name, face in FONTS.items())
    faces = "".join(f'<style:font-face style:name="{f}" svg:font-family="\'{f}\'"/>'
                    for f in FONTS.values())
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:version="1.3"
  office:mimetype="application/vnd.oasis.opendocument.graphics">
<office:font-face-decls>{faces}</office:font-face-decls>
<office:styles>{STYLES}</office:styles>
<office:automatic-styles>
<style:page-layout style:name="PM1"><style:page-layout-properties fo:margin-top="0cm"
  fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width="10cm"
  fo:page-height="6cm"/></style:page-layout>
{automatic}
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/>
</office:master-styles>
<office:body><office:drawing><draw:page draw:name="p1" draw:master-page-name="Default">
{"".join(shapes)}
</draw:page></office:drawing></office:body></office:document>
"""


def main():
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    sources = []
    for name, shapes in DRAWINGS.items():
        path = os.path.join(out, f"lo-{name}.fodg")
        with open(path, "w", encoding="utf-8") as f:
            f.write(fodg(shapes))
        sources.append(path)
    home = tempfile.mkdtemp(prefix="wmf-sets-")
    env = dict(os.environ, HOME=home)
    for target in ("wmf", "png"):  # the metafiles, and the drawings as LibreOffice shows them
        subprocess.run(["soffice", "--headless", "--norestore", "--convert-to", target]
                       + sources + ["--outdir", out], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=900)
    for path in sources:
        os.remove(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
