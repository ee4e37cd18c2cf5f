#!/usr/bin/env python3
"""Derives the expected-structure file src/STEM.expect.json of a LaTeX corpus
document from its source src/STEM.tex.

    tests/corpus/expect-from-tex.py STEM...     (or --all for every known stem)
    tests/corpus/expect-from-tex.py --check STEM...

--check reads the sentences of src/STEM.expect.json (any corpus document,
LaTeX or not) and reports, from the text that pdftotext extracts from each
column of each page, whether each is found whole in one column, across a
column break or across a page break, and whether that matches its "split".

Regenerated on every run: title, headings, captions, equation numbers,
figures, references and citations, which follow from the source and from the
way each class prints them (numbering style, caption labels, which labels it
sets as headings of their own). Kept from an existing file when present, and
otherwise written as a draft to be checked against the PDF: sentences,
furniture, tables, list items, footnotes, inline maths and the tokens of
each equation. Those depend on the page layout (which sentences cross a
column or page break, what the running heads say) or need a reader's eye
(table cells as printed), so they are checked by hand with
`pdftotext -layout` and rendered pages after every change of the source.

Only the Python standard library is used.
"""

import json
import re
import subprocess
import sys
import unicodedata
from pathlib import Path

CORPUS = Path(__file__).resolve().parent
SRC = CORPUS / "src"

# How each document's class prints its structure. sec/sub: numbering of
# sections and subsections ("roman." gives "II. ", "alpha." "B. ", "arabic."
# "2. " and "2.1. ", "arabic" "2 " and "2.1 "); fig/tab: caption label with
# {n} (arabic) or {R} (roman); abstract: heading line above the abstract, or
# None when the label is run in or absent; refs: heading of the reference
# list or None; acks: heading printed by an acknowledgments environment;
# extra: further label headings after the abstract; eq_by_section:
# equations numbered within sections; authoryear: references without
# labels, cited as "Surname Year"; upper_title: the title is printed in
# capitals.
CLASSES = {
    "ieee-conference": dict(sec="roman.", sub="alpha.", fig="Fig. {n}.", tab="TABLE {R}",
                            abstract=None, refs="References"),
    "ieee-journal": dict(sec="roman.", sub="alpha.", fig="Fig. {n}.", tab="TABLE {R}",
                         abstract=None, refs="References"),
    "revtex": dict(sec="roman.", sub="alpha.", fig="FIG. {n}.", tab="TABLE {R}.",
                   abstract=None, refs=None, acks="Acknowledgments"),
    "amsart": dict(sec="arabic.", sub="arabic.", fig="Figure {n}.", tab="Table {n}.",
                   abstract=None, refs="References", eq_by_section=True, upper_title=True),
    "elsarticle": dict(sec="arabic.", sub="arabic.", fig="Figure {n}:", tab="Table {n}:",
                       abstract="Abstract", refs="References", authoryear=True),
    "llncs": dict(sec="arabic", sub="arabic", fig="Fig. {n}.", tab="Table {n}.",
                  abstract=None, refs="References"),
    "acmart": dict(sec="arabic", sub="arabic", fig="Figure {n}:", tab="Table {n}:",
                   abstract="Abstract", extra=["CCS Concepts", "Keywords"], refs="References",
                   acks="Acknowledgments"),
    "aastex": dict(sec="arabic.", sub="arabic.", fig="Figure {n}.", tab="Table {n}.",
                   abstract="Abstract", refs="References", acks=None, authoryear=True),
    "manuscript": dict(sec="arabic", sub="arabic", fig="Figure {n}:", tab="Table {n}:",
                       abstract="Abstract", refs="References"),
    "report": dict(sec="arabic", sub="arabic", fig="Figure {n}:", tab="Table {n}:",
                   abstract="Abstract", refs="References"),
    "bitmap": dict(sec="arabic", sub="arabic", fig="Figure {n}:", tab="Table {n}:",
                   abstract="Abstract", refs="References"),
}

# Keys a person checks against the PDF; never overwritten once present.
HAND_KEYS = ["sentences", "furniture", "tables", "list_items", "footnotes", "inline_math"]
KEY_ORDER = ["pdf", "title", "headings", "sentences", "furniture", "captions", "list_items",
             "footnotes", "equations", "inline_math", "tables", "figures", "references",
             "citations"]

CAPTION_WORDS = 10  # opening words kept of a caption (label included)
OPENING_WORDS = 8   # opening words kept of a list item or footnote

ACCENTS = {"'": "\u0301", "`": "\u0300", "^": "\u0302", '"': "\u0308", "~": "\u0303",
           "=": "\u0304", ".": "\u0307", "u": "\u0306", "v": "\u030c", "H": "\u030b",
           "c": "\u0327", "r": "\u030a", "k": "\u0328"}
