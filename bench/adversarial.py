#!/usr/bin/env python3
"""Hostile pages: writes PDF files whose geometry is built to be costly for the stages after the
reader, then times scrivane on them beside pdftotext with bench/compare.py (wall and CPU time,
peak memory). The goal for each: at most 10 times pdftotext's time, within 200 MB.

  glyphs-500k      500,000 glyphs of prose on one page, in 1,000 lines of tiny type
  glyphs-one-spot  200,000 glyphs all drawn over one another at one point
  glyphs-scatter   200,000 glyphs at random places and sizes, no two in a line
  columns-100      100 narrow columns of 2,000 short lines each
  rules-100k       100,000 short rules scattered and overlapping over a page of text
  grid-1000        a ruled grid of 1,000 x 1,000 cells, a number in every tenth row's cells
  formula-5000     a displayed formula of 5,000 glyphs on one line, with sub- and superscripts
  refs-10000       a bibliography of 10,000 numbered references over 200 pages
  refs-one-char    100,000 one-character references on 500 pages

    bench/adversarial.py [--runs 3] [--keep DIR] [--only NAME] [--format md]

The files are written anew each run (a few MB in all) and deleted unless --keep is given.
"""
import argparse
import pathlib
import subprocess
import sys
import tempfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent

WORDS = ("the of a stiff solver step size error estimate method rate we show that implicit "
         "embedded pair order stage bound").split()


class Writer:
    """A minimal PDF: one Pages node, Type1 standard fonts F1 (Times-Roman), F2 (Symbol) and
    F3 (Times-Italic), Flate-compressed page contents."""

    def __init__(self):
        self.objects = []  # bodies of objects 1..n

    def add(self, body):
        self.objects.append(body)
        return len(self.objects)

    def stream(self, data):
        packed = zlib.compress(data.encode("latin-1"), 6)
        return self.add(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(packed) +
                        packed + b"\nendstream")

    def write(self, path, pages, width=612, height=792):
        """`pages`: list of content strings."""
        fonts = [self.add(f"<< /Type /Font /Subtype /Type1 /BaseFont /{name} >>".encode())
                 for name in ("Times-Roman", "Symbol", "Times-Italic")]
        resources = "<< /Font << /F1 %d 0 R /F2 %d 0 R /F3 %d 0 R >> >>" % tuple(fonts)
        pages_id = len(self.objects) + 1 + 2 * len(pages)
        kids = []
        for content in pages:
            contents = self.stream(content)
            kids.append(self.add(
                (f"<< /Type /Page /Parent {pages_id} 0 R /Contents {contents} 0 R "
                 f"/Resources {resources} >>").encode()))
        assert self.add((f"<< /Type /Pages /Count {len(kids)} /MediaBox [0 0 {width} {height}] "
                         f"/Kids [{' '.join(f'{k} 0 R' for k in kids)}] >>").encode()) == pages_id
        root = self.add(f"<< /Type /Catalog /Pages {pages_id} 0 R >>".encode())
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for number, body in enumerate(self.objects, 1):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
        out += (b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" %
                (len(self.objects) + 1, root, xref))
        path.write_bytes(bytes(out))


class Lcg:
    """Deterministic numbers, so that every run writes the same files."""

    def __init__(self, seed=12345):
        self.state = seed

    def next(self, n):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return (self.state >> 33) % n


def prose(rng, chars):
    out = []
    length = 0
    while length < chars:
        w = WORDS[rng.next(len(WORDS))]
        out.append(w)
        length += len(w) + 1
    return " ".join(out)[:chars]


