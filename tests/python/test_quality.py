"""The quality scorer of bench/quality on JSON documents built here: a perfect conversion of a
small document scores best on every measure, a broken one gets the figures worked out by hand."""
import sys

import pytest

from conftest import SOURCE_DIR

sys.path.insert(0, str(SOURCE_DIR / "bench"))

from quality import fair, layout, losses, papers, score, wordboxes  # noqa: E402

SENTENCES = [
    "Dissolved oxygen is one of the most informative variables in freshwater ecology.",
    "A sentence that runs from the foot of one column into the next one.",
    "The moorings carried loggers at half-metre intervals below the surface.",
    "A sentence that runs across a page break and ends on the next page.",
]

EXPECT = {
    "pdf": "tiny.pdf",
    "title": "Oxygen in Small Lakes",
    "headings": [{"text": "1 Introduction", "level": 1}, {"text": "1.1 Sites", "level": 2},
                 {"text": "References", "level": 1}],
    "sentences": [{"text": SENTENCES[0], "split": None}, {"text": SENTENCES[1], "split": "column"},
                  {"text": SENTENCES[2], "split": None}, {"text": SENTENCES[3], "split": "page"}],
    "furniture": {"strings": ["Oxygen in small lakes"], "page_numbers": True},
    "captions": ["Table 1: Depth of the lakes"],
    "list_items": ["sample at the deepest point"],
    "footnotes": ["Sensors were recalibrated every month"],
    "equations": [{"number": "1", "tokens": ["\\frac", "\\partial", "u", "t"]},
                  {"number": None, "tokens": ["\\sum", "i=1"]}],
    "inline_math": [["h_0"], ["\\lambda", "2"]],
    "tables": [{"rows": [["Lake", "Depth (m)"], ["Aspvik", "3.1"], ["Brattsjön", "4.4"]], "header_rows": 1}],
    "figures": 1,
    "references": [
        {"label": "1", "year": 2019, "title": "Oxygen dynamics in small lakes", "doi": "10.1000/xyz123", "arxiv": None},
        {"label": "2", "year": 2020, "title": "Wind and mixing", "doi": None, "arxiv": "2001.01234"},
    ],
    "citations": [["1"], ["1", "2"]],
}


def block(kind, text="", page=0, **extra):
    kind = {"type": kind, **({"level": extra.pop("level")} if "level" in extra else {}),
            **({"ordered": extra.pop("ordered")} if "ordered" in extra else {})}
    return {"kind": kind, "text": text, "page": page, "bbox": {"x0": 0.0, "y0": 0.0, "x1": 1.0, "y1": 1.0},
            "size": 10.0, **extra}


def reference(label, text, **fields):
    return block("reference", f"[{label}] {text}", page=1, reference={"label": label, "raw": text, **fields})


def perfect():
    return {
        "title": "Oxygen in Small Lakes",
        "blocks": [
            block("title", "Oxygen in Small Lakes"),
            block("heading", "1 Introduction", level=1),
            block("paragraph", f"{SENTENCES[0]} It varies [[1](#ref-1)]. {SENTENCES[1]}"),
            block("list_item", "• sample at the deepest point every week", ordered=False),
            block("footnote", "1 Sensors were recalibrated every month in summer."),
            block("heading", "1.1 Sites", level=2),
            block("paragraph", f"{SENTENCES[2]} The depth $h_{{0}}$ and rate $\\lambda^{{2}}$ agree "
                               "[[1](#ref-1), [2](#ref-2)]."),
            block("caption", "Table 1: Depth of the lakes in metres."),
            block("table", table={"rows": [["Lake", "Depth (m)"], ["Aspvik", "3.1"], ["Brattsjön", "4.4"]],
                                  "header_rows": 1}),
            block("equation", math={"latex": "\\frac{\\partial u}{\\partial t} = D u", "number": "1",
                                    "confidence": 0.9}),
            block("equation", math={"latex": "\\sum_{i=1}^{n} x_i", "confidence": 0.8}),
            block("figure", "Figure 1: Oxygen over the summer.", page=1),
            block("paragraph", SENTENCES[3], page=1),
            block("heading", "References", page=1, level=1),
            reference("1", "A. Berg. Oxygen dynamics in small lakes. doi:10.1000/xyz123. 2019.",
                      title="Oxygen dynamics in small lakes", year=2019, doi="10.1000/xyz123"),
            reference("2", "B. Holm. Wind and mixing. arXiv:2001.01234. 2020.",
                      title="Wind and mixing", year=2020, arxiv="2001.01234"),
        ],
    }


