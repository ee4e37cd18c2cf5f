"""Measures of a real paper without an expected-structure file: how much of pdftotext's body
text scrivane's plain-text output keeps, and which characters it should never emit."""
import re
import subprocess
import unicodedata
from collections import Counter

# Share of the page height cut at the top and at the bottom, where running heads, feet and
# page numbers sit: pdftotext's words there are not body text.
MARGIN = 0.07
PAGE_SIZE = re.compile(r"^Page\s+(\d+)\s+size:\s+([\d.]+)\s+x\s+([\d.]+)", re.M)
PAGE_ROT = re.compile(r"^Page\s+(\d+)\s+rot:\s+(\d+)", re.M)
# A word broken at a line end: a letter, a hyphen, the line break (and a page break), a letter.
LINE_END_HYPHEN = re.compile(r"(?<=[^\W\d_])[-\u2010\u00ad]\n[ \t\f]*(?=[^\W\d_])")
WORD = re.compile(r"[^\W\d_]{2,}")


def page_sizes(pdf):
    """[(width, height)] in points per page as displayed (rotation applied)."""
    out = subprocess.run(["pdfinfo", "-f", "1", "-l", "100000", str(pdf)],
                         capture_output=True, text=True, errors="replace").stdout
    sizes = {int(n): (float(w), float(h)) for n, w, h in PAGE_SIZE.findall(out)}
    rotations = {int(n): int(r) for n, r in PAGE_ROT.findall(out)}
    return [(h, w) if rotations.get(n, 0) % 180 == 90 else (w, h)
            for n, (w, h) in sorted(sizes.items())]


def pdftotext_body(pdf):
    """pdftotext's text of every page with the top and bottom MARGIN cropped. Pages of one
    size share one pdftotext run, so a paper usually costs one process."""
    sizes = page_sizes(pdf)
    runs, start = [], 0
    for index in range(1, len(sizes) + 1):
        if index == len(sizes) or sizes[index] != sizes[start]:
            runs.append((start, index - 1, sizes[start]))
            start = index
    parts = []
    for first, last, (width, height) in runs:
        top = round(height * MARGIN)
        crop = ["-x", "0", "-y", str(top), "-W", str(int(width) + 1), "-H", str(round(height) - 2 * top)]
        result = subprocess.run(["pdftotext", "-q", "-r", "72", "-f", str(first + 1), "-l", str(last + 1),
                                 *crop, str(pdf), "-"], capture_output=True)
        parts.append(result.stdout.decode("utf-8", "replace"))
    return "".join(parts)


def words(text):
    """Words of two or more letters, case-folded, with multiplicity, after NFKC and with words
    broken at a line end joined."""
    text = unicodedata.normalize("NFKC", text)
    text = LINE_END_HYPHEN.sub("", text)
    return Counter(w.casefold() for w in WORD.findall(text))


def recall(output, reference):
    """Σ min(count in output, count in reference) / Σ count in reference, for word Counters."""
    total = sum(reference.values())
    return sum((output & reference).values()) / total if total else None


def bad_characters(text):
    """(U+FFFD, private-use, ligature) character counts."""
    fffd = private = ligature = 0
    for c in text:
        code = ord(c)
        if code == 0xFFFD:
            fffd += 1
        elif 0xE000 <= code <= 0xF8FF or code >= 0xF0000:
            private += 1
        elif 0xFB00 <= code <= 0xFB06:
            ligature += 1
    return fffd, private, ligature
