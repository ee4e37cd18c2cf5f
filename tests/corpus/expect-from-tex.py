#!/usr/bin/env python3
"""Derives the expected-structure file src/STEM.expect.json of a LaTeX corpus
document from its source src/STEM.tex.

    tests/corpus/expect-from-tex.py STEM...     (or --all for every LaTeX source)
    tests/corpus/expect-from-tex.py --check STEM...

Regenerated on every run: title, headings, captions, equation numbers,
figures, references and citations, which follow from the source and from the
way its class prints them (numbering style, caption labels, which labels it
sets as headings of their own; see CLASSES). Kept from an existing file:
sentences, furniture, tables, list items, footnotes, inline maths and the
tokens of each equation. Those depend on the page layout (which sentences
cross a column or page break, what the running heads say) or need a reader's
eye (table cells as printed), so they are checked by hand with
`pdftotext -layout` and rendered pages after every change of the source; a
key left out of an existing file stays out. For a source without a file,
they are drafted: sentences are chosen from the source and located in the
PDF (tests/corpus/STEM.pdf) so that some cross a column or page break, and
the draft is then checked against the rendered pages.

--check reads the sentences of src/STEM.expect.json (any corpus document,
LaTeX or not) and reports, from the text that pdftotext extracts from each
column of each page, whether each is found whole in one column, across a
column break or across a page break, and whether that matches its "split".

Only the Python standard library is used.
"""

import json
import re
import subprocess
import sys
import unicodedata
from pathlib import Path

from texsource import (command_args, detex, group, large_type, opening, reference_title,
                       reference_year, roman, strip_comments)

CORPUS = Path(__file__).resolve().parent
SRC = CORPUS / "src"

# How each document class prints its structure. sec/sub: numbering of
# sections and subsections ("roman." gives "II. ", "alpha." "B. ", "arabic."
# "2. " and "2.1. ", "arabic" "2 " and "2.1 "); fig/tab: caption label with
# {n} (arabic) or {R} (roman); abstract: heading line above the abstract, or
# None when the label is run in or absent; refs: heading of the reference
# list or None; acks: heading printed by an acknowledgments environment;
# extra: further label headings after the abstract; eq_by_section:
# equations numbered within sections; upper_title: the title is printed in
# capitals. A bibliography whose items carry "Name (Year)" labels is
# author-year: references without labels, cited as "Surname Year".
ARTICLE = dict(sec="arabic", sub="arabic", fig="Figure {n}:", tab="Table {n}:",
               abstract="Abstract", refs="References")
IEEE = dict(sec="roman.", sub="alpha.", fig="Fig. {n}.", tab="TABLE {R}", abstract=None,
            refs="References")
CLASSES = {
    "article": ARTICLE,
    "IEEEtran": IEEE,
    "revtex4-2": dict(sec="roman.", sub="alpha.", fig="FIG. {n}.", tab="TABLE {R}.",
                      abstract=None, refs=None, acks="Acknowledgments"),
    "amsart": dict(sec="arabic.", sub="arabic.", fig="Figure {n}.", tab="Table {n}.",
                   abstract=None, refs="References", eq_by_section=True, upper_title=True),
    "elsarticle": dict(sec="arabic.", sub="arabic.", fig="Figure {n}:", tab="Table {n}:",
                       abstract="Abstract", refs="References"),
    "llncs": dict(sec="arabic", sub="arabic", fig="Fig. {n}.", tab="Table {n}.",
                  abstract=None, refs="References"),
    "acmart": dict(sec="arabic", sub="arabic", fig="Figure {n}:", tab="Table {n}:",
                   abstract="Abstract", extra=["CCS Concepts", "Keywords"], refs="References",
                   acks="Acknowledgments"),
    "aastex631": dict(sec="arabic.", sub="arabic.", fig="Figure {n}.", tab="Table {n}.",
                      abstract="Abstract", refs="References", acks=None),
}

# Keys a person checks against the PDF; never overwritten once present.
HAND_KEYS = ["sentences", "furniture", "tables", "list_items", "footnotes", "inline_math", "front"]
KEY_ORDER = ["pdf", "title", "headings", "sentences", "furniture", "captions", "list_items",
             "footnotes", "equations", "inline_math", "tables", "figures", "references",
             "citations", "front"]

CAPTION_WORDS = 10  # opening words kept of a caption (label included)
OPENING_WORDS = 8   # opening words kept of a list item or footnote
SENTENCES = 13      # sentences of a draft, as the format asks for 10 to 15
SPLITS = 4          # of which at most this many cross a column or page break

