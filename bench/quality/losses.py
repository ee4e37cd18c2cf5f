"""Why a real paper's body-word recall is short: every word of pdftotext's body text that
scrivane's plain-text output misses, by kind, with its context in the reference.

    python3 bench/quality/losses.py [--words N] PDF...

Kinds of missing words: "figure" (the word lies in a figure region, whose short labels the
converter drops on purpose), "maths" (its reference line holds mathematics, which pdftotext
reads in a different order than scrivane's LaTeX), "loss" (everything else: text dropped,
duplicated or mangled). The mends of the fair measure (fair.py) are counted by kind."""
import argparse
import html
import pathlib
import re
import subprocess
import sys
import unicodedata
from collections import Counter

if __package__ in (None, ""):
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
    __package__ = "quality"

from . import fair, papers, wordboxes  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
# Short labels up to this far outside a figure region are the figure's, as in the converter.
FIGURE_MARGIN = 18
KINDS = ("figure", "maths", "loss")


def figure_words(pdf, regions):
    """Counter of the words (as papers.words counts them) that pdftotext places inside a
    figure region grown by FIGURE_MARGIN."""
    out = subprocess.run(["pdftotext", "-q", "-bbox", str(pdf), "-"], capture_output=True).stdout
    counted = Counter()
    for index, (_, _, page) in enumerate(wordboxes.BBOX_PAGE.findall(out.decode("utf-8", "replace"))):
        boxes = [(x0 - FIGURE_MARGIN, y0 - FIGURE_MARGIN, x1 + FIGURE_MARGIN, y1 + FIGURE_MARGIN)
                 for (x0, y0, x1, y1), _, _ in regions.get(index, [])]
        if not boxes:
            continue
        for x0, y0, x1, y1, text in wordboxes.BBOX_WORD.findall(page):
            cx, cy = (float(x0) + float(x1)) / 2, (float(y0) + float(y1)) / 2
            if any(a <= cx <= c and b <= cy <= d for a, b, c, d in boxes):
                counted.update(papers.words(html.unescape(text)))
    return counted


def mathematical(line):
    """A reference line holds mathematics: a maths symbol, a Greek or a mathematical letter."""
    for c in line:
        if unicodedata.category(c) == "Sm" or "GREEK" in unicodedata.name(c, "") or \
                "MATHEMATICAL" in unicodedata.name(c, ""):
            return True
    return False


def classify(reference, output, in_figures, not_body=None):
    """({kind: Counter of missing words}, {(kind, word): a reference line showing it}, mends,
    raw recall, fair recall). `not_body` is what the fair measure leaves out as no body text
    (wordboxes.not_body)."""
    fair_reference, plain, _ = fair.fair_texts(reference, output, not_body.heads if not_body else None)
    wanted, have, kinds = fair.fair_words(reference, output, not_body)
    missing = wanted - have
    lines = {}
    for line in fair_reference.split("\n"):
        for word in papers.words(line):
            if word in missing:
                lines.setdefault(word, []).append(line.strip())
    found = {kind: Counter() for kind in KINDS}
    context = {}
    for word, count in missing.items():
        where = lines.get(word) or [""]
        sums = [line for line in where if mathematical(line)]
        prose = [line for line in where if not mathematical(line)]
        figure = min(count, in_figures[word])
        maths = min(count - figure, len(sums))
        for kind, share, shown in zip(KINDS, (figure, maths, count - figure - maths),
                                      (where, sums, prose or where)):
            if share:
                found[kind][word] = share
                context[kind, word] = shown[0]
    raw = papers.recall(papers.words(output), papers.words(reference))
    return found, context, kinds, raw, papers.recall(have, wanted)


def report(pdf, scrivane, shown):
    reference = papers.pdftotext_body(pdf)
    output = subprocess.run([str(scrivane), "convert", "-f", "text", str(pdf)],
                            capture_output=True).stdout.decode("utf-8", "replace")
    in_figures = figure_words(pdf, wordboxes.probe_regions(scrivane, pdf))
    not_body = wordboxes.not_body(scrivane, pdf)
    found, context, kinds, raw, fair_recall = classify(reference, output, in_figures, not_body)
    lines = [f"{pathlib.Path(pdf).stem}: recall raw {100 * (raw or 0):.1f}, fair {100 * (fair_recall or 0):.1f}",
             "  mended in the reference: " + (", ".join(f"{k} {n}" for k, n in kinds.most_common()) or "nothing")]
    for kind in KINDS:
        words = found[kind]
        lines.append(f"  {kind}: {sum(words.values())} missing")
        for word, count in words.most_common(shown):
            lines.append(f"    {count:4} {word:<16} {context[kind, word][:100]}")
    return "\n".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("pdf", nargs="+")
    parser.add_argument("--words", type=int, default=8, help="missing words shown per kind (default 8)")
    parser.add_argument("--scrivane", default=str(ROOT / "build" / "scrivane"))
    args = parser.parse_args(argv)
    for pdf in args.pdf:
        print(report(pdf, args.scrivane, args.words))


if __name__ == "__main__":
    main()