def broken():
    """Title wrong, a heading missing, a sentence split across two blocks, two sentences out of
    order, a running head and a page number leaked, a list item read as a paragraph, a citation
    group left unlinked, an equation number lost, a table cell and its header wrong, an inline
    formula as plain text, the figure lost and the two references merged into one."""
    return {
        "title": "Oxygen in Small Lakes and Ponds",
        "blocks": [
            block("title", "Oxygen in Small Lakes and Ponds"),
            block("heading", "1 Introduction", level=1),
            block("paragraph", f"{SENTENCES[0]} It varies [[1](#ref-1)]. A sentence that runs from the foot of one column"),
            block("paragraph", "into the next one. We sample at the deepest point every week."),
            block("footnote", "1 Sensors were recalibrated every month in summer."),
            block("paragraph", SENTENCES[3]),
            block("paragraph", "Oxygen in small lakes", page=1),
            block("paragraph", "2", page=1),
            block("paragraph", f"{SENTENCES[2]} The depth $h_{{0}}$ and rate lambda squared agree [1, 2]."),
            block("caption", "Table 1: Depth of the lakes in metres."),
            block("table", table={"rows": [["Lake", "Depth (m)"], ["Aspvik", "3.1"], ["Brattsjön", "44"]],
                                  "header_rows": 0}),
            block("equation", math={"latex": "\\frac{\\partial u}{\\partial t} = D u", "confidence": 0.9}),
            block("equation", math={"latex": "\\sum_{i=1}^{n} x_i", "confidence": 0.8}),
            block("heading", "References", page=1, level=1),
            reference("1", "A. Berg. Oxygen dynamics in small lakes. doi:10.1000/xyz123. 2019. "
                           "[2] B. Holm. Wind and mixing. arXiv:2001.01234. 2020.",
                      title="Oxygen dynamics in small lakes", year=2020, doi="10.1000/xyz123", arxiv="2001.01234"),
        ],
    }


PERFECT = {
    "title": 1.0, "heading_f1": 1.0, "heading_level": 1.0, "sentences": 1.0, "order": 1.0, "split": 1.0,
    "furniture": 0, "equation_numbers": 1.0, "equation_tokens": 1.0, "inline_math": 1.0, "table_cells": 1.0,
    "table_headers": 1.0, "figures": 1.0, "captions": 1.0, "list_items": 1.0, "footnotes": 1.0,
    "references": 1.0, "reference_difference": 0, "reference_fields": 1.0, "citations": 1.0,
    "front_authors": None, "front_affiliations": None, "front_emails": None, "front_keywords": None,
    "front_abstract": None,
}

BROKEN = {
    "title": 0.0,
    "heading_f1": 0.8,  # 2 of 3 expected found, no extra: P = 1, R = 2/3
    "heading_level": 1.0,
    "sentences": 0.75,  # the column-split sentence is in two blocks
    "order": 0.5,  # found: 1st, 4th, 3rd
    "split": 0.5,
    "furniture": 2,  # the running head and the page number "2" on the second page
    "equation_numbers": 0.0,
    "equation_tokens": 2 / 6,  # the numbered equation lost its number; the sum is still there
    "inline_math": 0.5,
    "table_cells": 5 / 6,
    "table_headers": 0.0,
    "figures": 0.0,
    "captions": 1.0,
    "list_items": 0.0,
    "footnotes": 1.0,
    "references": 0.0,
    "reference_difference": 1,
    "reference_fields": 3 / 10,  # label, title and doi right; year and arXiv id wrong; entry 2 missing
    "citations": 1 / 3,  # only the first [1] is linked
    "front_authors": None, "front_affiliations": None, "front_emails": None, "front_keywords": None,
    "front_abstract": None,
}