# Commands of displayed maths that say nothing about the formula itself.
LAYOUT_COMMANDS = {"label", "notag", "nonumber", "left", "right", "bigl", "bigr", "Bigl",
                   "Bigr", "biggl", "biggr", "mathrm", "mathbf", "mathcal", "text", "quad",
                   "qquad", "tfrac", "dfrac", "displaystyle", "hat", "dot", "tag"}


def number_prefix(style, numbers):
    if style == "roman.":
        return f"{roman(numbers[-1])}. "
    if style == "alpha.":
        return f"{chr(64 + numbers[-1])}. "
    dotted = ".".join(str(n) for n in numbers)
    return dotted + (". " if style.endswith(".") else " ")


def body(tex):
    return tex[tex.index("\\begin{document}"):tex.index("\\end{document}")]


def document_class(tex):
    """(class name, its options) of a source."""
    opt, args = command_args(tex, "documentclass")[0][1:3]
    return args[0], [o.strip() for o in (opt or "").split(",")]


def source(stem):
    return strip_comments((SRC / f"{stem}.tex").read_text())


def derive(stem):
    tex = source(stem)
    name, _ = document_class(tex)
    if name not in CLASSES:
        print(f"{stem}: class {name} unknown, numbered as an article", file=sys.stderr)
    cfg = CLASSES.get(name, ARTICLE)
    doc = body(tex)
    bib_start = doc.find("\\begin{thebibliography}")
    text_part, bib = (doc, "") if bib_start < 0 else (doc[:bib_start], doc[bib_start:])

    # Title: \title, or a first line in large type where the source sets it by hand.
    titles = command_args(tex, "title")
    title = detex(titles[0][2][0]) if titles else large_type(doc)
    if title and cfg.get("upper_title"):
        title = title.upper()

    # Headings, equations, captions and figures in source order.
    headings = []
    if cfg.get("abstract") and "\\begin{abstract}" in doc:
        headings.append({"text": cfg["abstract"], "level": 1})
    for label in cfg.get("extra", []):
        headings.append({"text": label, "level": 1})
    sec, sub = 0, 0
    eq = 0
    counters = {"figure": 0, "table": 0}
    captions, equations = [], []
    # What \ref prints for each \label: the number of the section, float or equation it follows.
    labels, current = {}, "?"
    token_pattern = re.compile(
        r"\\(section|subsection|subsubsection)(\*?)\s*\{|\\begin\{(acknowledgments|acks)\}"
        r"|\\begin\{(equation|align|figure\*?|table\*?|deluxetable\*?)\}|\\label\{([^}]*)\}"
        r"|\\caption\{|\\tablecaption\{")
    env_stack = []
    for m in token_pattern.finditer(text_part):
        if m.group(1):
            kind, star = m.group(1), m.group(2)
            title_text, _ = group(text_part, m.end() - 1)
            name = detex(title_text)
            level = {"section": 1, "subsection": 2}.get(kind, 3)
            if star or level == 3:
                headings.append({"text": name, "level": level})
            elif kind == "section":
                sec, sub = sec + 1, 0
                if cfg.get("eq_by_section"):
                    eq = 0
                headings.append({"text": number_prefix(cfg["sec"], [sec]) + name, "level": 1})
                current = roman(sec) if cfg["sec"] == "roman." else str(sec)
            else:
                sub += 1
                headings.append({"text": number_prefix(cfg["sub"], [sec, sub]) + name, "level": 2})
                current = f"{roman(sec)}-{chr(64 + sub)}" if cfg["sec"] == "roman." else f"{sec}.{sub}"
        elif m.group(3):
            if cfg.get("acks", "Acknowledgments"):
                headings.append({"text": cfg.get("acks", "Acknowledgments"), "level": 1})
        elif m.group(4):
            env = m.group(4).rstrip("*")
            end = text_part.index("\\end{" + m.group(4) + "}", m.end())
            content = text_part[m.end():end]
            if env in ("equation", "align"):
                lines = [content] if env == "equation" else re.split(r"\\\\", content)
                for line in lines:
                    if not line.strip() or re.search(r"\\(notag|nonumber)", line):
                        continue
                    eq += 1
                    number = f"{sec}.{eq}" if cfg.get("eq_by_section") else str(eq)
                    equations.append({"number": number, "tokens": math_tokens(line)})
                    for key in re.findall(r"\\label\{([^}]*)\}", line):
                        labels[key] = number
            else:
                env_stack.append(env.replace("deluxetable", "table"))
        elif m.group(5):
            labels.setdefault(m.group(5), current)
        else:
            kind = env_stack.pop(0) if env_stack else "figure"
            cap, _ = group(text_part, m.end() - 1)
            counters[kind] += 1
            n = counters[kind]
            style = cfg["fig" if kind == "figure" else "tab"]
            label = style.format(n=n, R=roman(n))
            current = roman(n) if "{R}" in style else str(n)
            words = opening(cap, CAPTION_WORDS - len(label.split()))
            captions.append(f"{label} {words}")
    if cfg.get("refs") and bib:
        headings.append({"text": cfg["refs"], "level": 1})
    figures = counters["figure"]

    # References.
    references, keys, cite_names = [], {}, {}
    items = list(re.finditer(r"\\bibitem(\[(?:[^][]|\{[^{}]*\})*\])?\{([^}]*)\}", bib))
    authoryear = bool(items) and all(m.group(1) and re.search(r"\(\d{4}", m.group(1)) for m in items)
    for idx, m in enumerate(items):
        end = items[idx + 1].start() if idx + 1 < len(items) else bib.index("\\end{thebibliography}")
        entry = bib[m.end():end]
        key = m.group(2)
        info = {a[0]: a[1] for _, _, a, _, _ in command_args(entry, "bibinfo", 2)}
        # A bibliography that marks its fields says what it has; others are read by style.
        year = int(info["year"]) if "year" in info else reference_year(entry, m.group(1))
        doi = command_args(entry, "refdoi")
        arxiv = command_args(entry, "refarxiv")
        label = None if authoryear else str(idx + 1)
        references.append({"label": label, "year": year,
                           "title": detex(info["title"]) if "title" in info else
                           None if info else reference_title(entry),
                           "doi": doi[0][2][0] if doi else None,
                           "arxiv": arxiv[0][2][0] if arxiv else None})
        keys[key] = label
        if authoryear:
            short = detex(m.group(1)[1:-1])
            surname = re.split(r"\s+(?:et al\.|and|&)|\(", short)[0].strip()
            cite_names[key] = f"{surname} {year}"

    # Citations in reading order (none are placed in floats or footnotes).
    citations = []
    for m in re.finditer(r"\\cite[pt]?\*?(?:\[[^]]*\])*\{([^}]*)\}", text_part):
        cited = [k.strip() for k in m.group(1).split(",")]
        if authoryear:
            citations.append([cite_names[k] for k in cited])
        else:
            citations.append(sorted((keys[k] for k in cited), key=int))

    return {"pdf": f"{stem}.pdf", "title": title, "headings": headings, "captions": captions,
            "equations": equations, "figures": figures, "references": references,
            "citations": citations}, labels


