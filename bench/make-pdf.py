#!/usr/bin/env python3
"""Writes a US Letter PDF test document of N pages for the PDF benchmarks.

The pages repeat a cycle of five kinds, as an office document has them:
text (two columns of set text), a large vector drawing (thousands of
curves), colour gradients (axial and radial shadings), a photo (a
photo-like picture, stored JPEG-compressed in the PDF) and a mixed page
(text, a smaller photo and a gradient). The PostScript written here is made
into PDF by Ghostscript's pdfwrite (ps2pdf), so the file is a real PDF with
embedded fonts and compressed images. Deterministic: the same N gives the
same document.

    make-pdf.py PAGES OUT.pdf
"""
import math
import os
import random
import subprocess
import sys
import tempfile

WORDS = ("the printer application takes each page of the document renders it at the "
         "resolution of the job converts its rows and compresses them band by band before "
         "the bytes go to the device queue while the next page is already on its way a "
         "colour laser prints text lines gradients and photographs at six hundred dots per "
         "inch every row is read once converted once and written once").split()


def text_block(out, rnd, x0, y0, width, lines, size):
    out.write(f"/Times-Roman findfont {size} scalefont setfont 0 setgray\n")
    y = y0
    for _ in range(lines):
        words, length = [], 0
        while True:
            w = rnd.choice(WORDS)
            if length + len(w) + 1 > width / (size * 0.45):
                break
            words.append(w)
            length += len(w) + 1
        line = " ".join(words).replace("(", "").replace(")", "")
        out.write(f"{x0} {y:.1f} moveto ({line}) show\n")
        y -= size * 1.25


def text_page(out, rnd):
    out.write("/Helvetica-Bold findfont 18 scalefont setfont 54 740 moveto (Quarterly report) show\n")
    for column in (54, 318):
        text_block(out, rnd, column, 710, 240, 52, 10)


def drawing_page(out, rnd):
    out.write("0.3 setlinewidth\n")
    for i in range(3000):
        r, g, b = rnd.random(), rnd.random(), rnd.random()
        x, y = rnd.uniform(60, 552), rnd.uniform(60, 732)
        pts = [(x if k % 2 == 0 else y) + rnd.uniform(-60, 60) for k in range(8)]
        out.write(f"{r:.2f} {g:.2f} {b:.2f} setrgbcolor {pts[0]:.1f} {pts[1]:.1f} moveto "
                  f"{pts[2]:.1f} {pts[3]:.1f} {pts[4]:.1f} {pts[5]:.1f} {pts[6]:.1f} {pts[7]:.1f} "
                  "curveto stroke\n")
    for i in range(300):
        r, g, b = rnd.random(), rnd.random(), rnd.random()
        x, y, s = rnd.uniform(40, 520), rnd.uniform(40, 700), rnd.uniform(10, 50)
        out.write(f"{r:.2f} {g:.2f} {b:.2f} setrgbcolor newpath {x:.1f} {y:.1f} {s:.1f} 0 360 arc fill\n")


def shading(out, kind, coords, c0, c1):
    out.write(f"<< /ShadingType {kind} /ColorSpace /DeviceRGB /Coords [{coords}] /Extend [true true] "
              f"/Function << /FunctionType 2 /Domain [0 1] /C0 [{c0}] /C1 [{c1}] /N 1 >> >> shfill\n")


def gradient_page(out, rnd):
    out.write("gsave 36 396 540 360 rectclip\n")
    shading(out, 2, "36 396 576 756", "0.9 0.1 0.1", "0.1 0.2 0.9")
    out.write("grestore gsave 36 36 264 340 rectclip\n")
    shading(out, 3, "168 206 0 168 206 200", "1 1 0.6", "0.1 0.5 0.2")
    out.write("grestore gsave 312 36 264 340 rectclip\n")
    shading(out, 2, "312 36 576 376", "0.2 0.9 0.9", "0.5 0 0.5")
    out.write("grestore\n")


def photo_data(rnd, w, h):
    # A photo-like picture: a sky, hills and a sun, with fine grain.
    rows = []
    hills = [(rnd.uniform(0.5, 3), rnd.uniform(0, 6.3), rnd.uniform(0.03, 0.12)) for _ in range(4)]
    for y in range(h):
        fy = y / h
        row = bytearray()
        for x in range(w):
            fx = x / w
            ground = 0.45 + sum(a * math.sin(f * 6.3 * fx + p) for f, p, a in hills)
            if fy > ground:
                r, g, b = 0.25 + 0.3 * fy, 0.55 - 0.2 * fy, 0.2
            else:
                d = math.hypot(fx - 0.7, fy - 0.2)
                sun = max(0.0, 1 - d * 6)
                r, g, b = 0.4 + 0.6 * sun, 0.6 + 0.4 * sun * 0.8, 0.95 - 0.3 * fy
            n = rnd.uniform(-0.06, 0.06)
            row += bytes(max(0, min(255, int((c + n) * 255))) for c in (r, g, b))
        rows.append(bytes(row))
    return b"".join(rows)


def image(out, data, w, h, x, y, sw, sh):
    out.write(f"gsave {x} {y} translate {sw} {sh} scale\n"
              f"{w} {h} 8 [{w} 0 0 -{h} 0 {h}] currentfile /ASCIIHexDecode filter false 3 colorimage\n")
    hexdata = data.hex()
    for i in range(0, len(hexdata), 120):
        out.write(hexdata[i:i + 120] + "\n")
    out.write(">\ngrestore\n")


def main():
    pages, target = int(sys.argv[1]), sys.argv[2]
    rnd = random.Random(26)
    photo = photo_data(rnd, 900, 1200)
    small = photo_data(rnd, 450, 300)
    with tempfile.TemporaryDirectory() as tmp:
        ps = os.path.join(tmp, "doc.ps")
        with open(ps, "w") as out:
            out.write("%!PS-Adobe-3.0\n%%BoundingBox: 0 0 612 792\n%%EndComments\n")
            for n in range(pages):
                out.write(f"%%Page: {n + 1} {n + 1}\n")
                kind = n % 5
                if kind == 0:
                    text_page(out, rnd)
                elif kind == 1:
                    drawing_page(out, rnd)
                elif kind == 2:
                    gradient_page(out, rnd)
                elif kind == 3:
                    image(out, photo, 900, 1200, 36, 36, 540, 720)
                else:
                    text_block(out, rnd, 54, 740, 504, 20, 10)
                    image(out, small, 450, 300, 54, 250, 300, 200)
                    out.write("gsave 370 250 190 200 rectclip\n")
                    shading(out, 2, "370 250 560 450", "1 0.8 0", "0 0.3 0.8")
                    out.write("grestore\n")
                out.write("showpage\n")
            out.write("%%EOF\n")
        subprocess.run(["ps2pdf", "-sPAPERSIZE=letter", "-dPDFSETTINGS=/printer", ps, target], check=True)


if __name__ == "__main__":
    main()
