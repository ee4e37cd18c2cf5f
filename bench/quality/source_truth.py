"""Scores a conversion (the JSON document model, as a dict) against the truth read from a real
paper's own LaTeX source (../shared/realtex/NAME.json; that folder's README defines each field).

`score(truth, document)` returns {measure: value}, None where the truth lacks the field;
`equation_details` is a list of (similarity, confidence) per truth equation for the pooled
figures. MEASURES lists the measures in table order.
"""
import re
import unicodedata
from difflib import SequenceMatcher

from . import latex_tokens
from .text import CITATION_LINK, squash

# (key, column, legend, kind, failing below): kind "flag" (✓/✗), "share" (0..1 as %).
MEASURES = [
    ("title", "title", "title: word-set similarity ≥ 0.9", "flag", 1.0),
    ("abstract", "abs", "abstract's first words found in a paragraph (or the front matter)", "flag", 1.0),
    ("heading_precision", "hP", "heading precision (optional names and run-in heads are not extra)", "share", 0.9),
    ("heading_recall", "hR", "heading recall (headings that are not optional)", "share", 0.9),
    ("heading_f1", "hF1", "heading F1", "share", 0.9),
    ("heading_level", "hLv", "heading level rank right, over matched headings", "share", 0.9),
    ("runin", "runin", "run-in heads of the truth found as headings", "share", None),
    ("equation_count", "eqN", "numbered display equations: count ratio (min/max)", "share", 0.9),
    ("equation_similarity", "eqS", "truth equations: mean best LaTeX token similarity", "share", 0.8),
    ("table_count", "tabN", "tables: count ratio", "share", 0.9),
    ("table_cells", "cell", "tables: first-row cells found in the matching table's first row", "share", 0.8),
    ("figure_count", "figN", "figures: count ratio (1 within the truth's range)", "share", 0.9),
    ("captions", "cap", "figure caption keys found in a caption or figure block", "share", 0.8),
    ("reference_count", "refN", "references: count ratio", "share", 0.9),
    ("first_authors", "refA", "references: first-author surnames found at the start of an entry", "share", 0.8),
]
# The second table: per-entry reference fields and the front matter.
FIELD_MEASURES = [
    ("entry_author", "eAu", "entries whose parsed first author is the truth's surname", "share", 0.9),
    ("entry_year", "eYr", "entries with the truth's year", "share", 0.9),
    ("entry_title", "eTi", "entries with a title ≥ 0.9 similar", "share", 0.9),
    ("authors", "auF1", "front matter: author F1 (surname and first initial)", "share", 0.9),
    ("affiliations", "aff", "front matter: affiliations found (≥ 80 % of their words)", "share", 0.9),
    ("abstract_similarity", "absS", "front matter: abstract similarity", "share", 0.9),
    ("keywords", "kwF1", "front matter: keyword F1", "share", 0.9),
    ("emails", "mail", "front matter: e-mails found", "share", 0.9),
    ("doi", "doi", "front matter: DOI exact", "flag", 1.0),
]
ALL_MEASURES = MEASURES + FIELD_MEASURES

HEADING_SIMILARITY = 0.9
TITLE_SIMILARITY = 0.9
ENTRY_TITLE_SIMILARITY = 0.9
# An entry's first author is looked for in this much of its opening.
ENTRY_OPENING = 120

WORD = re.compile(r"\w+")
SPACE = re.compile(r"\s+")
# A heading's own number: "3", "3.1.", "III.", "A.", "A", "1)", "Chapter 3", "Appendix A".
SECTION_NUMBER = re.compile(r"^(?:(?:chapter|appendix|section)\s+)?(?:\d+|[ivxlcdm]+|[a-z])"
                            r"(?:\s?\.\s?\d+)*\s?[.):]?\s+")


def kind(block):
    return block["kind"]["type"]


def plain(text):
    """Case, accents' composition, punctuation and spacing normalised; citation links bare; the
    truth's "…" (a citation or reference it cannot print) kept."""
    text = unicodedata.normalize("NFKC", CITATION_LINK.sub(r"\1", text or "")).casefold().replace("...", "…")
    return SPACE.sub(" ", "".join(c if c.isalnum() or c == "…" else " " for c in text)).strip()