def math_tokens(line, limit=6):
    """Tokens any correct LaTeX of a displayed formula contains: its symbol commands, then letters."""
    line = re.sub(r"\\label\{[^}]*\}", "", line).replace("&", "")
    commands = []
    for c in re.findall(r"\\([A-Za-z]+)", line):
        if c not in LAYOUT_COMMANDS and "\\" + c not in commands:
            commands.append("\\" + c)
    letters = []
    for c in re.findall(r"(?<![\\A-Za-z])([A-Za-z])(?![A-Za-z])", re.sub(r"\\[A-Za-z]+", " ", line)):
        if c not in letters:
            letters.append(c)
    return (commands + letters)[:limit]


def drafts(text_part):
    """First versions of list items, footnotes and tables."""
    items = []
    for env in re.finditer(r"\\begin\{(itemize|enumerate)\}(.*?)\\end\{\1\}", text_part, re.S):
        for it in re.split(r"\\item\s*", env.group(2))[1:]:
            items.append(opening(it, OPENING_WORDS))
    notes = [opening(a[0], OPENING_WORDS) for _, _, a, _, _ in command_args(text_part, "footnote")]
    tables = []
    for m in re.finditer(r"\\begin\{tabular\}\{[^}]*\}(.*?)\\end\{tabular\}"
                         r"|\\tablehead\{(.*?)\}\s*\\startdata(.*?)\\enddata", text_part, re.S):
        if m.group(1) is not None:
            content = m.group(1)
        else:
            content = re.sub(r"\\colhead\{((?:[^{}]|\{[^{}]*\})*)\}", r"\1", m.group(2)) + r"\\ \midrule " + m.group(3)
        header_rows = 1
        if "\\midrule" in content:
            header_rows = content[:content.index("\\midrule")].count("\\\\")
        rows = []
        for raw in re.split(r"\\\\", content):
            raw = re.sub(r"\\(toprule|midrule|bottomrule|hline)|\\cmidrule(\([a-z]*\))?\{[^}]*\}", "", raw)
            if not raw.strip():
                continue
            cells = []
            for cell in raw.split("&"):
                mc = re.match(r"\s*\\multicolumn\{(\d+)\}\{[^}]*\}\{(.*)\}\s*$", cell, re.S)
                if mc:
                    cells += [detex(mc.group(2))] * int(mc.group(1))
                else:
                    cells.append(detex(cell))
            rows.append(cells)
        tables.append({"rows": rows, "header_rows": header_rows})
    return {"list_items": items, "footnotes": notes, "tables": tables}


