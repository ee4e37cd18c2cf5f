"""Scores one converted document (the JSON document model, as a dict) against its
expected-structure file (also a dict). Every measure is a number, or None when the expected
file says nothing about it (the key is absent) or the measure is undefined there.

`score(expect, document)` returns {measure name: value}; MEASURES lists the names in table
order with their column titles and legend.
"""
import re
from collections import Counter

from . import latex_tokens, source_truth
from .text import CITATION_LINK, latex, loose, squash, visible

# (key, column title, legend, kind) in table order. Kind: "share" (0..1, shown as a
# percentage), "flag" (1 or 0, shown as ✓/✗) or "count" (shown as an integer).
MEASURES = [
    ("title", "title", "title exact", "flag"),
    ("heading_f1", "hF1", "heading F1 (text match)", "share"),
    ("heading_level", "hLv", "heading level accuracy over matched headings", "share"),
    ("sentences", "sent", "sample sentences found whole in one text block", "share"),
    ("order", "ord", "consecutive found sentences in document order", "share"),
    ("split", "split", "sentences across a column/page break found whole", "share"),
    ("furniture", "furn", "furniture leaks (blocks with a running head/foot or page number)", "count"),
    ("equation_numbers", "eqN", "equation-number F1", "share"),
    ("equation_tokens", "eqT", "LaTeX tokens found in the matching equation", "share"),
    ("inline_math", "inl", "inline formulas found in a $…$ span", "share"),
    ("table_cells", "cell", "table cells equal at the same (row, column)", "share"),
    ("table_headers", "hdr", "tables with the right number of header rows", "share"),
    ("figures", "fig", "figure count exact", "flag"),
    ("captions", "cap", "captions found as the start of a caption/figure block", "share"),
    ("list_items", "list", "list items found as the start of a list-item block", "share"),
    ("footnotes", "fn", "footnotes found as the start of a footnote block", "share"),
    ("references", "ref=", "reference count exact", "flag"),
    ("reference_difference", "refΔ", "|reference blocks − expected references|", "count"),
    ("reference_fields", "refF", "reference fields (label, year, title, doi, arxiv) equal", "share"),
    ("citations", "cite", "cited entries linked to the right reference", "share"),
    ("front_authors", "au", "front matter: author F1 (surname and first initial)", "share"),
    ("front_affiliations", "aff", "front matter: affiliations found (80 % of their words)", "share"),
    ("front_emails", "mail", "front matter: e-mails found", "share"),
    ("front_keywords", "kw", "front matter: keyword F1", "share"),
    ("front_abstract", "abs", "front matter: the abstract opens with its first words", "flag"),
]

# Kinds whose text is running prose where a sentence, a citation or an inline formula lives.
TEXT_KINDS = {"paragraph", "list_item", "caption", "footnote", "figure"}
# A list marker or footnote mark may stand before the expected opening words.
MARK_ROOM = 6
# Page-number forms a running foot takes, given the printed number n.
PAGE_FORMS = ("{n}", "page {n}", "{n} of \\d+", "page {n} of \\d+", "[-–—] ?{n} ?[-–—]")
ROMAN = [(1000, "m"), (900, "cm"), (500, "d"), (400, "cd"), (100, "c"), (90, "xc"),
         (50, "l"), (40, "xl"), (10, "x"), (9, "ix"), (5, "v"), (4, "iv"), (1, "i")]


def kind(block):
    return block["kind"]["type"]


def share(found, total):
    return found / total if total else None


def f1(matched, expected, got):
    if expected == 0 and got == 0:
        return 1.0
    if matched == 0:
        return 0.0
    precision, recall = matched / got, matched / expected
    return 2 * precision * recall / (precision + recall)


def roman(n):
    out = ""
    for value, letters in ROMAN:
        while n >= value:
            out, n = out + letters, n - value
    return out


# ---------------------------------------------------------------- title and headings


def score_title(expect, document):
    want, got = expect.get("title"), document.get("title")
    if want is None:
        return 1.0 if not got else 0.0
    return 1.0 if got is not None and squash(got) == squash(want) else 0.0