def escape(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def glyphs_500k(path):
    rng = Lcg()
    lines = []
    # 1,000 lines of 500 characters at 0.75 pt: 0.75 pt leading, some 170 pt wide.
    for i in range(1000):
        lines.append(f"1 0 0 1 20 {780 - 0.75 * i:.2f} Tm ({escape(prose(rng, 500))}) Tj")
    Writer().write(path, ["BT /F1 0.75 Tf\n" + "\n".join(lines) + "\nET"])


def glyphs_one_spot(path):
    chunk = "(" + "x" * 1000 + ") Tj 0 0 Td\n"
    # Every run starts again at the same point: Td by (0, 0) after a line reset would move on,
    # so the text matrix is set anew.
    body = "".join("1 0 0 1 300 400 Tm " + chunk for _ in range(200))
    Writer().write(path, ["BT /F1 10 Tf\n" + body + "ET"])


def glyphs_scatter(path):
    rng = Lcg()
    out = ["BT"]
    for i in range(200_000):
        size = 1 + rng.next(30)
        out.append(f"/F1 {size} Tf 1 0 0 1 {rng.next(6000) / 10} {rng.next(7900) / 10} Tm "
                   f"({chr(97 + rng.next(26))}) Tj")
    out.append("ET")
    Writer().write(path, ["\n".join(out)])


def columns_100(path):
    rng = Lcg()
    out = ["BT /F1 0.35 Tf"]
    for col in range(100):
        for line in range(2000):
            out.append(f"1 0 0 1 {6 + col * 6} {780 - 0.38 * line:.2f} Tm ({prose(rng, 12)}) Tj")
    out.append("ET")
    Writer().write(path, ["\n".join(out)])


def text_page(rng, lines=50, size=10):
    out = [f"BT /F1 {size} Tf"]
    for i in range(lines):
        out.append(f"1 0 0 1 72 {740 - 13 * i} Tm ({escape(prose(rng, 90))}) Tj")
    out.append("ET")
    return "\n".join(out)


def rules_100k(path):
    rng = Lcg()
    out = [text_page(rng)]
    for i in range(100_000):
        x, y = rng.next(540) + 36, rng.next(720) + 36
        length = rng.next(200) + 5
        if i % 2:
            out.append(f"{x} {y} {length} 0.4 re f")
        else:
            out.append(f"{x} {y} 0.4 {length} re f")
    Writer().write(path, ["\n".join(out)])


def grid_1000(path):
    cell = 5
    side = 1000 * cell + 20
    out = ["0.2 w"]
    for i in range(1001):
        out.append(f"10 {10 + i * cell} m {side - 10} {10 + i * cell} l S")
        out.append(f"{10 + i * cell} 10 m {10 + i * cell} {side - 10} l S")
    out.append("BT /F1 3 Tf")
    for row in range(0, 1000, 10):
        y = side - 10 - (row + 1) * cell + 1
        for col in range(1000):
            out.append(f"1 0 0 1 {10 + col * cell + 1} {y} Tm ({(row + col) % 10}) Tj")
    out.append("ET")
    Writer().write(path, ["\n".join(out)], width=side, height=side)


def formula_5000(path):
    rng = Lcg()
    width = 14400
    out = [text_page(rng, 20)]
    out.append("BT")
    x = 20.0
    symbols = ["a", "b", "x", "y", "+", "=", "(", ")", "n", "k"]
    for i in range(5000 // 2):
        # A base in italic, then a superscript or a subscript in the symbol font.
        base = symbols[i % len(symbols)]
        out.append(f"/F3 6 Tf 1 0 0 1 {x:.2f} 400 Tm ({escape(base)}) Tj")
        x += 3.2
        shift = 2.5 if i % 2 else -1.5
        out.append(f"/F2 4 Tf 1 0 0 1 {x:.2f} {400 + shift} Tm (\\141) Tj")
        x += 2.6
    out.append(f"/F1 6 Tf 1 0 0 1 {x + 20:.2f} 400 Tm (\\(1\\)) Tj")
    out.append("ET")
    # The prose sits at the left of the wide page, above and below the display.
    Writer().write(path, ["\n".join(out)], width=width, height=792)


def references(path, count, per_page, entry):
    pages = []
    rng = Lcg()
    for first in range(0, count, per_page):
        out = ["BT /F1 7 Tf"]
        if first == 0:
            out.append("/F1 12 Tf 1 0 0 1 72 760 Tm (References) Tj /F1 7 Tf")
        for k in range(per_page):
            n = first + k
            if n >= count:
                break
            out.append(f"1 0 0 1 72 {740 - 14 * k} Tm ({escape(entry(n, rng))}) Tj")
        out.append("ET")
        pages.append("\n".join(out))
    Writer().write(path, pages)


def refs_10000(path):
    def entry(n, rng):
        return (f"[{n + 1}] A. Author{n % 97} and B. Writer. {prose(rng, 40).capitalize()}. "
                f"Journal of Numerics, {n % 40}:{n % 300}-{n % 300 + 9}, {1950 + n % 70}.")
    references(path, 10_000, 50, entry)


def refs_one_char(path):
    references(path, 100_000, 200, lambda n, rng: "abcdefghij"[n % 10])


PAGES = {
    "glyphs-500k": glyphs_500k,
    "glyphs-one-spot": glyphs_one_spot,
    "glyphs-scatter": glyphs_scatter,
    "columns-100": columns_100,
    "rules-100k": rules_100k,
    "grid-1000": grid_1000,
    "formula-5000": formula_5000,
    "refs-10000": refs_10000,
    "refs-one-char": refs_one_char,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keep", help="write the files into this directory and keep them")
    parser.add_argument("--only", action="append", choices=sorted(PAGES),
                        help="only these pages (repeatable)")
    parser.add_argument("--format", default="md")
    parser.add_argument("--write-only", action="store_true", help="write the files, time nothing")
    args = parser.parse_args()
    names = args.only or list(PAGES)
    with tempfile.TemporaryDirectory() as temp:
        out = pathlib.Path(args.keep or temp)
        out.mkdir(parents=True, exist_ok=True)
        files = []
        for name in names:
            path = out / f"{name}.pdf"
            PAGES[name](path)
            files.append(str(path))
        if args.write_only:
            return 0
        return subprocess.call([sys.executable, str(HERE / "compare.py"), "--runs",
                                str(args.runs), "--format", args.format, *files])


if __name__ == "__main__":
    sys.exit(main())