def inline_math_draft(text_part, most=4):
    """Token lists of the first few inline formulas that use a command."""
    text = re.sub(r"\\begin\{(equation|align|tabular)\*?\}.*?\\end\{\1\*?\}", "", text_part, flags=re.S)
    out = []
    for m in re.finditer(r"(?<!\\)\$([^$]+)\$", text):
        commands = [t for t in re.findall(r"\\[A-Za-z]+", m.group(1)) if t[1:] not in LAYOUT_COMMANDS]
        tokens = sorted(set(commands), key=m.group(1).index)[:3]
        if tokens and len(m.group(1)) > 6 and tokens not in out:
            out.append(tokens)
    return out[:most]


def candidate_sentences(text_part):
    """Sentences of body paragraphs, captions and footnotes, about in reading order, whose
    printed text the source gives exactly: 8 to 20 words, no maths or citations."""
    text = text_part
    # A footnote is read after its paragraph, a float as its captions.
    for start, _, (note,), _, end in reversed(command_args(text, "footnote")):
        after = text.find("\n\n", end)
        after = len(text) if after < 0 else after
        text = text[:start] + text[end:after] + f"\n\n{note}\n\n" + text[after:]
    text = re.sub(r"\\begin\{(figure|table)\*?\}.*?\\end\{\1\*?\}",
                  lambda m: "".join(f"\n\n{a[0]}\n\n" for _, _, a, _, _ in command_args(m.group(0), "caption")),
                  text, flags=re.S)
    text = re.sub(r"\\begin\{(equation|align|tabular|itemize|enumerate|verbatim|center|tikzpicture)\*?\}"
                  r".*?\\end\{\1\*?\}", "\n\n", text, flags=re.S)
    text = re.sub(r"\\(?:sub)*section\*?\{[^}]*\}|\\paragraph\{[^}]*\}|\\maketitle"
                  r"|\\(?:begin|end)\{\w+\}", "\n\n", text)
    out = []
    for paragraph in re.split(r"\n\s*\n", text):
        for sentence in re.split(r"(?<=[.?!])\s+(?=[A-Z])", paragraph):
            sentence = sentence.strip()
            if re.search(r"\$|\\(?:cite[a-z]*|[a-z]*ref|url)\b|\\\\|\?", sentence) or not sentence.endswith("."):
                continue
            printed = detex(sentence)
            if 8 <= len(printed.split()) <= 20:
                out.append(printed)
    return out


def locate(text, regions):
    """None (whole in one region), "column" or "page" (across a break), or "missing"."""
    words = text.split()
    want = squeeze(text)
    if any(want in squeeze(t) for _, _, t in regions):
        return None
    # Floats, footnotes and running heads may stand between the two halves,
    # so each half is looked for on its own side of the break.
    single = [r for r in regions if r[1] != "whole"]
    for (p1, _, a), (p2, _, b) in zip(single, single[1:]):
        halves = ((squeeze(" ".join(words[:k])), squeeze(" ".join(words[k:])))
                  for k in range(1, len(words)))
        if any(min(len(x), len(y)) >= 5 and x in squeeze(a) and y in squeeze(b) for x, y in halves):
            return "column" if p1 == p2 else "page"
    return "missing"


