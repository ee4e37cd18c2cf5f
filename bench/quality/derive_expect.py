#!/usr/bin/env python3
"""Drafts an expected-structure file from a corpus document's LaTeX source and its PDF.

    python3 -m quality.derive_expect tests/corpus/src/article.tex > draft.json   (from bench/)

From the source: title, headings with their printed numbers, captions, list items, footnotes,
numbered equations with tokens, inline formulas, tables, the figure count, references and the
citation groups. From the PDF (pdftotext -bbox-layout): which candidate sentences run across a
column or page break, so the draft's 10–15 sample sentences include such splits, and a check
that every drafted text occurs in the printed text. The committed files started as these
drafts and were then corrected by reading each PDF (`pdftotext -layout`, rendered pages): the
draft is a starting point, not the truth, which is why the files are not regenerated.
"""
import html
import json
import pathlib
import re
import subprocess
import sys
import unicodedata

ACCENTS = {"'": "\u0301", "`": "\u0300", '"': "\u0308", "^": "\u0302", "~": "\u0303",
           "v": "\u030c", "c": "\u0327", "=": "\u0304", "u": "\u0306", "H": "\u030b", ".": "\u0307"}
LETTERS = {"o": "ø", "O": "Ø", "aa": "å", "AA": "Å", "ss": "ß", "l": "ł", "L": "Ł", "ae": "æ", "oe": "œ"}
STYLE = r"\\(?:emph|textbf|textit|textsc|textrm|textsf|texttt|mbox|text|textnormal|url)"
DROP = r"\\(?:bfseries|itshape|sffamily|Large|large|LARGE|small|footnotesize|normalsize|centering|noindent|par|quad|qquad|hfill|newblock|ttfamily|scshape|rmfamily)\b"


def strip_comments(tex):
    return re.sub(r"(?<!\\)%.*", "", tex)


def braced(tex, start):
    """(content, end) of the brace group opening at tex[start] == "{"."""
    depth = 0
    for i in range(start, len(tex)):
        if tex[i] == "{":
            depth += 1
        elif tex[i] == "}":
            depth -= 1
            if depth == 0:
                return tex[start + 1:i], i + 1
    return tex[start + 1:], len(tex)


def commands(tex, name):
    """(start, end, argument) of each \\name{...} (an optional [...] argument skipped)."""
    out = []
    for m in re.finditer(r"\\" + name + r"\*?(?![A-Za-z])\s*(\[[^\]]*\])?\s*(?=\{)", tex):
        arg, end = braced(tex, m.end())
        out.append((m.start(), end, arg, m.group(1)))
    return out


def to_text(tex, labels=None, cite=None):
    """Printed text of a LaTeX fragment; maths stays between dollars."""
    labels, cite = labels or {}, cite or (lambda keys, kind: "[?]")
    for start, end, arg, _ in reversed(commands(tex, "footnote")):
        tex = tex[:start] + tex[end:]
    for name in ("cite", "citep", "citet"):
        for start, end, arg, option in reversed(commands(tex, name)):
            tex = tex[:start] + cite([k.strip() for k in arg.split(",")], (name, option)) + tex[end:]
    for name, fmt in (("eqref", "({})"), ("ref", "{}")):
        for start, end, arg, _ in reversed(commands(tex, name)):
            tex = tex[:start] + fmt.format(labels.get(arg, "?")) + tex[end:]
    for start, end, arg, _ in reversed(commands(tex, "label")):
        tex = tex[:start] + tex[end:]
    tex = re.sub(r"\\multicolumn\{\d+\}\{[^}]*\}", "", tex)
    tex = re.sub(STYLE + r"(?![A-Za-z])", "", tex)
    tex = re.sub(DROP, "", tex)
    tex = re.sub(r"\\([%&$#_{}])", lambda m: {"$": "\x00"}.get(m.group(1), m.group(1)), tex)
    tex = re.sub(r"\\(['`\"^~=.])\s*\{?([A-Za-z])\}?", lambda m: m.group(2) + ACCENTS[m.group(1)], tex)
    tex = re.sub(r"\\([vcuH])\s*\{([A-Za-z])\}", lambda m: m.group(2) + ACCENTS[m.group(1)], tex)
    tex = re.sub(r"\\(aa|AA|ss|ae|oe|o|O|l|L)(?![A-Za-z])\s*(\{\})?", lambda m: LETTERS[m.group(1)], tex)
    tex = tex.replace("\\\\", " ").replace("\\,", "\u2009").replace("~", " ")
    # Outside maths: TeX's ligatures of quotes and dashes.
    parts = tex.split("$")
    for i in range(0, len(parts), 2):
        p = parts[i].replace("---", "—").replace("--", "–").replace("``", "“").replace("''", "”")
        p = p.replace("`", "‘").replace("'", "’")
        parts[i] = p.replace("{", "").replace("}", "")
    tex = "$".join(parts).replace("\x00", "$")
    return re.sub(r"\s+", " ", unicodedata.normalize("NFC", tex)).strip()