@pytest.mark.parametrize("document, expected", [(perfect, PERFECT), (broken, BROKEN)], ids=["perfect", "broken"])
def test_score_of_a_small_document(document, expected):
    result = score.score(EXPECT, document())
    assert result == pytest.approx(expected)


def test_absent_keys_are_not_scored_and_empty_lists_mean_none():
    expect = {"pdf": "x.pdf", "title": None, "references": [], "equations": []}
    result = score.score(expect, {"title": None, "blocks": [block("paragraph", "Text.")]})
    assert result["title"] == 1.0
    assert result["references"] == 1.0 and result["reference_fields"] is None
    assert result["equation_numbers"] == 1.0 and result["equation_tokens"] is None
    assert result["sentences"] is None and result["heading_f1"] is None
    with_reference = {"title": "Stray", "blocks": [reference("1", "A. B. Title. 2020.")]}
    assert score.score(expect, with_reference)["references"] == 0.0
    assert score.score(expect, with_reference)["title"] == 0.0


def test_author_year_citations_resolve_unlabelled_references_by_index():
    expect = {"pdf": "x.pdf", "title": None,
              "references": [{"label": None, "year": 1951, "title": "Lexical borrowing", "doi": None, "arxiv": None},
                             {"label": None, "year": 2019, "title": "Perception", "doi": None, "arxiv": None}],
              "citations": [["Brekke 1951"], ["Smith 2019", "Brekke 1951"]]}
    blocks = [block("paragraph", "As [Smith and van der Berg (2019)](#ref-2) and [Brekke (1951)](#ref-1) say, "
                                 "loans vary [(Brekke, 1951)](#ref-2)."),
              block("reference", "Brekke, O. (1951). Lexical borrowing.", reference={"raw": "x"}),
              block("reference", "Smith, J. and van der Berg, A. (2019). Perception.", reference={"raw": "x"})]
    # The third link points at the wrong entry: two of three cited entries are linked right.
    assert score.score(expect, {"title": None, "blocks": blocks})["citations"] == pytest.approx(2 / 3)


@pytest.mark.parametrize("text, page, expected", [
    ("3", 2, True), ("iii", 2, True), ("Page 3", 2, True), ("3 of 12", 2, True), ("– 3 –", 2, True),
    ("4", 2, False), ("Table 3", 2, False), ("3.1 Sites", 2, False),
])
def test_page_number_forms(text, page, expected):
    assert score.is_page_number(text, page) is expected


def test_front_matter_of_the_first_page_is_no_running_head_but_its_page_number_is_furniture():
    furniture = {"strings": ["A. Berg and B. Holm"], "page_numbers": True}
    # The author line on page one says what the heads of later pages say.
    assert score.score_furniture(furniture, [block("paragraph", "A. Berg and B. Holm")]) == 0
    assert score.score_furniture(furniture, [block("paragraph", "A. Berg and B. Holm", page=1)]) == 1
    assert score.score_furniture(furniture, [block("paragraph", "1")]) == 1


def test_words_join_line_end_hyphens_and_count_letters_only():
    counted = papers.words("A hyphen-\nated word, the ﬁrst 12 words\fand the\nwell-known x")
    assert counted == {"hyphenated": 1, "word": 1, "the": 2, "first": 1, "words": 1, "and": 1,
                       "well": 1, "known": 1}


def test_recall_counts_words_with_multiplicity():
    reference = papers.words("the the the lake lake oxygen")
    assert papers.recall(papers.words("the lake lake lake"), reference) == pytest.approx(3 / 6)
    assert papers.recall(papers.words(""), papers.words("")) is None


def test_bad_characters_are_counted_by_kind():
    assert papers.bad_characters("a\ufffdb\ue001\U000f0000c\ufb01\ufb06") == (1, 2, 2)