LETTERS = {"o": "ø", "O": "Ø", "AA": "Å", "aa": "å", "ae": "æ", "AE": "Æ", "oe": "œ",
           "ss": "ß", "l": "ł", "L": "Ł", "i": "ı"}
SYMBOLS = {"alpha": "α", "beta": "β", "gamma": "γ", "delta": "δ", "epsilon": "ϵ",
           "varepsilon": "ε", "kappa": "κ", "lambda": "λ", "mu": "μ", "pi": "π", "rho": "ρ",
           "sigma": "σ", "tau": "τ", "phi": "ϕ", "varphi": "φ", "omega": "ω", "theta": "θ",
           "xi": "ξ", "Delta": "Δ", "pm": "±", "times": "×", "leq": "≤", "geq": "≥",
           "approx": "≈", "simeq": "≃", "sim": "∼", "ast": "∗", "circ": "∘", "dot": "",
           "hat": "", "mathrm": "", "mathbf": "", "textbf": "", "textit": "", "emph": "",
           "textsc": "", "scshape": "", "bfseries": "", "itshape": "", "small": "",
           "footnotesize": "", "mathcal": "", "ldots": "…", "dots": "…", "S": "§",
           "textquoteright": "’", "quad": " ", "qquad": " "}
# Commands of displayed maths that say nothing about the formula itself.
LAYOUT_COMMANDS = {"label", "notag", "nonumber", "left", "right", "bigl", "bigr", "Bigl",
                   "Bigr", "biggl", "biggr", "mathrm", "mathbf", "mathcal", "text", "quad",
                   "qquad", "tfrac", "dfrac", "displaystyle", "hat", "dot", "tag"}


def skip_spaces(s, i):
    while i < len(s) and s[i] in " \t\n":
        i += 1
    return i


def group(s, i):
    """The contents of the brace group starting at s[i] == '{' and the index after it."""
    assert s[i] == "{", s[i:i + 40]
    depth, j = 0, i
    while True:
        c = s[j]
        if c == "\\":
            j += 2
            continue
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0:
                return s[i + 1:j], j + 1
        j += 1


def optional(s, i):
    """An optional [..] argument at s[i] (after spaces): (text or None, next index)."""
    j = skip_spaces(s, i)
    if j < len(s) and s[j] == "[":
        depth, k = 0, j
        while True:
            if s[k] == "{":
                depth += 1
            elif s[k] == "}":
                depth -= 1
            elif s[k] == "]" and depth == 0:
                return s[j + 1:k], k + 1
            k += 1
    return None, i


def command_args(s, name, count=1):
    """Every use of \\name[opt]{arg}...: (position, optional, [args])."""
    out = []
    for m in re.finditer(r"\\" + name + r"(?![A-Za-z])(\*?)", s):
        i = m.end()
        opt, i = optional(s, i)
        args = []
        for _ in range(count):
            i = skip_spaces(s, i)
            if i >= len(s) or s[i] != "{":
                break
            a, i = group(s, i)
            args.append(a)
        if len(args) == count:
            out.append((m.start(), opt, args, m.group(1) == "*", i))
    return out


def strip_comments(tex):
    return re.sub(r"(?<!\\)%.*", "", tex)


def detex(s):
    """Text of a LaTeX fragment as printed (maths approximated in Unicode)."""
    s = s.replace("\\\\", " ").replace("\\,", " ").replace("\\ ", " ")
    s = re.sub(r"\\(?:label|cite[pt]?|footnote|thanks|inst|orcidID|corref)\s*(\[[^]]*\])?\{[^{}]*\}", "", s)
    s = re.sub(r"\\(?:eq)?ref\{[^{}]*\}", "?", s)
    s = re.sub(r"\\[vh]space\*?\{[^{}]*\}", "", s)
    s = re.sub(r"\\([\'`^\"~=.])\s*\{?\\?([A-Za-z])\}?", lambda m: m.group(2) + ACCENTS[m.group(1)], s)
    s = re.sub(r"\\([uvHcrk])\{\\?([A-Za-z])\}", lambda m: m.group(2) + ACCENTS[m.group(1)], s)
    s = re.sub(r"\\(AA|aa|ae|AE|oe|ss|o|O|l|L)(?![A-Za-z])(\{\})?", lambda m: LETTERS[m.group(1)], s)
    s = s.replace("---", "—").replace("--", "–").replace("``", "“").replace("\'\'", "”")
    s = s.replace("`", "‘").replace("\'", "’")
    s = re.sub(r"\\([&%$#_{}])", r"\1", s)
    s = re.sub(r"\$([^$]*)\$", lambda m: math_text(m.group(1)), s)
    s = re.sub(r"\\([A-Za-z]+)\*?", lambda m: SYMBOLS.get(m.group(1), ""), s)
    s = s.replace("{", "").replace("}", "").replace("~", " ")
    s = unicodedata.normalize("NFC", s)
    return re.sub(r"\s+", " ", s).strip()