def score_headings(expected, blocks):
    """(F1, level accuracy); headings are matched by loose text, each output heading once."""
    got = [b for b in blocks if kind(b) == "heading"]
    pool = {}
    for block in got:
        pool.setdefault(loose(block["text"]), []).append(block["kind"].get("level"))
    matched = right_level = 0
    for heading in expected:
        levels = pool.get(loose(heading["text"]))
        if levels:
            matched += 1
            right_level += levels.pop(0) == heading.get("level")
    return f1(matched, len(expected), len(got)), share(right_level, matched)


# ---------------------------------------------------------------- sentences


# Footnote marks and raised citations set as superscript digits after a word ("counted¹.",
# "lineages¹,²"): sample sentences are written without marks. After a word of three letters or
# more only, so that units and exponents ("km²", "m³") stay.
SUPERSCRIPT_DIGITS = "\u00b9\u00b2\u00b3\u2070\u2074-\u2079"
MARKS = re.compile(rf"(?<=[^\W\d_]{{3}})[{SUPERSCRIPT_DIGITS}]+(?:,[{SUPERSCRIPT_DIGITS}]+)*")


def text_blocks(blocks):
    """(block index, visible text without footnote marks) of the blocks that carry prose."""
    return [(i, visible(MARKS.sub("", CITATION_LINK.sub(r"\1", b["text"]))))
            for i, b in enumerate(blocks) if kind(b) in TEXT_KINDS]


def find_sentence(sentence, texts):
    """(block index, offset) of the first block containing the sentence whole, or None."""
    wanted = visible(sentence)
    for index, text in texts:
        at = text.find(wanted)
        if at >= 0:
            return index, at
    return None


def score_sentences(expected, blocks):
    texts = text_blocks(blocks)
    places = [find_sentence(s["text"], texts) for s in expected]
    found = [p for p in places if p is not None]
    pairs = list(zip(found, found[1:]))
    in_order = sum(a < b for a, b in pairs)
    splits = [p for s, p in zip(expected, places) if s.get("split")]
    return {
        "sentences": share(len(found), len(expected)),
        "order": share(in_order, len(pairs)),
        "split": share(sum(p is not None for p in splits), len(splits)),
    }


# ---------------------------------------------------------------- furniture


def is_page_number(text, page_index):
    """Whether the whole text is the printed number of the page (page index + 1)."""
    number = page_index + 1
    text = squash(text).casefold()
    for n in (str(number), roman(number)):
        for form in PAGE_FORMS:
            if re.fullmatch(form.format(n=re.escape(n)), text):
                return True
    return False


def score_furniture(furniture, blocks):
    """Blocks that leak page furniture. Strings match case-sensitively, and the title block is
    exempt: running heads often repeat the title, in another case or whole. So is the first
    page, which classes print without a running head and whose front matter repeats what the
    heads of later pages say (the author line, the venue in a copyright notice); page numbers
    are still looked for there."""
    strings = [squash(s) for s in furniture.get("strings", []) if squash(s)]
    numbers = furniture.get("page_numbers", False)
    leaks = 0
    for block in blocks:
        text = squash(block["text"])
        if kind(block) != "title" and block["page"] > 0 and any(s in text for s in strings):
            leaks += 1
        elif numbers and kind(block) not in ("table", "equation") and is_page_number(text, block["page"]):
            leaks += 1
    return leaks


# ---------------------------------------------------------------- openings of blocks


def score_openings(expected, blocks, kinds, room):
    """Share of expected openings that start a block of one of the kinds (after up to `room`
    characters of marker)."""
    starts = [visible(b["text"]) for b in blocks if kind(b) in kinds]
    found = 0
    for opening in expected:
        wanted = visible(opening)
        found += any(0 <= text.find(wanted) <= room for text in starts)
    return share(found, len(expected))


# ---------------------------------------------------------------- mathematics


def token_share(tokens, source):
    source = latex(source)
    return sum(latex(t) in source for t in tokens)


TAG = re.compile(r"\\tag\*?\s*\{([^}]*)\}")


def numbered_rows(math):
    """(number, LaTeX) of each number an equation block shows: each row's \\tag in a display
    whose rows carry their own numbers, else the block's number with its whole LaTeX."""
    latex = math.get("latex", "")
    if TAG.search(latex):
        return [(match.group(1), row) for row in latex_tokens.rows(latex) for match in TAG.finditer(row)]
    return [(math["number"], latex)] if math.get("number") is not None else []