def test_a_failed_conversion_scores_as_an_empty_document():
    result = score.score(EXPECT, {"title": None, "blocks": []})
    assert result["sentences"] == 0.0 and result["order"] is None and result["heading_f1"] == 0.0
    assert result["citations"] == 0.0 and result["reference_difference"] == 2


# (pdftotext's text, scrivane's text, the mend expected): the page printed the output's words.
FAIR_CASES = [
    ("the di erent lakes, speci c sites", "the different lakes, specific sites", {"ligature"}),
    ("we nd the rst lake", "we find the first lake", {"ligature"}),
    ("by Rodrı guez and Steingrı msson", "by Rodríguez and Steingrímsson", {"accent"}),
    ("I NFORMATION ABOUT THE D ATASETS", "INFORMATION ABOUT THE DATASETS", {"small capitals"}),
    ("two lakes, one point, a two-\npoint function", "two lakes, one point, a two-point function",
     {"hyphen kept"}),
    ("learning is deep learningspeci c, speci c", "learning is deep learning-specific, specific",
     {"ligature", "hyphen kept"}),
    # pdftotext joined "couper-et-\nnormaliser" itself; the compound with more hyphens is the word.
    ("la méthode couperet-normaliser, la méthode couper-et-normaliser",
     "la méthode couper-et-normaliser, la méthode couper-et-normaliser", {"hyphen kept"}),
    ("Baross & Hoff40 man 1985, the poten98 tial of", "Baross & Hoffman 1985, the potential of",
     {"line number"}),
    ("lower dimen-\n\n10\n\nsionality than", "lower dimensionality than", {"line number"}),
    ("Lakes 2020\nFirst page.\n\fLakes 2020\nSecond page.\n\fLakes 2020\nThird page.\n\f",
     "First page.\n\nSecond page.\n\nThird page.", {"running head"}),
    ("where pscrct and λu and V̂ic,n and maxω Dω", "where $p_{scr}^{ct}$ and $\\lambda _u$ and "
     "$\\hat{V}_{ic,n}$ and $\\max_{\\omega} D_{\\omega}$", set()),
    ("the rate\nαk = Bk/Vk", "the rate\n\n\\alpha _k =B_k/V_k", set()),
    # A script of a sign stands apart from the letters after it, one of a letter joins it.
    ("where ∑ω pω = 1 and xi2 y", "where $\\sum _{\\omega}p_{\\omega} = 1$ and $x_i^{2} y$", set()),
    ("the mass log(Mmin ) of", "the mass $\\log (M_{\\min })$ of", set()),
]


@pytest.mark.parametrize("reference, output, kinds", FAIR_CASES)
def test_fair_recall_mends_what_pdftotext_garbles(reference, output, kinds):
    fair_reference, fair_output, mends = fair.fair_words(reference, output)
    assert fair_reference - fair_output == {}
    assert papers.recall(fair_output, fair_reference) == 1.0
    assert papers.recall(papers.words(output), papers.words(reference)) < 1.0
    assert set(mends) == kinds


@pytest.mark.parametrize("reference, output, missing", [
    # Words scrivane lost stay missing, fragments included, when nothing shows them whole.
    ("the di erent lakes were sampled", "the lakes", {"di": 1, "erent": 1, "were": 1, "sampled": 1}),
    # A line-end hyphen that scrivane keeps is no compound unless its parts are words.
    ("superconducting trans-\nmon circuits", "superconducting trans-mon circuits", {"transmon": 1}),
    # A real word is not taken for a ligature fragment ("at" of "flat").
    ("at the flat shore at dawn", "the flat shore dawn", {"at": 2}),
    # A line repeated on two pages only is body text, and so is one word (a legend) repeated on
    # fewer than three pages in four.
    ("Lakes\nOne.\n\fLakes\nTwo.\n\f", "One. Two.", {"lakes": 2}),
    ("Depth\nOne.\n\fDepth\nTwo.\n\fDepth\nThree.\n\fFour.\n\fFive.\n\f", "One. Two. Three. Four. Five.",
     {"depth": 3}),
])
def test_fair_recall_still_counts_real_losses(reference, output, missing):
    fair_reference, fair_output, _ = fair.fair_words(reference, output)
    assert fair_reference - fair_output == missing


