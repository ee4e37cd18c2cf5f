"""Reference words that pdftotext's own word boxes (`-bbox-layout`) show to be no body text; the
fair measure leaves them out of the reference, by kind:

"unseen": a word whose box is narrower and lower than MIN_VISIBLE points, drawn too small to
see (a drawing tool hides its source in its figure that way); pdftotext reads it all the same.

"running head": an upright line outside the real figures that pdftotext's boxes put in the top
or bottom HEAD_ZONE of a page and that recurs there as running heads do (fair.recurring),
while its text prints it mid-page (as it does with the heads of some two-column classes):
fair.drop_running_heads drops it there.

"figure label": the words pdftotext reads inside figures: axis labels, legends and ticks of plots,
which the converter leaves out of the text on purpose (short blocks inside a figure region are
labels, not body text). Three conditions keep this from excusing real losses:
- only the region proper counts, not the margin the converter grows it by;
- only a real figure counts: a region that holds a placed image, or whose caption the converter
  found right above or below it (drawings alone may be a framed box or a table's shading);
- only pdftotext blocks of at most LABEL_WORDS words count: a longer block is a paragraph, which
  the converter keeps inside a figure too, so its words must stay in the reference. A longer
  block whose lines hold at most CROWD_LINE_WORDS words in the median is no paragraph but a
  crowd of labels pdftotext gathered (a column of tick labels, a legend, labels set on a slant
  or turned, which it cuts into one-word lines); its words count as labels."""
import html
import json
import re
import subprocess
from collections import Counter
from dataclasses import dataclass, field

from .fair import head_key, recurring, unmarked
from .papers import MARGIN, words