def score_equations(expected, blocks):
    equations = [b for b in blocks if kind(b) == "equation"]
    math = [b.get("math") or {} for b in equations]
    rows = [row for m in math for row in numbered_rows(m)]
    want_numbers = Counter(e["number"] for e in expected if e.get("number") is not None)
    got_numbers = Counter(number for number, _ in rows)
    matched = sum((want_numbers & got_numbers).values())
    numbers = f1(matched, sum(want_numbers.values()), sum(got_numbers.values()))
    by_number = {}
    for number, latex in rows:
        by_number.setdefault(number, latex)
    found = total = 0
    for equation in expected:
        tokens = equation.get("tokens", [])
        total += len(tokens)
        if equation.get("number") is not None:
            found += token_share(tokens, by_number.get(equation["number"], ""))
        else:
            found += max((token_share(tokens, m.get("latex", "")) for m in math), default=0)
    return numbers, share(found, total)


# A "$" that no backslash escapes opens or closes a formula ("\\$" is a dollar sign of the text).
INLINE_SPAN = re.compile(r"(?<!\\)\$((?:[^$\\]|\\.)+)\$")


def score_inline_math(expected, blocks):
    spans = [latex(m) for b in blocks if kind(b) not in ("equation", "table")
             for m in INLINE_SPAN.findall(b["text"])]
    found = sum(any(all(latex(t) in span for t in tokens) for span in spans) for tokens in expected)
    return share(found, len(expected))


# ---------------------------------------------------------------- tables


def cell_overlap(want_rows, got_rows):
    want = Counter(squash(c) for row in want_rows for c in row)
    got = Counter(squash(c) for row in got_rows for c in row)
    return sum((want & got).values())


def align_rows(want_rows, got_rows):
    """For each expected row the output row it is compared with: the first unused row with the
    same first cell, else the row at the same index."""
    used, aligned = set(), []
    for index, row in enumerate(want_rows):
        first = squash(row[0]) if row else None
        pick = next((j for j, got in enumerate(got_rows)
                     if j not in used and got and first and squash(got[0]) == first), None)
        if pick is None and index < len(got_rows) and index not in used:
            pick = index
        if pick is not None:
            used.add(pick)
        aligned.append(got_rows[pick] if pick is not None else [])
    return aligned


def score_tables(expected, blocks):
    tables = [(b.get("table") or {}) for b in blocks if kind(b) == "table"]
    unused = list(range(len(tables)))
    equal = cells = matched = right_headers = 0
    for want in expected:
        rows = want.get("rows", [])
        cells += sum(len(r) for r in rows)
        # Best cell overlap; ties go to the earliest table, which keeps document order.
        best = max(unused, key=lambda j: cell_overlap(rows, tables[j].get("rows", [])), default=None)
        if best is None or cell_overlap(rows, tables[best].get("rows", [])) == 0:
            continue
        unused.remove(best)
        matched += 1
        got = tables[best]
        right_headers += got.get("header_rows") == want.get("header_rows")
        for row, other in zip(rows, align_rows(rows, got.get("rows", []))):
            equal += sum(c < len(other) and squash(other[c]) == squash(cell) for c, cell in enumerate(row))
    # With tables expected and none found the header measure is 0, not undefined.
    headers = share(right_headers, matched) if matched else (0.0 if expected else None)
    return share(equal, cells), headers


# ---------------------------------------------------------------- bibliography


def same_title(want, got):
    if want is None:
        return got is None
    return got is not None and loose(want) == loose(got)


def score_references(expected, blocks):
    got = [b.get("reference") or {} for b in blocks if kind(b) == "reference"]
    exact = 1.0 if len(got) == len(expected) else 0.0
    right = 0
    for want, have in zip(expected, got):
        right += want.get("label") == have.get("label")
        right += want.get("year") == have.get("year")
        right += same_title(want.get("title"), have.get("title"))
        right += (want.get("doi") or "").casefold() == (have.get("doi") or "").casefold()
        right += want.get("arxiv") == have.get("arxiv")
    return exact, abs(len(got) - len(expected)), share(right, 5 * len(expected))