def pick_sentences(candidates, regions):
    """About SENTENCES sentences spread over the document, up to SPLITS of them across a
    break, in source order; those not found in the PDF are left out."""
    located = [(s, locate(s, regions)) for s in dict.fromkeys(candidates)]
    splits = [s for s, where in located if where in ("column", "page")][:SPLITS]
    whole = [s for s, where in located if where is None]
    room = SENTENCES - len(splits)
    step = max(1, len(whole) // max(1, room))
    chosen = set(splits + whole[::step][:room])
    return [{"text": s, "split": where} for s, where in located if s in chosen]


def draft(stem, derived, labels):
    """First versions of the keys a person checks, for a source without a file."""
    tex = source(stem)
    text_part = body(tex).split("\\begin{thebibliography}")[0]
    text_part = re.sub(r"\\(eq)?ref\{([^}]*)\}",
                       lambda m: ("({})" if m.group(1) else "{}").format(labels.get(m.group(2), "?")), text_part)
    out = drafts(text_part)
    out["inline_math"] = inline_math_draft(text_part)
    out["furniture"] = {"strings": [], "page_numbers": True}
    pdf = CORPUS / derived["pdf"]
    if pdf.exists():
        regions = columns(pdf, *layout(stem, tex))
        out["sentences"] = pick_sentences(candidate_sentences(text_part), regions)
        # The whole text, read plainly (lines that wrap) and in layout mode (where a
        # section number stays on its heading's line).
        printed = [squeeze(subprocess.run(["pdftotext", *mode, str(pdf), "-"], capture_output=True,
                                          text=True, check=True).stdout) for mode in ([], ["-layout"])]
        texts = [derived["title"], *[h["text"] for h in derived["headings"]], *derived["captions"],
                 *out["list_items"], *out["footnotes"]]
        for text in texts:
            if text and not any(squeeze(text) in p for p in printed):
                print(f"{stem}: not in the PDF's text: {text}", file=sys.stderr)
    else:
        print(f"{stem}: no {pdf.name}, so no sentences drafted", file=sys.stderr)
    return out


def write(stem):
    derived, labels = derive(stem)
    path = SRC / f"{stem}.expect.json"
    old_text = path.read_text() if path.exists() else None
    old = json.loads(old_text) if old_text else {}
    out = dict(derived)
    old_tokens = {e["number"]: e["tokens"] for e in old.get("equations", []) if e.get("number")}
    for e in out["equations"]:
        e["tokens"] = old_tokens.get(e["number"], e["tokens"])
    if old_text is None:
        out.update(draft(stem, derived, labels))
    else:
        out.update({key: old[key] for key in HAND_KEYS if key in old})
    out = {k: out[k] for k in KEY_ORDER if k in out}
    # An existing file keeps its layout, so that a change shows as itself in a diff.
    fmt = next((f for f in FORMATS if old_text == f(old) + "\n"), dump)
    path.write_text(fmt(out) + "\n")
    print(f"{path.name}: {len(out['headings'])} headings, {len(out['references'])} references, "
          f"{len(out['citations'])} citation groups, {len(out['equations'])} equations")


def dump(value, indent=0):
    """JSON with one line per list entry, so that diffs of the files stay readable."""
    pad = "  " * indent
    if isinstance(value, dict) and indent == 0:
        inner = ",\n".join(f'  "{k}": {dump(v, 1)}' for k, v in value.items())
        return "{\n" + inner + "\n}"
    if isinstance(value, list) and value and indent == 1 and not all(isinstance(v, str) for v in value):
        inner = ",\n".join(pad + "  " + json.dumps(v, ensure_ascii=False) for v in value)
        return "[\n" + inner + "\n" + pad + "]"
    if isinstance(value, list) and value and indent == 1 and sum(len(v) for v in value) > 60:
        inner = ",\n".join(pad + "  " + json.dumps(v, ensure_ascii=False) for v in value)
        return "[\n" + inner + "\n" + pad + "]"
    return json.dumps(value, ensure_ascii=False)


def fill(value, indent=0, tail="", width=100):
    """JSON with each value on one line where it fits in `width` columns (its key not
    counted), else one line per member: the layout of the files written before dump()."""
    pad = "  " * indent
    flat = json.dumps(value, ensure_ascii=False)
    if not isinstance(value, (dict, list)) or not value or len(pad) + len(flat) + len(tail) <= width:
        return flat + tail
    members = list(value.items()) if isinstance(value, dict) else [(None, v) for v in value]
    lines = []
    for i, (key, v) in enumerate(members):
        name = "" if key is None else json.dumps(key, ensure_ascii=False) + ": "
        lines.append(pad + "  " + name + fill(v, indent + 1, "," if i < len(members) - 1 else "", width))
    brackets = "{}" if isinstance(value, dict) else "[]"
    return brackets[0] + "\n" + "\n".join(lines) + "\n" + pad + brackets[1] + tail


FORMATS = (dump, fill)


# Text columns of each document for --check: number of columns, and margins
# in points to leave out (top, bottom, left, right), which keep running heads
# and line numbers out of the columns. Other documents: see layout().
LAYOUT = {"ieee-conference": (2, 40, 20, 0, 0), "ieee-journal": (2, 40, 20, 0, 0),
          "revtex": (2, 50, 30, 0, 0), "amsart": (1, 60, 60, 0, 0),
          "elsarticle": (2, 50, 50, 0, 0), "llncs": (1, 60, 60, 0, 0),
          "acmart": (2, 60, 50, 40, 35), "aastex": (2, 60, 20, 0, 0),
          "manuscript": (1, 50, 50, 60, 0), "report": (1, 40, 50, 0, 0),
          "bitmap": (1, 40, 50, 0, 0), "libreoffice": (2, 40, 50, 0, 0),
          "typst": (2, 50, 50, 0, 0),
          # Odd pages set the text block 28 points further left than even ones.
          "twoside": (2, 60, 60, 28, 0, -28)}


def layout(stem, tex=None):
    """The columns of a document: from LAYOUT, else two where its source asks for two
    columns, with the running heads and page numbers of the standard classes cut off."""
    if stem in LAYOUT:
        return LAYOUT[stem]
    tex = tex if tex is not None else source(stem)
    return (2 if "twocolumn" in document_class(tex)[1] else 1, 60, 60, 0, 0)


def columns(pdf, cols, top, bottom, left, right, odd_shift=0):
    """[(page, column, text)] with line-end hyphens of lower-case continuations removed. The
    columns of odd pages stand `odd_shift` points to the right of where those of even pages do."""
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    w, h = (float(x) for x in re.search(r"Page size:\s+([\d.]+) x ([\d.]+)", info).groups())
    pages = int(re.search(r"Pages:\s+(\d+)", info).group(1))
    out = []
    for page in range(1, pages + 1):
        for c in range(cols + (1 if cols > 1 else 0)):
            # The last "column" of a two-column page is the whole page, for full-width text.
            whole = cols > 1 and c == cols
            width = w - left - right if whole else (w - left - right) / cols
            x = left if whole else left + width * c
            if page % 2 == 1:
                x = max(0, x + odd_shift)
            # The whole page is read in layout mode, where the columns stand side by
            # side: only text set across the full width reads continuously there.
            mode = ["-layout"] if whole else []
            text = subprocess.run(["pdftotext", *mode, "-f", str(page), "-l", str(page), "-x", str(int(x)),
                                   "-y", str(top), "-W", str(int(width)), "-H", str(int(h - top - bottom)),
                                   str(pdf), "-"], capture_output=True, text=True, check=True).stdout
            joined = ""
            for line in text.split("\n"):
                line = unicodedata.normalize("NFKC", line).replace("\u00ad", "-").strip()
                if whole:
                    line = re.sub(r"\s{3,}", " | ", line)  # column gutter
                if not line or re.fullmatch(r"\d+", line):  # blank, or a line number
                    continue
                if joined.endswith("-") and line[:1].islower():
                    joined = joined[:-1] + line
                else:
                    joined = f"{joined} {line}" if joined else line
            out.append((page, "whole" if whole else c, joined))
    return out


def squeeze(text):
    """Letters and digits only, lower case: hyphens, spaces and punctuation do not decide a match."""
    return "".join(ch for ch in unicodedata.normalize("NFKC", text).lower() if ch.isalnum())



def check(stem):
    data = json.loads((SRC / f"{stem}.expect.json").read_text())
    regions = columns(CORPUS / data["pdf"], *layout(stem))
    bad = 0
    for sentence in data.get("sentences", []):
        words = sentence["text"].split()
        found = locate(sentence["text"], regions)
        ok = found == sentence["split"] and 8 <= len(words) <= 20
        bad += not ok
        print(f"{'ok ' if ok else 'BAD'} {found or 'whole'!s:7} {len(words):2}w  {sentence['text'][:70]}")
    return bad


if __name__ == "__main__":
    if sys.argv[1:2] == ["--check"]:
        sys.exit(1 if sum(check(s) for s in sys.argv[2:]) else 0)
    stems = sorted(p.stem for p in SRC.glob("*.tex")) if sys.argv[1:] == ["--all"] else sys.argv[1:]
    if not stems:
        sys.exit(__doc__)
    for s in stems:
        write(s)