FIGURE = re.compile(r"^\s+figure (-?[\d.]+),(-?[\d.]+)\.\.(-?[\d.]+),(-?[\d.]+)\s.*?(\d+) images (\d+) paths", re.M)
PAGE = re.compile(r"^\s+(\d+):\s+\d+ glyphs", re.M)
BBOX_PAGE = re.compile(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', re.S)
BBOX_BLOCK = re.compile(r"<block [^>]*>(.*?)</block>", re.S)
BBOX_LINE = re.compile(r"<line [^>]*>(.*?)</line>", re.S)
BBOX_WORD = re.compile(r'<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">([^<]*)</word>')
# A block of more words than this inside a figure is kept by the converter (its label rule
# looks at blocks of at most 12 words).
LABEL_WORDS = 12
# A block whose lines hold this many words or fewer in the (upper) median is a crowd of labels.
CROWD_LINE_WORDS = 2
# A caption this close above or below a region (in points) is that region's caption.
CAPTION_GAP = 36
# A word box smaller than this (points) both ways paints a speck at most.
MIN_VISIBLE = 0.1
# Running heads and feet sit within this share of the page height from its top or bottom edge.
HEAD_ZONE = 0.12


@dataclass
class NotBody:
    """What pdftotext's word boxes show to be no body text: {kind: Counter of words} and the
    running heads {page index: keys (fair.head_key)}."""
    words: dict = field(default_factory=lambda: {"unseen": Counter(), "figure label": Counter()})
    heads: dict = field(default_factory=dict)


def probe_regions(scrivane, pdf):
    """{page index: [((x0, y0, x1, y1), images, paths)]} of the figure regions `probe --pages`
    reports."""
    out = subprocess.run([str(scrivane), "probe", "--pages", str(pdf)], capture_output=True, text=True).stdout
    regions, page = {}, None
    for line in out.splitlines():
        if (match := PAGE.match(line)):
            page = int(match.group(1))
        elif (match := FIGURE.match(line)) and page is not None:
            box = tuple(float(v) for v in match.groups()[:4])
            regions.setdefault(page, []).append((box, int(match.group(5)), int(match.group(6))))
    return regions


def captions(document):
    """{page index: [(x0, y0, x1, y1)]} of the figure captions of a converted JSON document."""
    found = {}
    for block in document.get("blocks", []):
        if block.get("kind", {}).get("type") == "figure" and block.get("text", "").strip():
            box = block["bbox"]
            found.setdefault(block["page"], []).append((box["x0"], box["y0"], box["x1"], box["y1"]))
    return found


def captioned(box, boxes):
    """Some caption of `boxes` lies within CAPTION_GAP above or below `box` and overlaps it
    horizontally."""
    x0, y0, x1, y1 = box
    for cx0, cy0, cx1, cy1 in boxes:
        across = min(x1, cx1) > max(x0, cx0)
        below, above = 0 <= cy0 - y1 <= CAPTION_GAP, 0 <= y0 - cy1 <= CAPTION_GAP
        if across and (below or above):
            return True
    return False


def real_figures(regions, found_captions):
    """{page index: [box]}: the regions that hold an image or have their caption (see the
    module's note)."""
    real = {}
    for page, listed in regions.items():
        for box, images, _ in listed:
            if images or captioned(box, found_captions.get(page, [])):
                real.setdefault(page, []).append(box)
    return real


def crowd(block):
    """A pdftotext block is a crowd of labels (see the module's note)."""
    counts = sorted(len(BBOX_WORD.findall(line)) for line in BBOX_LINE.findall(block))
    return bool(counts) and counts[len(counts) // 2] <= CROWD_LINE_WORDS


def left_out(layout, figures):
    """NotBody of pdftotext's `-bbox-layout` output (see the module's note), among the words
    inside the body that papers.pdftotext_body keeps (words counted as papers.words counts
    them). `figures` are the real figures ({page index: [box]})."""
    found = NotBody()
    zone_lines = []
    for index, (width, height, page) in enumerate(BBOX_PAGE.findall(layout)):
        boxes = figures.get(index, [])
        top = round(float(height) * MARGIN)
        bottom = round(float(height)) - top
        zone = float(height) * HEAD_ZONE
        keys = set()
        for line in BBOX_LINE.findall(page):
            listed = [tuple(map(float, w[:4])) + (w[4],) for w in BBOX_WORD.findall(line)]
            if not listed:
                continue
            x0, y0 = min(w[0] for w in listed), min(w[1] for w in listed)
            x1, y1 = max(w[2] for w in listed), max(w[3] for w in listed)
            cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
            # Heads run across the page; a turned line (a sideways table's header) and the
            # labels of a figure (left to the label rule) are no heads.
            upright = x1 - x0 > y1 - y0
            in_figure = any(a <= cx <= c and b <= cy <= d for a, b, c, d in boxes)
            if upright and not in_figure and (top <= cy <= zone or float(height) - zone <= cy <= bottom):
                keys.add(head_key(unmarked(" ".join(html.unescape(w[4]) for w in listed))))
        zone_lines.append(keys)
        for block in BBOX_BLOCK.findall(page):
            listed = BBOX_WORD.findall(block)
            labels = len(listed) <= LABEL_WORDS or crowd(block)
            for x0, y0, x1, y1, text in ((float(a), float(b), float(c), float(d), t) for a, b, c, d, t in listed):
                cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
                if not top <= cy <= bottom:
                    continue
                if x1 - x0 < MIN_VISIBLE and y1 - y0 < MIN_VISIBLE:
                    found.words["unseen"].update(words(html.unescape(text)))
                elif labels and any(a <= cx <= c and b <= cy <= d for a, b, c, d in boxes):
                    found.words["figure label"].update(words(html.unescape(text)))
    heads = recurring(zone_lines, len(zone_lines))
    found.heads = {index: keys & heads for index, keys in enumerate(zone_lines) if keys & heads}
    return found


def not_body(scrivane, pdf):
    """left_out for `pdf`, with the real figures of scrivane's reading of it."""
    out = subprocess.run([str(scrivane), "convert", "-f", "json", str(pdf)], capture_output=True)
    try:
        document = json.loads(out.stdout.decode("utf-8", "replace")) if out.returncode == 0 else {}
    except json.JSONDecodeError:
        document = {}
    figures = real_figures(probe_regions(scrivane, pdf), captions(document))
    layout = subprocess.run(["pdftotext", "-q", "-bbox-layout", str(pdf), "-"], capture_output=True).stdout
    return left_out(layout.decode("utf-8", "replace"), figures)