def math_text(m):
    m = re.sub(r"\^\{?-?(\d+)\}?", lambda x: x.group(0).replace("^", "").replace("{", "").replace("}", ""), m)
    m = re.sub(r"(?<![A-Za-z\\])-", "−", m)
    m = re.sub(r"\\([A-Za-z]+)", lambda x: SYMBOLS.get(x.group(1), x.group(0)), m)
    return m.replace("{", "").replace("}", "").replace("_", "")


def opening(text, words):
    """The first words of a text, stopping before inline maths when enough words precede it."""
    cut = text.split("$")[0] if "$" in text else text
    chosen = cut if len(cut.split()) >= 6 else text
    return " ".join(detex(chosen).split()[:words]).rstrip(",;:")


def roman(n):
    vals = [(10, "X"), (9, "IX"), (5, "V"), (4, "IV"), (1, "I")]
    out = ""
    for v, r in vals:
        while n >= v:
            out += r
            n -= v
    return out


def number_prefix(style, numbers):
    if style == "roman.":
        return f"{roman(numbers[-1])}. "
    if style == "alpha.":
        return f"{chr(64 + numbers[-1])}. "
    dotted = ".".join(str(n) for n in numbers)
    return dotted + (". " if style.endswith(".") else " ")


def body(tex):
    return tex[tex.index("\\begin{document}"):tex.index("\\end{document}")]


def derive(stem):
    cfg = CLASSES[stem]
    tex = strip_comments((SRC / f"{stem}.tex").read_text())
    doc = body(tex)
    bib_start = doc.index("\\begin{thebibliography}")
    text_part, bib = doc[:bib_start], doc[bib_start:]

    # Title.
    t = command_args(tex, "title")[0][2][0]
    title = detex(t)
    if cfg.get("upper_title"):
        title = title.upper()

    # Headings, equations, captions and figures in source order.
    headings = []
    if cfg.get("abstract"):
        headings.append({"text": cfg["abstract"], "level": 1})
    for label in cfg.get("extra", []):
        headings.append({"text": label, "level": 1})
    sec, sub = 0, 0
    eq = 0
    counters = {"figure": 0, "table": 0}
    captions, equations = [], []
    token_pattern = re.compile(
        r"\\(section|subsection|subsubsection)(\*?)\s*\{|\\begin\{(acknowledgments|acks)\}"
        r"|\\begin\{(equation|align|figure\*?|table\*?|deluxetable\*?)\}|\\caption\{|\\tablecaption\{")
    env_stack = []
    for m in token_pattern.finditer(text_part):
        if m.group(1):
            kind, star = m.group(1), m.group(2)
            title_text, _ = group(text_part, m.end() - 1)
            name = detex(title_text)
            if kind == "section":
                if star:
                    headings.append({"text": name, "level": 1})
                else:
                    sec, sub = sec + 1, 0
                    if cfg.get("eq_by_section"):
                        eq = 0
                    headings.append({"text": number_prefix(cfg["sec"], [sec]) + name, "level": 1})
            elif kind == "subsection":
                sub += 1
                headings.append({"text": number_prefix(cfg["sub"], [sec, sub]) + name, "level": 2})
            else:
                headings.append({"text": name, "level": 3})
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
            else:
                env_stack.append(env.replace("deluxetable", "table"))
        else:
            kind = env_stack.pop(0) if env_stack else "figure"
            cap, _ = group(text_part, m.end() - 1)
            counters[kind] += 1
            n = counters[kind]
            label = cfg["fig" if kind == "figure" else "tab"].format(n=n, R=roman(n))
            words = opening(cap, CAPTION_WORDS - len(label.split()))
            captions.append(f"{label} {words}")
    if cfg.get("refs"):
        headings.append({"text": cfg["refs"], "level": 1})
    figures = counters["figure"]

    # References.
    references, keys, cite_names = [], {}, {}
    items = list(re.finditer(r"\\bibitem(\[(?:[^][]|\{[^{}]*\})*\])?\{([^}]*)\}", bib))
    for idx, m in enumerate(items):
        end = items[idx + 1].start() if idx + 1 < len(items) else bib.index("\\end{thebibliography}")
        entry = bib[m.end():end]
        key = m.group(2)
        info = {a[0]: a[1] for _, _, a, _, _ in command_args(entry, "bibinfo", 2)}
        year = int(info["year"])
        doi = command_args(entry, "refdoi")
        arxiv = command_args(entry, "refarxiv")
        label = None if cfg.get("authoryear") else str(idx + 1)
        references.append({"label": label, "year": year,
                           "title": detex(info["title"]) if "title" in info else None,
                           "doi": doi[0][2][0] if doi else None,
                           "arxiv": arxiv[0][2][0] if arxiv else None})
        keys[key] = label
        if cfg.get("authoryear"):
            short = detex(m.group(1)[1:-1])
            surname = re.split(r"\s+(?:et al\.|and|&)|\(", short)[0].strip()
            cite_names[key] = f"{surname} {year}"

    # Citations in reading order (none are placed in floats or footnotes).
    citations = []
    for m in re.finditer(r"\\cite[pt]?\*?(?:\[[^]]*\])*\{([^}]*)\}", text_part):
        cited = [k.strip() for k in m.group(1).split(",")]
        if cfg.get("authoryear"):
            citations.append([cite_names[k] for k in cited])
        else:
            citations.append(sorted((keys[k] for k in cited), key=int))

    return {"pdf": f"{stem}.pdf", "title": title, "headings": headings, "captions": captions,
            "equations": equations, "figures": figures, "references": references,
            "citations": citations}, drafts(text_part)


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
    """First versions of the keys a person checks: list items, footnotes and tables."""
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


