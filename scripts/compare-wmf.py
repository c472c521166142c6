#!/usr/bin/env python3
"""Draws every metafile of the corpus with ours (wmf-render) and with LibreOffice, and prints a
similarity score per file, worst first. Both drawings are kept side by side under
build/compare-wmf/ for a person to look at.

With --set DIR the metafiles are those in DIR (see scripts/wmf-sets/); where DIR also holds the
drawing a metafile was exported from, as NAME.png, both LibreOffice's drawing of the metafile and
ours are also scored against it.

LibreOffice puts an imported picture on a page; its frame on the page (from the drawing it saves)
says which part of the page's PNG is the picture. Both drawings are then compared at the same
size, slightly blurred so that antialiasing alone does not count."""

import argparse
import csv
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

PAGE_PIXELS = (2381, 3368)  # A4 at 288 dpi: small pictures keep some detail


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def soffice(args, outdir, home):
    env = dict(os.environ, HOME=home)
    run(["soffice", "--headless", "--norestore"] + args + ["--outdir", outdir], env=env,
        timeout=1800)


def frame_of(odg):
    """The picture's frame on the page, and the page, in cm."""
    with zipfile.ZipFile(odg) as z:
        content = z.read("content.xml").decode("utf-8", "replace")
        styles = z.read("styles.xml").decode("utf-8", "replace")
    frame = re.search(r"<draw:frame[^>]*>", content)
    page = re.search(r'fo:page-width="([\d.]+)cm" fo:page-height="([\d.]+)cm"', styles)
    if not frame or not page:
        return None
    attrs = dict(re.findall(r'svg:(\w+)="(-?[\d.]+)cm"', frame.group(0)))
    try:
        box = tuple(float(attrs[k]) for k in ("x", "y", "width", "height"))
    except KeyError:
        return None
    return box, (float(page.group(1)), float(page.group(2)))


def similarity(a, b, work):
    """100 for equal drawings, less the more they differ (root mean square, blurred)."""
    blurred = []
    for i, path in enumerate((a, b)):
        out = os.path.join(work, f"blur{i}.png")
        run(["convert", path, "-alpha", "remove", "-blur", "0x1.5", out])
        blurred.append(out)
    r = run(["compare", "-metric", "RMSE"] + blurred + ["null:"])
    m = re.search(r"\(([\d.eE+-]+)\)", r.stderr)
    return 100.0 * (1.0 - float(m.group(1))) if m else None


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", default=os.path.join(root, "..", "shared", "corpus"))
    parser.add_argument("--build", default=os.path.join(root, "build"))
    parser.add_argument("--only", help="only files whose path contains this")
    parser.add_argument("--set", help="a folder of metafiles to compare in place of the corpus")
    args = parser.parse_args()

    render = os.path.join(args.build, "tools", "wmf-render")
    out_root = os.path.join(args.build, "compare-wmf")
    shutil.rmtree(out_root, ignore_errors=True)
    os.makedirs(out_root)
    if args.set:
        rows = [{"path": os.path.abspath(p), "expect": "set"}
                for p in sorted(glob.glob(os.path.join(args.set, "*.wmf")))]
    else:
        with open(os.path.join(args.corpus, "MANIFEST.tsv"), newline="") as f:
            rows = [r for r in csv.DictReader(f, delimiter="\t") if r["format"] == "wmf"]
    if args.only:
        rows = [r for r in rows if args.only in r["path"]]

    work = tempfile.mkdtemp(prefix="compare-wmf-")
    home = os.path.join(work, "home")
    # One LibreOffice run for all files each way: starting it is what takes the time.
    names = {}
    for i, r in enumerate(rows):
        link = os.path.join(work, f"f{i:03d}.wmf")
        os.symlink(os.path.abspath(os.path.join(args.corpus, r["path"])), link)
        names[r["path"]] = f"f{i:03d}"
    odg_dir, png_dir = os.path.join(work, "odg"), os.path.join(work, "png")
    soffice(["--convert-to", "odg"] + sorted(os.path.join(work, n + ".wmf")
                                             for n in names.values()), odg_dir, home)
    option = ('png:draw_png_Export:{"PixelWidth":{"type":"long","value":"%d"},'
              '"PixelHeight":{"type":"long","value":"%d"}}' % PAGE_PIXELS)
    soffice(["--convert-to", option] + sorted(os.path.join(odg_dir, f) for f in
                                              os.listdir(odg_dir)), png_dir, home)

    results = []
    for r in rows:
        name = names[r["path"]]
        label = os.path.basename(r["path"]) if args.set else r["path"]
        dest = os.path.join(out_root, re.sub(r"[^\w.-]+", "_", label))
        os.makedirs(dest)
        odg, page_png = os.path.join(odg_dir, name + ".odg"), os.path.join(png_dir, name + ".png")
        frame = frame_of(odg) if os.path.exists(odg) else None
        if not frame or not os.path.exists(page_png):
            ours = run([render, os.path.join(args.corpus, r["path"]), os.path.join(dest, "ours.png")])
            results.append((None, label, "LibreOffice drew nothing; ours: "
                            + ("drawn" if ours.returncode == 0 else ours.stderr.strip())))
            continue
        (x, y, w, h), (pw, ph) = frame
        sx, sy = PAGE_PIXELS[0] / pw, PAGE_PIXELS[1] / ph
        crop = (max(1, round(w * sx)), max(1, round(h * sy)), round(x * sx), round(y * sy))
        lo = os.path.join(dest, "libreoffice.png")
        run(["convert", page_png, "-crop", "%dx%d+%d+%d" % crop, "+repage", lo])
        ours_png = os.path.join(dest, "ours.png")
        ours = run([render, os.path.join(args.corpus, r["path"]), ours_png, f"{crop[0]}x{crop[1]}"],
                   timeout=60)
        if ours.returncode != 0:
            results.append((0.0, label, "ours failed: " + ours.stderr.strip()))
            continue
        run(["convert", ours_png, lo, "-bordercolor", "gray", "-border", "2", "+append",
             os.path.join(dest, "side.png")])
        score = similarity(ours_png, lo, work)
        note = f"{crop[0]}x{crop[1]}, expected {r['expect']}"
        drawing = os.path.splitext(r["path"])[0] + ".png"
        if args.set and os.path.exists(drawing):
            source = os.path.join(dest, "drawing.png")
            run(["convert", drawing, "-resize", "%dx%d!" % crop[:2], source])
            note = (f"{crop[0]}x{crop[1]}; against the drawing: LibreOffice "
                    f"{similarity(lo, source, work):.2f}, ours {similarity(ours_png, source, work):.2f}")
        results.append((score, label, note))

    results.sort(key=lambda t: (t[0] is not None, t[0] if t[0] is not None else 0))
    for score, label, note in results:
        shown = "  n/a " if score is None else f"{score:6.2f}"
        print(f"{shown}  {label}  ({note})")
    print(f"\n{len(results)} files; drawings in {out_root}/<file>/side.png (ours left)")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