def test_losses_are_told_apart_by_kind():
    reference = "Lakes differ.\nThe rate λ = κ + μ of deep lakes\n2019 2020 months\nOxygen was measured.\n"
    found, context, _, raw, fair_recall = losses.classify(reference, "Lakes differ.", papers.words("months"))
    assert found["figure"] == {"months": 1}
    assert found["maths"] == {"the": 1, "rate": 1, "of": 1, "deep": 1, "lakes": 1}
    assert found["loss"] == {"oxygen": 1, "was": 1, "measured": 1}
    assert context["maths", "rate"] == "The rate λ = κ + μ of deep lakes"
    assert context["loss", "was"] == "Oxygen was measured."
    assert raw == fair_recall == pytest.approx(2 / 11)


def layout_page(*blocks, width=600, height=800):
    """pdftotext's `-bbox-layout` form of one page: each block a list of (x0, y0, word) or
    (x0, y0, word, width, height), a line for each y0, words 30 points wide and 10 high unless
    given."""
    out = [f'<page width="{width}.000000" height="{height}.000000">']
    for words in blocks:
        words = [w if len(w) == 5 else (*w, 30, 10) for w in words]
        out.append('<flow><block xMin="0" yMin="0" xMax="0" yMax="0">')
        for line in sorted({w[1] for w in words}):
            out.append(f'<line xMin="0" yMin="{line}" xMax="0" yMax="{line + 10}">')
            out += [f'<word xMin="{x}" yMin="{y}" xMax="{x + w}" yMax="{y + h}">{text}</word>'
                    for x, y, text, w, h in words if y == line]
            out.append("</line>")
        out.append("</block></flow>")
    return "\n".join(out + ["</page>"])