# Inline maths of an output heading ("$\\mathbb{F}_2[x]$"), which the truth writes as plain
# characters where it can ("F2[x]"): commands dropped, braces, scripts and blanks removed.
INLINE_MATH = re.compile(r"\$([^$]*)\$")
LATEX_COMMAND = re.compile(r"\\[A-Za-z]+")


def plain_math(match):
    return re.sub(r"[{}^_\s]", "", LATEX_COMMAND.sub("", match.group(1)))


def heading_key(text):
    text = INLINE_MATH.sub(plain_math, CITATION_LINK.sub(r"\1", text or ""))
    text = unicodedata.normalize("NFKC", text).casefold().strip()
    return plain(SECTION_NUMBER.sub("", text, count=1))


def ratio(a, b):
    return SequenceMatcher(None, a, b, autojunk=False).ratio()


def count_ratio(want, got):
    if want == 0 and got == 0:
        return 1.0
    return min(want, got) / max(want, got)


def f1(precision, recall):
    if precision is None or recall is None:
        return None
    return 0.0 if precision + recall == 0 else 2 * precision * recall / (precision + recall)


def share(found, total):
    return found / total if total else None


def front_of(document):
    front = document.get("front") or document.get("metadata") or {}
    return front if isinstance(front, dict) else {}


# ---------------------------------------------------------------- title and abstract


def word_set_similarity(a, b):
    a, b = set(WORD.findall(plain(a))), set(WORD.findall(plain(b)))
    if not a and not b:
        return 1.0
    return 2 * len(a & b) / (len(a) + len(b))


def score_title(truth, document):
    got = document.get("title") or front_of(document).get("title")
    return 1.0 if got and word_set_similarity(truth["title"], got) >= TITLE_SIMILARITY else 0.0


def score_abstract(truth, document):
    words = plain(truth["abstract_first_words"])
    texts = [b["text"] for b in document.get("blocks", []) if kind(b) in ("paragraph", "list_item", "footnote")]
    abstract = front_of(document).get("abstract")
    if isinstance(abstract, str):
        texts.append(abstract)
    return 1.0 if any(words in plain(t) for t in texts) else 0.0


# ---------------------------------------------------------------- headings


def heading_matches(want, got):
    """Whether an output heading's key is the truth heading's: similar enough, or, where the
    truth stands "…" for a citation or a reference, the rest of it in order."""
    if "…" in want:
        parts = [re.escape(p.strip()) for p in want.split("…")]
        return re.fullmatch(r"\s*(?:.*?)\s*".join(parts), got) is not None
    if not want or not got:
        return want == got
    return got == want or (SequenceMatcher(None, want, got, autojunk=False).quick_ratio() >= HEADING_SIMILARITY
                           and ratio(want, got) >= HEADING_SIMILARITY)


def rank_levels(levels):
    order = {level: rank for rank, level in enumerate(sorted(set(levels)))}
    return [order[level] for level in levels]