def write(stem):
    derived, draft = derive(stem)
    path = SRC / f"{stem}.expect.json"
    old = json.loads(path.read_text()) if path.exists() else {}
    out = dict(derived)
    old_tokens = {e["number"]: e["tokens"] for e in old.get("equations", []) if e.get("number")}
    for e in out["equations"]:
        e["tokens"] = old_tokens.get(e["number"], e["tokens"])
    for key in HAND_KEYS:
        if key in old:
            out[key] = old[key]
        elif key in draft:
            out[key] = draft[key]
    out = {k: out[k] for k in KEY_ORDER if k in out}
    path.write_text(dump(out) + "\n")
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


# Text columns of each document for --check: number of columns, and margins
# in points to leave out (top, bottom, left, right), which keep running heads
# and line numbers out of the columns.
LAYOUT = {"ieee-conference": (2, 40, 20, 0, 0), "ieee-journal": (2, 40, 20, 0, 0),
          "revtex": (2, 50, 30, 0, 0), "amsart": (1, 60, 60, 0, 0),
          "elsarticle": (2, 50, 50, 0, 0), "llncs": (1, 60, 60, 0, 0),
          "acmart": (2, 60, 50, 40, 35), "aastex": (2, 60, 20, 0, 0),
          "manuscript": (1, 50, 50, 60, 0), "report": (1, 40, 50, 0, 0),
          "bitmap": (1, 40, 50, 0, 0), "libreoffice": (2, 40, 50, 0, 0),
          "typst": (2, 50, 50, 0, 0)}


def columns(pdf, cols, top, bottom, left, right):
    """[(page, column, text)] with line-end hyphens of lower-case continuations removed."""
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
    regions = columns(CORPUS / data["pdf"], *LAYOUT[stem])
    single = [r for r in regions if r[1] != "whole"]
    bad = 0
    for sentence in data.get("sentences", []):
        words = sentence["text"].split()
        want = squeeze(sentence["text"])
        found = "missing"
        if any(want in squeeze(t) for _, _, t in regions):
            found = None
        else:
            # Floats, footnotes and running heads may stand between the two
            # halves, so each half is looked for on its own side of the break.
            for (p1, _, a), (p2, _, b) in zip(single, single[1:]):
                halves = ((squeeze(" ".join(words[:k])), squeeze(" ".join(words[k:])))
                          for k in range(1, len(words)))
                if any(min(len(x), len(y)) >= 5 and x in squeeze(a) and y in squeeze(b)
                       for x, y in halves):
                    found = "column" if p1 == p2 else "page"
                    break
        ok = found == sentence["split"] and 8 <= len(words) <= 20
        bad += not ok
        print(f"{'ok ' if ok else 'BAD'} {found or 'whole'!s:7} {len(words):2}w  {sentence['text'][:70]}")
    return bad


if __name__ == "__main__":
    if sys.argv[1:2] == ["--check"]:
        sys.exit(1 if sum(check(s) for s in sys.argv[2:]) else 0)
    stems = sorted(CLASSES) if sys.argv[1:] == ["--all"] else sys.argv[1:]
    if not stems:
        sys.exit(__doc__)
    for s in stems:
        write(s)