def math_text(math):
    """Printed form of simple inline maths in a table cell: a minus sign and the digits."""
    return re.sub(r"[${}]", "", math.replace("-", "−").replace("\\pm", "±").replace("\\times", "×"))


def words(text, count):
    return " ".join(text.split()[:count])


class Draft:
    def __init__(self, tex_path):
        self.path = pathlib.Path(tex_path)
        self.tex = strip_comments(self.path.read_text(encoding="utf-8"))
        body = self.tex.split("\\begin{document}", 1)[1].split("\\end{document}", 1)[0]
        self.body = body
        self.labels = {}
        self.bib = self.bibliography()
        self.numbering()

    # Labels, in source order: sections, tables, figures, equations.
    def numbering(self):
        counters = {"section": 0, "subsection": 0, "table": 0, "figure": 0, "equation": 0}
        self.headings, self.equation_numbers = [], []
        token = re.compile(r"\\(section|subsection|subsubsection)(\*?)\s*(?=\{)|\\begin\{(table|figure|equation|align)\*?\}|\\label\{([^}]*)\}|\\(notag|nonumber)\b|\\\\")
        current = None
        env_stack = []
        for m in token.finditer(self.body):
            if m.group(1):
                title = to_text(braced(self.body, m.end())[0])
                if m.group(2):
                    self.headings.append({"text": title, "level": 1 if m.group(1) == "section" else 2})
                    continue
                if m.group(1) == "section":
                    counters["section"] += 1
                    counters["subsection"] = 0
                    current = str(counters["section"])
                    self.headings.append({"text": f"{current} {title}", "level": 1})
                else:
                    counters["subsection"] += 1
                    current = f"{counters['section']}.{counters['subsection']}"
                    self.headings.append({"text": f"{current} {title}", "level": 2})
            elif m.group(3):
                env = m.group(3)
                if env in ("table", "figure"):
                    counters[env] += 1
                    current = str(counters[env])
                elif not m.group(0).endswith("*}"):
                    counters["equation"] += 1
                    current = str(counters["equation"])
                    self.equation_numbers.append(current)
                    env_stack.append(env)
            elif m.group(4):
                self.labels[m.group(4)] = current
            elif m.group(5):
                # \notag in an align line: that line has no number.
                counters["equation"] -= 1
                self.equation_numbers.pop()
            elif m.group(0) == "\\\\" and env_stack:
                end = self.body.find("\\end{", m.end())
                if self.body.rfind("\\begin{align", 0, m.start()) > self.body.rfind("\\end{align", 0, m.start()) \
                        and self.body[m.end():end].strip():
                    counters["equation"] += 1
                    current = str(counters["equation"])
                    self.equation_numbers.append(current)

    def bibliography(self):
        entries = []
        for m in re.finditer(r"\\bibitem(\[[^\]]*\])?\{([^}]*)\}", self.body):
            end = self.body.find("\\bibitem", m.end())
            end = self.body.find("\\end{thebibliography}", m.end()) if end < 0 else end
            entries.append({"key": m.group(2), "option": m.group(1), "tex": self.body[m.end():end]})
        numeric = not any(e["option"] for e in entries)
        for i, e in enumerate(entries, 1):
            e["label"] = str(i) if numeric else None
            e["text"] = to_text(e["tex"])
            if e["option"]:
                name = to_text(e["option"][1:-1])
                e["cite"] = re.split(r" and |\(| et al", name)[0].strip(), re.search(r"\((\d{4})", name).group(1)
        return entries

    def cite(self, keys, kind):
        by_key = {e["key"]: e for e in self.bib}
        name, option = kind
        if all(by_key.get(k, {}).get("label") for k in keys):
            return "[" + ", ".join(by_key[k]["label"] for k in keys) + "]"
        parts = []
        for k in keys:
            e = by_key.get(k)
            full = to_text(e["option"][1:-1]) if e else "?"
            who, year = full.rsplit("(", 1)
            parts.append(f"{who.strip()} ({year}" if name == "citet" else f"{who.strip()}, {year[:-1]}")
        note = to_text(option[1:-1]) if option else ""
        if name == "citet":
            return "; ".join(parts)
        inner = "; ".join(parts)
        if note:
            inner = f"{note} {inner}" if not re.match(r"pp?\.", note) else f"{inner}, {note}"
        return f"({inner})"

    def text(self, tex):
        return to_text(tex, self.labels, self.cite)

    def citations(self):
        by_key = {e["key"]: e for e in self.bib}
        body = self.body.split("\\begin{thebibliography}")[0]
        groups = []
        for m in re.finditer(r"\\cite[pt]?\*?\s*(\[[^\]]*\])?\s*\{([^}]*)\}", body):
            group = []
            for k in m.group(2).split(","):
                e = by_key[k.strip()]
                group.append(e["label"] or " ".join(e["cite"]))
            groups.append(group)
        return groups

    def references(self):
        out = []
        for e in self.bib:
            years = [int(y) for y in re.findall(r"(?<![\d–-])(1[89]\d\d|20\d\d)(?![\d–-])", e["text"])]
            out.append({"label": e["label"], "year": years[-1] if years else None,
                        "title": self.reference_title(e), "doi": None, "arxiv": None})
        return out

    def reference_title(self, entry):
        tex = entry["tex"]
        if "\\newblock" in tex:
            part = tex.split("\\newblock")[1]
        else:
            quoted = re.search(r"[“``](.+?)[”'']", to_text(tex))
            if quoted:
                return quoted.group(1).rstrip(",. ")
            part = re.split(r"(?<=[a-z\}])\.\s", tex, maxsplit=1)[-1]
            part = re.sub(r"^\s*\(\d{4}\)\.\s*", "", part)
        title = to_text(part)
        return re.split(r"(?<=[a-z])\.\s|\.$", title)[0].strip()

    def environments(self, name):
        return [m.group(1) for m in re.finditer(r"\\begin\{" + name + r"\*?\}(.*?)\\end\{" + name + r"\*?\}", self.body, re.S)]

    def captions(self):
        out = []
        for m in re.finditer(r"\\begin\{(table|figure)\*?\}(.*?)\\end\{\1\*?\}", self.body, re.S):
            for start, end, arg, _ in commands(m.group(2), "caption"):
                label = self.labels.get(re.search(r"\\label\{([^}]*)\}", m.group(2)).group(1), "?") \
                    if "\\label" in m.group(2) else "?"
                out.append(words(f"{m.group(1).capitalize()} {label}: {self.text(arg)}", 10))
        return out

    def items(self):
        out = []
        for env in ("itemize", "enumerate"):
            for block in self.environments(env):
                for item in re.split(r"\\item\b", block)[1:]:
                    # Opening words stop before inline maths, whose form varies.
                    out.append(words(self.text(item).split("$")[0], 8))
        return out

    def footnotes(self):
        return [words(self.text(arg), 8) for _, _, arg, _ in commands(self.body, "footnote")]

    def tables(self):
        out = []
        for block in self.environments("tabular"):
            block = re.sub(r"^\{[^}]*\}", "", block.strip())
            block = re.sub(r"\\(cmidrule|cline)(\([^)]*\))?\{[^}]*\}", "", block)
            header_rows, rows = 0, []
            for raw in re.split(r"\\\\", block):
                if "\\midrule" in raw or (not header_rows and "\\hline" in raw and rows):
                    header_rows = header_rows or len(rows)
                raw = re.sub(r"\\(toprule|midrule|bottomrule|hline)", "", raw).strip()
                if not raw:
                    continue
                row = []
                for cell in raw.split("&"):
                    span = re.match(r"\s*\\multicolumn\{(\d+)\}\{[^}]*\}", cell)
                    text = self.text(re.sub(r"\$[^$]*\$", lambda m: math_text(m.group(0)), cell))
                    row += [text] * (int(span.group(1)) if span else 1)
                rows.append(row)
            out.append({"rows": rows, "header_rows": header_rows})
        return out

    def equations(self):
        tokens = []
        for env in re.finditer(r"\\begin\{(equation|align)\}(.*?)\\end\{\1\}", self.body, re.S):
            for line in re.split(r"\\\\", env.group(2)):
                if not line.strip() or re.search(r"\\(notag|nonumber)\b", line):
                    continue
                found = []
                for t in re.findall(r"\\[A-Za-z]+|(?<![\\A-Za-z])[A-Za-z](?![A-Za-z])", line):
                    if t in found or t in ("\\label", "\\mathrm", "\\left", "\\right", "\\qquad", "\\quad",
                                           "\\notag", "\\nonumber", "\\mathbf", "\\mathcal", "\\big", "\\Big",
                                           "\\bigl", "\\bigr", "\\tag", "\\text", "\\operatorname", "\\,",
                                           "\\widehat", "\\hat", "\\tilde", "\\Bigl", "\\Bigr", "\\mathbb"):
                        continue
                    found.append(t)
                tokens.append(found[:6])
        return [{"number": n, "tokens": t} for n, t in zip(self.equation_numbers, tokens)]

    def inline_math(self):
        out = []
        text = self.body.split("\\begin{thebibliography}")[0]
        text = re.sub(r"\\begin\{(equation|align|tabular)\*?\}.*?\\end\{\1\*?\}", "", text, flags=re.S)
        for m in re.finditer(r"(?<!\\)\$([^$]+)\$", text):
            cmds = [t for t in re.findall(r"\\[A-Za-z]+", m.group(1)) if t not in ("\\mathrm", "\\,")]
            if cmds and len(m.group(1)) > 6:
                out.append(sorted(set(cmds), key=m.group(1).index)[:3])
        seen, unique = set(), []
        for tokens in out:
            if tuple(tokens) not in seen:
                seen.add(tuple(tokens))
                unique.append(tokens)
        return unique[:4]

    def title(self):
        args = commands(self.tex, "title")
        return self.text(args[0][2]) if args else None

    def candidate_sentences(self, most=20):
        text = self.body.split("\\begin{thebibliography}")[0]
        text = re.sub(r"\\begin\{(equation|align|table|figure|tabular|itemize|enumerate|verbatim|center|tikzpicture)\*?\}.*?\\end\{\1\*?\}",
                      "\n\n", text, flags=re.S)
        text = re.sub(r"\\(sub)*section\*?\{[^}]*\}|\\paragraph\{[^}]*\}|\\maketitle|\\begin\{\w+\}|\\end\{\w+\}", "\n\n", text)
        out = []
        for paragraph in re.split(r"\n\s*\n", text):
            flat = self.text(paragraph)
            for sentence in re.split(r"(?<=[.?!])\s+(?=[A-Z])", flat):
                n = len(sentence.split())
                if 8 <= n <= most and sentence.endswith(".") and "$" not in sentence and "\\" not in sentence and "?" not in sentence[:-1]:
                    out.append(sentence)
        return out

    def note_sentences(self):
        """First sentences of captions and footnotes, for the few sample sentences there."""
        out = []
        for m in re.finditer(r"\\begin\{(table|figure)\*?\}(.*?)\\end\{\1\*?\}", self.body, re.S):
            out += [self.text(arg) for _, _, arg, _ in commands(m.group(2), "caption")]
        out += [self.text(arg) for _, _, arg, _ in commands(self.body, "footnote")]
        firsts = [re.split(r"(?<=[.?!])\s+(?=[A-Z])", t)[0] for t in out]
        return [t for t in firsts if 8 <= len(t.split()) <= 20 and "$" not in t and t.endswith(".")]