def score_headings(truth, blocks):
    out = [(heading_key(b["text"]), b["kind"].get("level") or 1) for b in blocks if kind(b) == "heading"]
    used = [False] * len(out)
    pairs = []  # (truth level, output level) of matched headings that are not optional
    required = matched_required = 0
    # In document order, each truth heading takes the first unused output heading that matches.
    for heading in truth["headings"]:
        key = heading_key(heading["text"])
        optional = heading.get("optional", False)
        required += not optional
        hit = next((i for i, (text, _) in enumerate(out) if not used[i] and heading_matches(key, text)), None)
        if hit is None:
            continue
        used[hit] = True
        if not optional:
            matched_required += 1
            pairs.append((heading["level"], out[hit][1]))
    runin = [heading_key(t) for t in truth.get("headings_runin", [])]
    optional_names = [heading_key(t) for t in truth.get("headings_optional", [])]
    # A run-in head of the truth given as a heading is found, and no extra heading.
    runin_found = 0
    runin_used = set()
    for name in runin:
        hits = [i for i, (text, _) in enumerate(out) if heading_matches(name, text)]
        runin_found += bool(hits)
        runin_used.update(i for i in hits if not used[i])
    true_positive = sum(used)
    extra = sum(not u and i not in runin_used and not any(heading_matches(n, text) for n in optional_names)
                for i, (u, (text, _)) in enumerate(zip(used, out)))
    precision = share(true_positive, true_positive + extra)
    recall = share(matched_required, required)
    level = None
    if pairs:
        want, got = rank_levels([p[0] for p in pairs]), rank_levels([p[1] for p in pairs])
        level = sum(a == b for a, b in zip(want, got)) / len(pairs)
    return {"heading_precision": precision, "heading_recall": recall, "heading_f1": f1(precision, recall),
            "heading_level": level, "runin": share(runin_found, len(runin))}


# ---------------------------------------------------------------- equations


TAG = re.compile(r"\\tag\*?\s*\{")


def output_equations(blocks):
    return [b.get("math") or {} for b in blocks if kind(b) == "equation"]


def numbered_count(equations):
    """An equation block counts once per number it shows: its `number`, or each \\tag of a
    multi-row display."""
    total = 0
    for math in equations:
        tags = len(TAG.findall(math.get("latex", "")))
        total += tags if tags else (1 if math.get("number") is not None else 0)
    return total


def score_equations(truth, blocks):
    """(count ratio, mean similarity, [(similarity, confidence of the best match)])."""
    equations = output_equations(blocks)
    count = None
    if "n_display_equations" in truth:
        count = count_ratio(truth["n_display_equations"], numbered_count(equations))
    candidates = []  # (token list, confidence) of each output display and each of its rows
    for math in equations:
        latex = math.get("latex", "")
        confidence = math.get("confidence")
        pieces = [latex] + (latex_tokens.rows(latex) if "\\\\" in latex else [])
        candidates += [(latex_tokens.tokens(p), confidence) for p in pieces]
    details = []
    for equation in truth.get("equations", []):
        want = latex_tokens.tokens(equation["latex"])
        best, confidence = 0.0, None
        for got, conf in candidates:
            if not want and not got:
                value = 1.0
            else:
                matcher = SequenceMatcher(None, want, got, autojunk=False)
                if matcher.real_quick_ratio() <= best or matcher.quick_ratio() <= best:
                    continue
                value = matcher.ratio()
            if value > best:
                best, confidence = value, conf
        details.append((best, confidence))
    mean = sum(d[0] for d in details) / len(details) if details else None
    return count, mean, details


# ---------------------------------------------------------------- tables and figures


def first_row(rows):
    return next((row for row in rows if any(squash(c) for c in row)), [])


def cells_found(want, got):
    pool = [plain(c) for c in got]
    found = 0
    for cell in want:
        key = plain(cell)
        if key in pool:
            pool.remove(key)
            found += 1
    return found


def score_tables(truth, blocks):
    tables = [(b.get("table") or {}).get("rows", []) for b in blocks if kind(b) == "table"]
    count = count_ratio(truth["n_tables"], len(tables))
    firsts = [first_row(rows) for rows in tables]
    unused = set(range(len(tables)))
    found = total = 0
    for row in truth.get("tables", []):
        want = [c for c in row or [] if squash(c) and "…" not in c]
        if not want:
            continue
        total += len(want)
        best = max(sorted(unused), key=lambda j: cells_found(want, firsts[j]), default=None)
        if best is not None and cells_found(want, firsts[best]) > 0:
            unused.discard(best)
            found += cells_found(want, firsts[best])
    return count, share(found, total)


def score_figures(truth, blocks):
    got = sum(kind(b) == "figure" for b in blocks)
    low, high = truth["n_figures"], truth.get("n_figures_max", truth["n_figures"])
    count = 1.0 if low <= got <= high else count_ratio(low if got < low else high, got)
    texts = [plain(b["text"]) for b in blocks if kind(b) in ("caption", "figure") and b["text"]]
    keys = [plain(k) for k in truth.get("figure_caption_keys", []) if k]
    captions = share(sum(any(k in t for t in texts) for k in keys), len(keys))
    return count, captions