def test_figure_labels_leave_the_reference_but_body_words_beside_them_count():
    figure = (100, 30, 400, 230)
    label = [(150, 100, "Depth"), (190, 100, "(m)")]
    # Just below the region proper: inside the margin the converter grows it by, but a body word.
    beside = [(100, 235, "Oxygen"), (140, 235, "dropped")]
    paragraph = [(110 + 20 * (i % 12), 150 + 12 * (i // 12), "lake") for i in range(13)]  # 12 + 1
    # A column of 13 tick labels, one a line, that pdftotext gathers into one block.
    ticks = [(360, 70 + 10 * i, "Jan") for i in range(13)]
    head = [(150, 35, "Depth")]  # in the region, but in the top margin pdftotext's body crop cuts
    layout = layout_page(label, beside, paragraph, head, ticks)
    not_body = wordboxes.left_out(layout, {0: [figure]})
    assert not_body.words == {"figure label": {"depth": 1, "jan": 13}, "unseen": {}}

    reference = "Depth (m)\n" + "lake " * 13 + "\nOxygen dropped in the deep lake, Depth 2."
    output = "lake " * 13 + "\n\nIn the deep lake, Depth 2."
    fair_reference, fair_output, mends = fair.fair_words(reference, output, not_body)
    assert fair_reference - fair_output == {"oxygen": 1, "dropped": 1}
    assert mends["figure label"] == 1


def test_words_drawn_too_small_to_see_leave_the_reference():
    # A drawing tool's source hidden in its figure at a millionth of the size, and a word drawn as usual.
    layout = layout_page([(100, 100, "latexit"), (100, 300, "shade")]).replace(
        'xMax="130" yMax="110">latexit', 'xMax="100.00001" yMax="100">latexit')
    not_body = wordboxes.left_out(layout, {})
    assert not_body.words == {"unseen": {"latexit": 1}, "figure label": {}}
    fair_reference, fair_output, mends = fair.fair_words("latexit shade", "", not_body)
    assert fair_reference == {"shade": 1} and mends["unseen"] == 1


@pytest.mark.parametrize("images, caption, real", [
    (1, None, True),                    # a placed image
    (0, (100, 410, 400, 430), True),    # drawings with their caption below
    (0, (100, 170, 400, 190), True),    # ... or above
    (0, None, False),                   # drawings alone: a framed box or a shaded table
    (0, (100, 500, 400, 520), False),   # a caption too far below belongs to another figure
    (0, (450, 410, 550, 430), False),   # a caption beside, not under, the region
])
def test_only_real_figures_lose_their_labels(images, caption, real):
    box = (100, 200, 400, 400)
    found = {0: [caption]} if caption else {}
    assert wordboxes.real_figures({0: [(box, images, 30)]}, found) == ({0: [box]} if real else {})


def test_captions_are_the_figure_blocks_with_text():
    document = {"blocks": [block("figure", "Figure 1: Depth", page=2), block("figure", "", page=3),
                           block("caption", "Table 1: Lakes", page=2)]}
    assert wordboxes.captions(document) == {2: [(0.0, 0.0, 1.0, 1.0)]}


def test_running_heads_placed_at_the_top_go_wherever_the_text_prints_them():
    # Three pages with a head at the top (the crop ends at 56, the head zone at 96) and a body
    # line repeated mid-page; pdftotext's text prints the head in the middle of each page.
    head = [(100, 70, "Lakes"), (140, 70, "of"), (180, 70, "Norway")]
    body = [(100, 400, "Oxygen"), (140, 400, "was"), (180, 400, "measured")]
    turned = [(300, 60, "Sigmoid", 10, 40)]  # a sideways table's column header
    title = [(450, 70, "Depth")]  # a plot's title, left to the figure label rule
    layout = "\n".join(layout_page(head, body, turned, title) for _ in range(3))
    figure = (440, 60, 560, 300)
    not_body = wordboxes.left_out(layout, {0: [figure], 1: [figure], 2: [figure]})
    assert not_body.heads == {0: {"lakes of norway"}, 1: {"lakes of norway"}, 2: {"lakes of norway"}}
    assert not_body.words["figure label"] == {"depth": 3}
    text = "".join(f"Page {n} one.\nPage {n} two.\nPage {n} three.\nLakes of Norway\nOxygen was measured\n"
                   f"Page {n} four.\nPage {n} five.\nPage {n} six.\n\f" for n in ("one", "two", "three"))
    fair_reference, fair_output, mends = fair.fair_words(text, "", not_body)
    assert fair_reference["lakes"] == 0 and fair_reference["oxygen"] == 3
    assert mends["running head"] == 3


def column_page(rows, head=None):
    """pdftotext's words of a two-column page, read column by column: `rows` baselines, each
    with a left line of three words ending flush at x=300 and a right line starting at x=312;
    a `head` line at the top spans the page."""
    words = []
    if head:
        words += [(72 + 60 * k, 30, 120 + 60 * k, 40, w) for k, w in enumerate(head.split())]
    for side, x in ((0, 160), (1, 312)):
        for r, row in enumerate(rows):
            y = 60 + 12 * r
            for k, w in enumerate(row[side].split()):
                words.append((x + 47 * k, y - 9, x + 46 + 47 * k, y, w))
    return 612, 792, words


def test_layout_finds_lines_across_a_gutter_and_heads_left():
    # Words of row r on page i: "ef3p1" is the last word of row 3's left line on page 1.
    pages = [column_page([(f"ab{r}p{i} cd{r}p{i} ef{r}p{i}", f"gh{r}p{i} ij{r}p{i}")
                          for r in range(20)], head=f"Lakes in Winter {i + 1}") for i in range(4)]
    assert layout.gutter(612, pages[0][2]) == (301, 312)
    # The output runs the left line of row 3 on into the right one of the same row.
    joined = {1: ["ab3p1", "cd3p1", "ef3p1", "gh3p1", "ij3p1", "", "ab4p1"]}
    assert layout.crossings(pages, joined) == {1: [("ef3p1", "gh3p1")]}
    # Read column by column, nothing crosses; a pair glued into one word crosses too.
    apart = {1: ["ab3p1", "cd3p1", "ef3p1", "ab4p1", "", "gh3p1"]}
    assert layout.crossings(pages, apart) == {}
    assert layout.crossings(pages, {1: ["ef3p1gh3p1"]}) == {1: [("ef3p1", "gh3p1")]}
    # The head recurs on every page: where a block of its page covers it, it was left in.
    blocks = [{"page": 2, "bbox": {"x0": 72, "y0": 28, "x1": 300, "y1": 42}, "text": "Lakes in Winter 3"},
              {"page": 3, "bbox": {"x0": 72, "y0": 50, "x1": 300, "y1": 300}, "text": "ab0p3 cd0p3 ef0p3"}]
    assert layout.furniture(pages, blocks) == {2: ["Lakes in Winter 3"]}


# ---------------------------------------------------------------- truth from a paper's LaTeX source

from quality import latex_tokens, source_truth  # noqa: E402

TRUTH = {
    "title": "Oxygen in Small Lakes",
    "abstract_first_words": "Dissolved oxygen is one of the most informative variables in freshwater",
    "headings": [{"text": "Introduction", "level": 1}, {"text": "Sites and methods", "level": 2},
                 {"text": "Proof of …", "level": 2, "uncertain": True},
                 {"text": "Acknowledgments", "level": 1, "optional": True}],
    "headings_optional": ["Abstract", "References"],
    "headings_runin": ["Sampling."],
    "n_display_equations": 2,
    "equations": [{"env": "align", "latex": "a &\\le \\frac{1}{T}\\sum_{t=1}^{T} x_t \\label{eq:a}"},
                  {"env": "equation", "latex": "\\sigma_i^{-2} = \\mathrm{var}(y)"}],
    "n_tables": 1, "tables": [["Lake", "Depth (m)", "…"]],
    "n_figures": 1, "n_figures_max": 2, "figure_caption_keys": ["Oxygen over the summer", None],
    "n_references": 2, "references_first_authors": ["Berg", "van der Holm"],
    "references": [{"first_author": "Berg", "year": "2019", "title": "Oxygen dynamics in small lakes"},
                   {"first_author": "van der Holm", "year": "2020a", "title": "Wind and mixing"}],
    "references_ordered": True,
    "authors": ["Ada Berg", "Bo Holm"], "affiliations": ["Lake Institute, Uppsala"],
    "emails": ["ada@lake.se"], "abstract": "Dissolved oxygen matters.", "keywords": ["oxygen", "lakes"],
}


def source_document(broken):
    """A perfect conversion of TRUTH, or one with the faults the broken figures name."""
    blocks = [
        block("title", "Oxygen in Small Lakes"),
        block("heading", "Abstract", level=1),
        block("paragraph", "Dissolved oxygen is one of the most informative variables in freshwater ecology."),
        block("heading", "1 Introduction", level=2 if broken else 1),
        block("heading", "1.1. Sites and Methods" if not broken else "Sites", level=3 if broken else 2),
        block("heading", "Sampling." if not broken else "Affiliations of the authors", level=3),
        block("heading", "A.2 Proof of Lemma 2", level=2),
        block("equation", math={"latex": "a \\leq \\frac{1}{T} \\sum _{t=1}^{T}x_{t}" if not broken else
                                "\\frac{\\sum^T}{t=1}", "number": "1", "confidence": 0.9}),
        block("equation", math={"latex": "\\sigma _{i}^{-2}=\\operatorname{var}\\left(y\\right)", "number": "2",
                                "confidence": 1.0}),
        block("table", table={"rows": [["Lake", "Depth (m)" if not broken else "Depth", "x"], ["A", "1", "2"]],
                              "header_rows": 1}),
        block("figure", "Figure 1: Oxygen over the summer." if not broken else ""),
        block("heading", "Acknowledgments", level=1),
        block("reference", "[1] A. Berg. Oxygen dynamics in small lakes. 2019.",
              reference={"label": "1", "raw": "A. Berg. Oxygen dynamics in small lakes. 2019.",
                         "authors": ["Berg, A."], "title": "Oxygen dynamics in small lakes", "year": 2019}),
    ]
    if not broken:
        blocks.append(block("reference", "[2] P. van der Holm. Wind and mixing. 2020.",
                            reference={"label": "2", "raw": "P. van der Holm. Wind and mixing. 2020.",
                                       "authors": ["van der Holm, P."], "title": "Wind and mixing", "year": 2020}))
    front = {"authors": [{"name": "Ada Berg", "email": "ada@lake.se"}, {"name": "Bo Holm"}],
             "affiliations": [{"text": "Lake Institute, Uppsala, Sweden"}],
             "abstract": "Dissolved oxygen matters.", "keywords": ["Oxygen", "lakes"]}
    return {"title": "Oxygen in Small Lakes", "blocks": blocks, **({} if broken else {"front": front})}


SOURCE_PERFECT = {
    "title": 1.0, "abstract": 1.0, "heading_precision": 1.0, "heading_recall": 1.0, "heading_f1": 1.0,
    "heading_level": 1.0, "runin": 1.0, "equation_count": 1.0, "equation_similarity": 1.0, "table_count": 1.0,
    "table_cells": 1.0, "figure_count": 1.0, "captions": 1.0, "reference_count": 1.0, "first_authors": 1.0,
    "entry_author": 1.0, "entry_year": 1.0, "entry_title": 1.0, "authors": 1.0, "affiliations": 1.0,
    "abstract_similarity": 1.0, "keywords": 1.0, "emails": 1.0, "doi": None,
}

SOURCE_BROKEN = {
    **SOURCE_PERFECT,
    # "Sites" is not "Sites and methods" and the affiliation line is an extra heading: 3 of 5
    # output headings right ("Abstract" is an optional name), 2 of 3 required headings found.
    "heading_precision": 0.6, "heading_recall": 2 / 3, "heading_f1": 2 * 0.6 * (2 / 3) / (0.6 + 2 / 3),
    "heading_level": 0.5,  # the section and the proof heading both at level 2
    "runin": 0.0, "table_cells": 0.5, "captions": 0.0, "reference_count": 0.5, "first_authors": 0.5,
    "entry_author": 0.5, "entry_year": 0.5, "entry_title": 0.5,
    # No front matter at all: not scored.
    "authors": None, "affiliations": None, "abstract_similarity": None, "keywords": None, "emails": None,
}


@pytest.mark.parametrize("broken, expected", [(False, SOURCE_PERFECT), (True, SOURCE_BROKEN)],
                         ids=["perfect", "broken"])
def test_source_truth_score_of_a_small_paper(broken, expected):
    result, details = source_truth.score(TRUTH, source_document(broken))
    similarity = result.pop("equation_similarity")
    assert result == pytest.approx({k: v for k, v in expected.items() if k != "equation_similarity"})
    if broken:
        # The garbled sum keeps few of the truth's tokens; the other equation is right.
        assert details[0][0] < 0.5 and details[1] == (1.0, 1.0)
        assert source_truth.failures(result)[:2] == ["hP 60", "hR 67"]
    else:
        assert similarity == 1.0


@pytest.mark.parametrize("want, got, same", [
    ("a \\le b", "a \\leq b", True),                                  # aliases
    ("\\left( \\frac{a}{b} \\right)", "(\\dfrac{a}{b})", True),        # sizes and fraction forms
    ("x_{i}^{\\prime}", "x_i'", True),                                # braces and primes
    ("\\mathrm{RMSE} = \\sqrt{y}", "RMSE=\\sqrt{y}", True),           # font wrappers
    ("\\exp(\\alpha)", "\\mathrm{exp}(α)", True),                     # operator names, Unicode letters
    ("a &= b \\\\ c &= d \\tag{3}", "a=b c=d", True),                 # alignment, rows, tags
    ("\\begin{pmatrix} 1 & 0 \\end{pmatrix}", "\\begin{bmatrix}1&0\\end{bmatrix}", True),
    ("\\sigma_i^{-2}", "\\sigma_{i2}", False),                        # a lost sign and script
])
def test_latex_tokens_compare_what_is_printed(want, got, same):
    assert (latex_tokens.similarity(want, got) == 1.0) is same
