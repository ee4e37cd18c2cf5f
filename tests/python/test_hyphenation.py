"""Words broken at line ends in the corpus: the printed lines of each corpus PDF give every
line-end hyphen, its source file says whether the word is a compound there, and the converted
text must agree — a word the source writes whole comes out joined, a compound broken at its
own hyphen keeps it."""
import re
import subprocess

import pytest

from conftest import CORPUS

GEOMETRY = re.compile(r"^\[y=\s*([-\d.]+) x=\s*([-\d.]+)\.\.\s*([-\d.]+) size=\s*([-\d.]+)\] (.*)$")
WORD = re.compile(r"^[^\W\d_]+(?:-[^\W\d_]+)*$")
# Punctuation that may close the word after the break.
CLOSING = ".,;:!?)]}'\"\u2019\u201d"
# Sources written in LaTeX, LibreOffice's flat XML or Typst.
SOURCES = sorted(p for p in (CORPUS / "src").iterdir() if p.suffix in (".tex", ".fodt", ".typ"))
# Known failures, with why. revtex: the lower glyph of a stacked relation (the "∼" of "≳")
# lands between the halves of a broken word ("Minimis- ∼ ing").
KNOWN = {"revtex": "a stacked relation's lower glyph lands between the halves of a word"}


def lines_of(scrivane, pdf):
    """(page, baseline, x0, x1, size, text) of every printed line."""
    out = subprocess.run([scrivane, "text", "--geometry", str(pdf)], capture_output=True,
                         text=True, check=True).stdout
    page, lines = -1, []
    for raw in out.splitlines():
        if raw.startswith("--- page "):
            page += 1
            continue
        m = GEOMETRY.match(raw)
        if m:
            y, x0, x1, size = (float(v) for v in m.groups()[:4])
            lines.append((page, y, x0, x1, size, m.group(5)))
    return lines


def breaks(lines):
    """(head, tail) of every word broken at a line end: the next line of the same column
    (overlapping it, one line down) starts with the rest."""
    found = []
    for i, (page, y, x0, x1, size, text) in enumerate(lines):
        words = text.split()
        if not words or not words[-1].endswith("-"):
            continue
        head = words[-1][:-1]
        for other in lines[i + 1:]:
            p2, y2, a, b, s2, t2 = other
            if p2 != page or y2 - y > 2 * size:
                break
            if y2 > y and min(x1, b) - max(x0, a) > 0.5 * (x1 - x0):
                tail = t2.split()[0].rstrip(CLOSING) if t2.split() else ""
                if WORD.match(head) and WORD.match(tail):
                    found.append((head, tail))
                break
    return found


def source_text(path):
    text = path.read_text(encoding="utf-8")
    # Discretionary hyphens and line breaks in the source are not the author's hyphens.
    return re.sub(r"\\-|\s+", lambda m: "" if m.group() == "\\-" else " ", text)


def intended(head, tail, source):
    """"word" or "compound" as the source writes it, or None when it writes neither form."""
    def written(form):
        return re.search(r"(?<![\w-])" + re.escape(form) + r"(?![\w])", source, re.IGNORECASE)
    compound, word = written(f"{head}-{tail}"), written(head + tail)
    if bool(compound) == bool(word):
        return None
    return "compound" if compound else "word"


@pytest.mark.parametrize("source", [
    pytest.param(p, marks=pytest.mark.xfail(reason=KNOWN[p.stem])) if p.stem in KNOWN
    else p for p in SOURCES], ids=lambda p: p.stem)
def test_line_end_breaks_follow_the_source(scrivane_bin, source):
    pdf = CORPUS / (source.stem + ".pdf")
    if not pdf.exists():
        pytest.skip("no PDF built from this source")
    text = source_text(source)
    out = subprocess.run([scrivane_bin, "convert", "-f", "text", str(pdf)], capture_output=True,
                         text=True, check=True).stdout
    out = re.sub(r"\s+", " ", out)
    wrong = []
    for head, tail in breaks(lines_of(scrivane_bin, pdf)):
        want = intended(head, tail, text)
        if want == "word" and (head + tail) not in out:
            wrong.append(f"{head}-{tail} should read {head}{tail}")
        if want == "compound" and f"{head}-{tail}" not in out:
            wrong.append(f"{head}-{tail} should keep its hyphen")
    assert not wrong, "; ".join(wrong)