# ---------------------------------------------------------------- references


def entry_opening(block):
    text = plain((block.get("reference") or {}).get("raw") or block["text"])
    return text[:ENTRY_OPENING]


def first_author_of(block):
    authors = (block.get("reference") or {}).get("authors") or []
    if not authors:
        return ""
    first = authors[0]
    if isinstance(first, dict):
        first = first.get("surname") or first.get("family") or first.get("name") or ""
    return plain(first)


def bare_surname(name):
    return plain(name).strip("… ")


def year_of(value):
    digits = re.match(r"\d{4}", str(value or ""))
    return int(digits.group()) if digits else None


def score_references(truth, blocks):
    entries = [b for b in blocks if kind(b) == "reference"]
    result = {}
    if "n_references" in truth:
        result["reference_count"] = count_ratio(truth["n_references"], len(entries))
    openings = [entry_opening(b) for b in entries]
    surnames = truth.get("references_first_authors")
    if not surnames and truth.get("references_ordered"):
        surnames = [r["first_author"] for r in truth.get("references", [])[:5] if r.get("first_author")]
    # A surname the truth could not print whole ("…Abazajian", from a macro before the name) is
    # looked for without its "…"; one that is all "…" cannot be looked for.
    surnames = [s for s in (bare_surname(s) for s in surnames or []) if s]
    if surnames:
        found = sum(any(s in o for o in openings) for s in surnames)
        result["first_authors"] = found / len(surnames)

    wanted = [r for r in truth.get("references", []) if bare_surname(r.get("first_author"))]
    if wanted:
        used = set()
        author = year = title = titled = 0
        for want in wanted:
            surname = bare_surname(want["first_author"])
            candidates = [i for i, o in enumerate(openings) if i not in used and surname in o]
            if not candidates:
                titled += bool(want.get("title"))
                continue
            want_year = year_of(want.get("year"))

            def fit(i):
                reference = entries[i].get("reference") or {}
                same_year = want_year is not None and str(want_year) in entries[i]["text"]
                # Of entries that name the author, the one the author opens before one that lists
                # them second ("Buenzli, E., Apai, D., Morley, C. V." for Morley's own paper).
                first = openings[i].startswith(surname)
                same_title = ratio(plain(want.get("title")), plain(reference.get("title"))) if want.get("title") else 0
                return (same_year, first, same_title)

            pick = max(candidates, key=fit)
            used.add(pick)
            reference = entries[pick].get("reference") or {}
            got_author = first_author_of(entries[pick])
            author += bool(got_author) and (surname in got_author or got_author in surname)
            year += want_year is not None and year_of(reference.get("year")) == want_year
            if want.get("title"):
                titled += 1
                title += ratio(plain(want["title"]), plain(reference.get("title"))) >= ENTRY_TITLE_SIMILARITY
        with_year = sum(year_of(r.get("year")) is not None for r in wanted)
        result["entry_author"] = author / len(wanted)
        result["entry_year"] = share(year, with_year)
        result["entry_title"] = share(title, titled)
    return result


# ---------------------------------------------------------------- front matter


def name_key(name):
    """(surname, first initial) of a printed name."""
    words = WORD.findall(plain(name))
    if not words:
        return None
    return words[-1], words[0][0]


def author_names(front):
    out = []
    for author in front.get("authors") or []:
        name = author.get("name") if isinstance(author, dict) else author
        if isinstance(name, str):
            out.append(name)
    return out


