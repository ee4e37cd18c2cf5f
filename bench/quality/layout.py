"""Layout faults of scrivane's output on real papers, judged from pdftotext's word boxes:

- "crossed": output lines that run across a column gutter. A page's gutter is an empty strip
  near its middle that many words end just left of and many start just right of, shown by
  another page too; a page whose full-width blocks hide it takes the gutter of its parity. A
  pair of words facing each other across it on one baseline, which never follow each other in
  pdftotext's reading order, is a join of two columns when an output block of that page (or of
  the page before, running on) shows them in a row. Tables are left out: their rows cross.
- "furniture": running heads and feet left in the text. A line among the first or last two of
  its page whose text (digits aside) recurs there on several pages, or that is only a page
  number, is left when an output block of that page covers its place and holds its text.

    python3 bench/quality/layout.py [--show] PDF..."""
import argparse
import html
import json
import pathlib
import re
import subprocess
import sys
from collections import Counter, defaultdict

ROOT = pathlib.Path(__file__).resolve().parents[2]
BBOX_PAGE = re.compile(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', re.S)
BBOX_WORD = re.compile(r'<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">([^<]*)</word>')
TOKEN = re.compile(r"\w+")
WORDLIKE = re.compile(r"[^\W\d_]{2}")
PAGE_NUMBER = re.compile(r"^(?:page\s*)?(?:\d{1,4}|[ivxlc]{1,6})(?:\s*(?:of|/)\s*\d{1,4})?$", re.I)

# A gutter lies within this share of the width from the page's middle (a listing's or a
# table's gap lies anywhere), is at least this wide in points...
MIDDLE = 0.1
MIN_GUTTER = 5
# ...and its cells are covered by at most this share of the words that end (start) within
# FLANK points to its left (right); at least MIN_FLANK words on each side.
COVER_SHARE = 0.25
FLANK = 40
MIN_FLANK = 10
# Gutters of two pages whose centres lie this close (points) are one.
SPINE_REACH = 12
# Words of one baseline lie this close in points.
SAME_LINE = 2.0
# Lines at a page's extremes repeat on at least this many pages and this share of them.
MIN_REPEATS = 3
MIN_REPEAT_SHARE = 0.2
EXTREME_LINES = 2


def norm(text):
    return "".join(TOKEN.findall(text.lower()))


def bbox_pages(pdf):
    """[(width, height, [(x0, y0, x1, y1, text)])] in pdftotext's reading order."""
    out = subprocess.run(["pdftotext", "-q", "-bbox", str(pdf), "-"], capture_output=True).stdout
    pages = []
    for width, height, body in BBOX_PAGE.findall(out.decode("utf-8", "replace")):
        words = [(float(a), float(b), float(c), float(d), html.unescape(t))
                 for a, b, c, d, t in BBOX_WORD.findall(body)]
        pages.append((float(width), float(height), words))
    return pages


def gutter(width, words):
    """(x0, x1) of the page's column gutter, or None."""
    n = int(width) + 1
    cover, ends, starts = [0] * n, [0] * n, [0] * n
    for x0, _, x1, _, _ in words:
        a, b = max(0, int(x0)), min(n - 1, int(x1))
        for c in range(a, b + 1):
            cover[c] += 1
        ends[b] += 1
        starts[a] += 1

    def empty(c):
        left = sum(ends[max(0, c - FLANK):c])
        right = sum(starts[c + 1:c + 1 + FLANK])
        return min(left, right) >= MIN_FLANK and cover[c] <= COVER_SHARE * min(left, right)

    best, run = None, None
    for c in range(int((0.5 - MIDDLE) * n), int((0.5 + MIDDLE) * n)):
        if empty(c):
            run = (run[0], c + 1) if run else (c, c + 1)
            if run[1] - run[0] >= MIN_GUTTER and (not best or run[1] - run[0] > best[1] - best[0]):
                best = run
        else:
            run = None
    return best


def lent_gutters(found):
    """For each page, its own gutter or, on a page whose full-width blocks hide it, the gutter
    most pages of its parity (else of the document) show, marked as lent."""
    def common(strips):
        counted = Counter(strips)
        return counted.most_common(1)[0][0] if counted and counted.most_common(1)[0][1] >= MIN_REPEATS else None

    def near(a, b):
        return abs((a[0] + a[1]) - (b[0] + b[1])) / 2 <= SPINE_REACH

    # A strip no other page shows is a table's or a figure's gap on a page of one column.
    if len(found) > 1:
        found = [g if g and any(h and near(g, h) for j, h in enumerate(found) if j != i) else None
                 for i, g in enumerate(found)]
    shown = [g for g in found if g]
    parity = [common([g for g in found[p::2] if g]) or common(shown) for p in (0, 1)]
    return [(g, False) if g else (parity[i % 2], True) for i, g in enumerate(found)]


def facing_pairs(words, strip, lent=False):
    """Pairs of normalised words facing each other across `strip` on one baseline: the last
    word left of it and the first right of it. Across a gutter lent from other pages, only
    rows no word crosses."""
    g0, g1 = strip
    left = [w for w in words if w[2] <= g0 + 1]
    right = [w for w in words if w[0] >= g1 - 1]
    pairs = set()
    for a in left:
        if any(w[2] > a[2] and w[2] <= g0 + 1 and abs(w[3] - a[3]) <= SAME_LINE for w in left):
            continue
        facing = [b for b in right if abs(b[3] - a[3]) <= SAME_LINE]
        if not facing:
            continue
        b = min(facing, key=lambda w: w[0])
        if lent and any(w[0] < g1 and w[2] > g0 and abs(w[3] - a[3]) <= SAME_LINE for w in words):
            continue
        # Number against number is a table's or a plot's row, whose output is not read here.
        if WORDLIKE.search(a[4]) and WORDLIKE.search(b[4]):
            pairs.add((norm(a[4]), norm(b[4])))
    return pairs


def crossings(pages, output_tokens):
    """{page: [pair]} of facing pairs the output shows in a row (or glued into one word) in a
    block of their page; `output_tokens` maps a page to its blocks' words."""
    # Line numbers between the columns stand between a line's words in pdftotext's order.
    order = [t for t in (norm(w[4]) for _, _, words in pages for w in words) if not t.isdigit()]
    read = set(zip(order, order[1:]))
    known = set(order)
    found = {}
    strips = lent_gutters([gutter(width, words) for width, _, words in pages])
    for index, (_, _, words) in enumerate(pages):
        strip, lent = strips[index]
        if not strip:
            continue
        # A block is filed under the page it starts on and may run onto the next.
        tokens = output_tokens.get(index - 1, []) + output_tokens.get(index, [])
        shown = {p for p in zip(tokens, tokens[1:]) if all(p)}
        glued = set(tokens) - known  # "with" and "in" glued are "within"
        hits = [p for p in sorted(facing_pairs(words, strip, lent)) if p not in read and
                (p in shown or p[0] + p[1] in glued)]
        if hits:
            found[index] = hits
    return found


def page_lines(words):
    """The page's words grouped into lines by baseline, top first: [(y0, y1, text)]."""
    lines = []
    for w in sorted(words, key=lambda w: (round(w[3]), w[0])):
        if lines and abs(lines[-1][1] - w[3]) <= SAME_LINE:
            y0, y1, text = lines[-1]
            lines[-1] = (min(y0, w[1]), y1, text + " " + w[4])
        else:
            lines.append((w[1], w[3], w[4]))
    return lines


def furniture(pages, blocks):
    """{page: [text]} of running heads, feet and page numbers the output keeps."""
    def signature(text):
        return re.sub(r"\d+", "#", norm(text))

    extremes = {}
    for index, (_, _, words) in enumerate(pages):
        lines = page_lines(words)
        extremes[index] = lines[:EXTREME_LINES] + lines[-EXTREME_LINES:]
    repeats = Counter()
    for lines in extremes.values():
        repeats.update({signature(t) for _, _, t in lines if signature(t)})
    needed = max(MIN_REPEATS, MIN_REPEAT_SHARE * len(pages))
    by_page = defaultdict(list)
    for block in blocks:
        if "page" in block and "bbox" in block:
            by_page[block["page"]].append(block)
    found = {}
    for index, lines in extremes.items():
        kept = []
        for k, (y0, y1, text) in enumerate(dict.fromkeys(lines)):
            # A page number stands first or last; a repeated line holds words.
            number = PAGE_NUMBER.match(text.strip()) and k in (0, len(lines) - 1)
            if not number and (repeats[signature(text)] < needed or not WORDLIKE.search(text)):
                continue
            for block in by_page.get(index, []):
                box = block["bbox"]
                if box["y0"] > y1 or box["y1"] < y0:
                    continue
                content = norm(block.get("text", ""))
                if (number and content == norm(text)) or (not number and norm(text) in content):
                    kept.append(text)
                    break
        if kept:
            found[index] = kept
    return found


def diagnose(pdf, scrivane):
    pages = bbox_pages(pdf)
    model = subprocess.run([str(scrivane), "convert", "-f", "json", str(pdf)], capture_output=True).stdout
    try:
        blocks = json.loads(model).get("blocks", [])
    except ValueError:
        blocks = []
    # A table's rows run across the page on purpose; other blocks are read word after word,
    # each block on its own.
    tokens = defaultdict(list)
    for block in blocks:
        if block.get("kind", {}).get("type") != "table":
            tokens[block.get("page")] += [t for t in map(norm, block.get("text", "").split()) if t] + [""]
    return crossings(pages, tokens), furniture(pages, blocks)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("pdf", nargs="+")
    parser.add_argument("--show", action="store_true", help="list each fault under its paper")
    parser.add_argument("--scrivane", default=str(ROOT / "build" / "scrivane"))
    args = parser.parse_args(argv)
    total_crossed = total_furniture = 0
    for pdf in args.pdf:
        crossed, left = diagnose(pdf, args.scrivane)
        n_crossed = sum(len(v) for v in crossed.values())
        n_left = sum(len(v) for v in left.values())
        total_crossed += n_crossed
        total_furniture += n_left
        print(f"{pathlib.Path(pdf).stem[:60]:<60} crossed {n_crossed:4}  furniture {n_left:4}")
        if args.show:
            for page, pairs in sorted(crossed.items()):
                print(f"    page {page}: crossed " + ", ".join(f"{a}|{b}" for a, b in pairs))
            for page, texts in sorted(left.items()):
                print(f"    page {page}: furniture " + " / ".join(t[:50] for t in texts))
    print(f"{'total':<60} crossed {total_crossed:4}  furniture {total_furniture:4}")


if __name__ == "__main__":
    main()