# ---------------------------------------------------------------- the PDF side


def letters(text):
    return "".join(c for c in unicodedata.normalize("NFKC", text).casefold() if c.isalnum())


def pdf_segments(pdf, two_columns):
    """[(page, column, letters)] in reading order: each column of each page without its top and
    bottom 7 % (running heads and page numbers), as pdftotext sees it."""
    xml = subprocess.run(["pdftotext", "-bbox-layout", str(pdf), "-"], capture_output=True, text=True).stdout
    segments = []
    for page_no, page in enumerate(re.findall(r"<page (.*?)</page>", xml, re.S)):
        width = float(re.search(r'width="([\d.]+)"', page).group(1))
        height = float(re.search(r'height="([\d.]+)"', page).group(1))
        columns = {0: [], 1: []}
        for line in re.findall(r"<line (.*?)</line>", page, re.S):
            x0 = float(re.search(r'xMin="([\d.]+)"', line).group(1))
            y0 = float(re.search(r'yMin="([\d.]+)"', line).group(1))
            if not 0.07 * height < y0 < 0.93 * height:
                continue
            text = " ".join(html.unescape(w) for w in re.findall(r">([^<]*)</word>", line))
            columns[1 if two_columns and x0 >= width / 2 else 0].append((y0, text))
        for column, lines in columns.items():
            if lines:
                segments.append((page_no, column, letters(" ".join(t for _, t in sorted(lines)))))
    return segments