def score_front(truth, document, absent_is_empty=False):
    """The front-matter measures; none when the output has no front matter at all, unless
    `absent_is_empty` scores it as empty."""
    front = front_of(document)
    result = {}
    if not front and not absent_is_empty:
        return result
    if truth.get("authors"):
        want = [k for k in map(name_key, truth["authors"]) if k]
        got = [k for k in map(name_key, author_names(front)) if k]
        pool = list(got)
        matched = 0
        for key in want:
            if key in pool:
                pool.remove(key)
                matched += 1
        precision = share(matched, len(got)) if got else 0.0
        result["authors"] = f1(precision, share(matched, len(want)))
    if truth.get("affiliations"):
        got = [set(WORD.findall(plain(a.get("text") if isinstance(a, dict) else a)))
               for a in front.get("affiliations") or []]
        found = 0
        for affiliation in truth["affiliations"]:
            words = set(WORD.findall(plain(affiliation)))
            found += bool(words) and any(len(words & g) >= 0.8 * len(words) for g in got)
        result["affiliations"] = found / len(truth["affiliations"])
    if truth.get("abstract"):
        got = front.get("abstract")
        result["abstract_similarity"] = ratio(WORD.findall(plain(truth["abstract"])),
                                              WORD.findall(plain(got))) if isinstance(got, str) else 0.0
    if truth.get("keywords"):
        want = [plain(k) for k in truth["keywords"]]
        got = [plain(k) for k in front.get("keywords") or [] if isinstance(k, str)]
        matched = len(set(want) & set(got))
        result["keywords"] = f1(share(matched, len(set(got))) if got else 0.0, share(matched, len(set(want))))
    if truth.get("emails"):
        got = {e.casefold() for a in front.get("authors") or [] if isinstance(a, dict)
               for e in ([a.get("email")] if isinstance(a.get("email"), str) else a.get("emails") or [])}
        got |= {e.casefold() for e in front.get("emails") or [] if isinstance(e, str)}
        result["emails"] = sum(e.casefold() in got for e in truth["emails"]) / len(truth["emails"])
    if truth.get("doi"):
        result["doi"] = 1.0 if (front.get("doi") or "").casefold() == truth["doi"].casefold() else 0.0
    return result


# ---------------------------------------------------------------- everything


def score(truth, document):
    """({measure: value or None}, [(similarity, confidence) per truth equation])."""
    blocks = document.get("blocks", [])
    result = {key: None for key, *_ in ALL_MEASURES}
    result["title"] = score_title(truth, document)
    if truth.get("abstract_first_words"):
        result["abstract"] = score_abstract(truth, document)
    result.update(score_headings(truth, blocks))
    count, mean, details = score_equations(truth, blocks)
    result["equation_count"], result["equation_similarity"] = count, mean
    if "n_tables" in truth:
        result["table_count"], result["table_cells"] = score_tables(truth, blocks)
    result["figure_count"], result["captions"] = score_figures(truth, blocks)
    result.update(score_references(truth, blocks))
    result.update(score_front(truth, document))
    return result, details


def averages(rows, measures=ALL_MEASURES):
    out = {}
    for key, *_ in measures:
        values = [r[key] for r in rows if r.get(key) is not None]
        out[key] = sum(values) / len(values) if values else None
    return out


def equation_summary(details):
    """Pooled over every truth equation of the collection: mean, median, share ≥ 0.95, and of
    those below 0.8 the share the converter doubted (confidence < 0.6)."""
    values = sorted(d[0] for d in details)
    if not values:
        return {"equations": 0}
    middle = len(values) // 2
    median = values[middle] if len(values) % 2 else (values[middle - 1] + values[middle]) / 2
    poor = [d for d in details if d[0] < 0.8]
    doubted = sum(d[1] is not None and d[1] < 0.6 for d in poor)
    return {"equations": len(values), "mean": sum(values) / len(values), "median": median,
            "at_least_0_95": sum(v >= 0.95 for v in values) / len(values),
            "below_0_8": len(poor), "below_0_8_doubted": share(doubted, len(poor))}


def failures(result):
    """The measures of one paper below their failing mark, as column names."""
    out = []
    for key, column, _, _, mark in ALL_MEASURES:
        value = result.get(key)
        if mark is not None and value is not None and value < mark:
            out.append(f"{column} {100 * value:.0f}")
    return out