LINK = re.compile(r"\]\(#ref-([^)\s]*)\)")


def link_targets(blocks):
    """The reference blocks that the citation links of the text blocks point at, one per link."""
    references = [b for b in blocks if kind(b) == "reference"]
    labelled = any((b.get("reference") or {}).get("label") for b in references)
    anchors = {}
    for index, block in enumerate(references, 1):
        key = (block.get("reference") or {}).get("label") if labelled else str(index)
        if key:
            anchors.setdefault(key, block)
    return [anchors[target] for b in blocks if kind(b) != "reference"
            for target in LINK.findall(b["text"]) if target in anchors]


def cites(block, entry, numeric):
    """Whether the reference block is the expected cited entry: the same label, or for an
    author–year entry "Surname Year" a text with that surname and year."""
    if numeric:
        return (block.get("reference") or {}).get("label") == entry
    surname, _, year = entry.rpartition(" ")
    text = squash(block["text"]).casefold()
    return squash(surname).casefold() in text and year in text


def score_citations(expect, blocks):
    expected = [entry for group in expect["citations"] for entry in group]
    # Numeric labels unless the entries are written "Surname Year".
    if "references" in expect:
        numeric = any(r.get("label") for r in expect["references"])
    else:
        numeric = not any(" " in e for e in expected)
    targets = link_targets(blocks)
    found = 0
    for entry in expected:
        hit = next((i for i, t in enumerate(targets) if cites(t, entry, numeric)), None)
        if hit is not None:
            found += 1
            targets.pop(hit)
    return share(found, len(expected))


# ---------------------------------------------------------------- everything


def score(expect, document):
    """All measures of one document; None where the expected file has no such key."""
    blocks = document.get("blocks", [])
    result = {key: None for key, *_ in MEASURES}
    result["title"] = score_title(expect, document)
    if "headings" in expect:
        result["heading_f1"], result["heading_level"] = score_headings(expect["headings"], blocks)
    if "sentences" in expect:
        result.update(score_sentences(expect["sentences"], blocks))
    if "furniture" in expect:
        result["furniture"] = score_furniture(expect["furniture"], blocks)
    if "equations" in expect:
        result["equation_numbers"], result["equation_tokens"] = score_equations(expect["equations"], blocks)
    if "inline_math" in expect:
        result["inline_math"] = score_inline_math(expect["inline_math"], blocks)
    if "tables" in expect:
        result["table_cells"], result["table_headers"] = score_tables(expect["tables"], blocks)
    if "figures" in expect:
        result["figures"] = 1.0 if sum(kind(b) == "figure" for b in blocks) == expect["figures"] else 0.0
    if "captions" in expect:
        result["captions"] = score_openings(expect["captions"], blocks, {"caption", "figure"}, 0)
    if "list_items" in expect:
        result["list_items"] = score_openings(expect["list_items"], blocks, {"list_item"}, MARK_ROOM)
    if "footnotes" in expect:
        result["footnotes"] = score_openings(expect["footnotes"], blocks, {"footnote"}, MARK_ROOM)
    if "references" in expect:
        (result["references"], result["reference_difference"],
         result["reference_fields"]) = score_references(expect["references"], blocks)
    if "citations" in expect:
        result["citations"] = score_citations(expect, blocks)
    if "front" in expect:
        result.update(score_front(expect["front"], document))
    return result


def score_front(expect, document):
    """The front matter against the expected authors, affiliations, e-mails, keywords and the
    abstract's opening words."""
    truth = {key: expect[key] for key in ("authors", "affiliations", "emails", "keywords") if key in expect}
    got = source_truth.score_front(truth, document, absent_is_empty=True)
    result = {f"front_{key}": got[key] for key in ("authors", "affiliations", "emails", "keywords") if key in got}
    if "abstract_opening" in expect:
        abstract = (document.get("front") or {}).get("abstract") or ""
        result["front_abstract"] = 1.0 if loose(abstract).startswith(loose(expect["abstract_opening"])) else 0.0
    return result


def averages(rows):
    """Mean of each measure over the documents that have it (None when none has)."""
    out = {}
    for key, *_ in MEASURES:
        values = [r[key] for r in rows if r.get(key) is not None]
        out[key] = sum(values) / len(values) if values else None
    return out