def locate(sentence, segments):
    """None (in one segment), "column" or "page" (across a break), or "missing"."""
    target = letters(sentence)
    if any(target in s for _, _, s in segments):
        return None
    for (p1, _, a), (p2, _, b) in zip(segments, segments[1:]):
        for cut in range(1, len(target)):
            if a.endswith(target[:cut]) and b.startswith(target[cut:]):
                return "page" if p1 != p2 else "column"
    return "missing"


def pick_sentences(draft, segments):
    """About 13 sentences spread over the body, every split one found (a split sentence may
    have up to 45 words: few short ones cross a break), and two from captions or footnotes."""
    located = [(s, locate(s, segments)) for s in draft.candidate_sentences(most=45)]
    splits = [x for x in located if x[1] in ("page", "column")][:4]
    plain = [x for x in located if x[1] is None and len(x[0].split()) <= 20]
    notes = [(s, locate(s, segments)) for s in draft.note_sentences()][:2]
    room = 13 - len(splits) - len(notes)
    step = max(1, len(plain) // max(1, room))
    chosen = set(s for s, _ in splits + plain[::step][:room])
    body = [{"text": s, "split": where} for s, where in located if s in chosen]
    return body + [{"text": s, "split": where} for s, where in notes if where != "missing"]


def main():
    tex = pathlib.Path(sys.argv[1])
    pdf = tex.parent.parent / (tex.stem + ".pdf")
    d = Draft(tex)
    segments = pdf_segments(pdf, re.search(r"\\documentclass\[[^\]]*twocolumn", d.tex) is not None)
    expect = {
        "pdf": pdf.name,
        "title": d.title(),
        # The article class sets "Abstract" and "References" as lines of their own.
        "headings": ([{"text": "Abstract", "level": 1}] if "\\begin{abstract}" in d.body else []) + d.headings
        + ([{"text": "References", "level": 1}] if d.bib else []),
        "sentences": pick_sentences(d, segments),
        "furniture": {"strings": [], "page_numbers": True},
        "captions": d.captions(),
        "list_items": d.items(),
        "footnotes": d.footnotes(),
        "equations": d.equations(),
        "inline_math": d.inline_math(),
        "tables": d.tables(),
        "figures": len(d.environments("figure")),
        "references": d.references(),
        "citations": d.citations(),
    }
    printed = letters(" ".join(s for _, _, s in segments))
    texts = [expect["title"], *[h["text"] for h in expect["headings"]], *expect["captions"],
             *expect["list_items"], *expect["footnotes"]]
    for text in texts:
        if text and letters(text) not in printed:
            print(f"not in the PDF's text: {text}", file=sys.stderr)
    print(json.dumps(expect, indent=2, ensure_ascii=False))


if __name__ == "__main__":
    main()
