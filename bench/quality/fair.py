"""The fair form of body-word recall: pdftotext's body text mended where it demonstrably
garbles the page, and scrivane's LaTeX read as the letters a plain-text reader would show.

Mends of the reference, each on evidence found in the texts (kinds as `fair_reference` counts
them):
- "ligature": a ligature glyph without text splits a word ("di erent", " nd") that, with the
  ligature's letters put back, is a word of the output or the reference;
- "accent": an accent drawn as a glyph of its own splits a Latin word ("rodrı guez") that is
  known with its accent;
- "small capitals": a full-size capital stands apart from its small capitals ("D ATASET");
- "hyphen kept": a compound broken at its own hyphen is not joined ("two-\npoint"), and one
  pdftotext joined itself is split again, when the compound is known (see Evidence);
- "line number": a numbered manuscript's line number sits inside a broken word ("poten98 tial");
  a word broken at a line end is also joined across a line number or blank lines;
- "running head": a line repeated at the top or bottom of many pages, which the crop missed, is
  dropped, and so is one that pdftotext's word boxes place there while its text prints it
  mid-page (wordboxes.py) (decided without looking at scrivane's output);
- "figure label", "unseen": a word pdftotext reads inside a real figure's short label, or one
  drawn too small to see, is dropped (wordboxes.py; decided from pdftotext's word boxes and the
  figures the page holds, not from what scrivane's output misses).
Nothing is dropped because scrivane misses it; the raw measure of papers.py stays beside this."""
import pathlib
import re
import unicodedata
from collections import Counter

from .papers import WORD, words

LETTERS = r"[^\W\d_]"
RUN = re.compile(LETTERS + "+")

# ---------------------------------------------------------------- scrivane's LaTeX as letters

# Commands that print a letter: the Greek alphabet and a few more. Everything else a command
# prints (operators, arrows, spacing) is no letter, so it separates words like a space does.
GREEK = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho "
         "sigma tau upsilon phi chi psi omega").split()


def greek(case, name):
    return unicodedata.lookup(f"GREEK {case} LETTER {name.upper().replace('LAMBDA', 'LAMDA')}")


LETTER_COMMANDS = {
    **{name: greek("SMALL", name) for name in GREEK},
    **{name.capitalize(): greek("CAPITAL", name) for name in GREEK},
    "varepsilon": "ε", "vartheta": "θ", "varphi": "φ", "varpi": "π", "varrho": "ρ", "varsigma": "ς",
    "ell": "l", "imath": "ı", "jmath": "ȷ", "hbar": "ħ", "aleph": "ℵ",
}
# Operator names print as their own letters, set off by a thin space.
OPERATORS = set("arccos arcsin arctan arg cos cosh cot coth csc deg det dim exp gcd hom inf ker lg lim "
                "liminf limsup ln log max min Pr sec sin sinh sup tan tanh".split())
# Accents and letter styles print the letter they apply to and nothing else.
SILENT = set("acute bar boldsymbol breve check ddot dot grave hat mathbb mathbf mathcal mathfrak mathit "
             "mathring mathrm mathscr mathsf mathtt operatorname overline text textbf textit textrm tilde "
             "vec widehat widetilde".split())
COMMAND = re.compile(r"\\([A-Za-z]+) ?|\\[^A-Za-z]")
SCRIPT = re.compile(r"\s*[_^]\s*")
# An inline formula of the text output; "\$" is a dollar sign of the prose, and a "$" inside a
# word is code ("data$column").
MATH_SPAN = re.compile(r"(?<![\w\\])\$([^$\n]+?)(?<!\\)\$(?!\w)")
# A block of the text output with no "$" but LaTeX markup is a displayed equation.
EQUATION_MARKUP = re.compile(r"\\[A-Za-z]+|[_^]\{")


def plain_math(latex):
    """The letters a plain-text reader shows for a LaTeX formula: letter commands as their
    letter, operator names as words, other commands as a separator, { } dropped. A script
    follows its base: glued to a letter ("p_\\omega" reads "pω"), but after a sign such as a
    sum it is set apart from what follows ("\\sum_\\omega p" reads "ω p")."""
    def command(match):
        name = match.group(1)
        if name in LETTER_COMMANDS:
            return LETTER_COMMANDS[name]
        if name in SILENT:
            return ""
        return f" {name} " if name in OPERATORS else " · "
    text = COMMAND.sub(command, latex)
    out, at = [], 0
    while at < len(text):
        c = text[at]
        at += 1
        if c not in "_^":
            out.append(c)
            continue
        while at < len(text) and text[at].isspace():
            at += 1
        end = at + 1
        if at < len(text) and text[at] == "{":
            depth = 0
            for end in range(at, len(text) + 1):
                depth += end < len(text) and text[end] == "{"
                depth -= end < len(text) and text[end] == "}"
                if depth == 0:
                    break
            end += 1
        script = SCRIPT.sub("", text[at:end]).replace("{", "").replace("}", "")
        at = end
        while out and (not out[-1] or out[-1].isspace()):
            out.pop()
        glued = bool(out) and out[-1][-1].isalnum()
        # An operator name in a script reads glued to its base like any other script ("Mmin").
        out.append(script.strip() if glued else script + " ")
    return "".join(out).replace("{", "").replace("}", "")


def plain_output(text):
    """scrivane's text output with every inline formula and displayed equation as letters."""
    chunks = []
    for chunk in text.split("\n\n"):
        if MATH_SPAN.search(chunk):
            chunk = MATH_SPAN.sub(lambda m: plain_math(m.group(1)), chunk)
        elif "$" not in chunk and EQUATION_MARKUP.search(chunk):
            chunk = plain_math(chunk)
        chunks.append(chunk)
    return "\n\n".join(chunks)


# ---------------------------------------------------------------- pdftotext's faults

# Ligature glyphs whose ToUnicode entry is empty: pdftotext prints nothing or a space for them.
LIGATURES = ("ffi", "ffl", "ff", "fi", "fl")
# A compound or a word broken at a line end. On numbered manuscripts pdftotext puts the next
# line's number before the second half, on the same line or on a line of its own.
BREAK = r"[-\u2010\u00ad]\n(?:[ \t\f]*\d{0,4}[ \t\f]*\n)*[ \t\f]*(?:\d{1,4}[ \t]+)?"
BROKEN = re.compile(rf"({LETTERS}+){BREAK}(?={LETTERS})")
BROKEN_WORD = re.compile(rf"{LETTERS}+{BREAK}{LETTERS}+")
# pdftotext joins a hyphenated line end itself; on numbered manuscripts the next line's number
# lands between the halves: "poten98 tial".
NUMBERED_HALVES = re.compile(rf"({LETTERS}{{2,}})\d{{1,4}} ({LETTERS}+)")
COMPOUND = re.compile(rf"{LETTERS}+(?:[-\u2010]{LETTERS}+)+")
HYPHENS = re.compile("[-\u2010]")


# A line among the first or last EXTREME_LINES of a page that recurs there (digits aside) on at
# least HEAD_PAGES pages and a fifth of them is a running head or foot placed lower than the
# 7 % crop reaches (acmart, llncs): no body text. A single word ("Henderson", "Figure") recurs
# there as a figure's legend or a caption's start too; it must recur on three pages in four.
EXTREME_LINES = 3
HEAD_PAGES = 3
HEAD_SHARE = 1 / 5
WORD_HEAD_SHARE = 3 / 4
DIGITS = re.compile(r"[\d\s]+")


def unmarked(text):
    """NFKC with the combining marks it leaves dropped: a maths accent (V̂) has no precomposed
    letter, and LaTeX writes it as a command around the letter."""
    return "".join(c for c in unicodedata.normalize("NFKC", text) if not unicodedata.combining(c))


def head_key(line):
    """How a running head is recognised from page to page: its text, digits aside."""
    return DIGITS.sub(" ", line).strip().casefold()


def recurring(keys_by_page, pages):
    """The keys (sets per page) that recur as running heads do on a document of `pages` pages."""
    seen = Counter(k for keys in keys_by_page for k in keys if RUN.search(k))
    return {k for k, n in seen.items() if n >= HEAD_PAGES and
            n >= pages * (HEAD_SHARE if len(WORD.findall(k)) > 1 else WORD_HEAD_SHARE)}


def drop_running_heads(text, kinds, placed=None):
    """The text without its running heads and feet (see EXTREME_LINES). `placed` ({page index:
    keys}) are the heads that pdftotext's word boxes put at a page's top or bottom
    (wordboxes.py), which its text may print anywhere on the page: such a line goes wherever it
    stands."""
    pages = [[line for line in page.split("\n") if line.strip()] for page in text.split("\f")]
    def extremes(lines):
        return lines[:EXTREME_LINES] + lines[-EXTREME_LINES:]
    heads = recurring([{head_key(line) for line in extremes(lines)} for lines in pages], len(pages))
    placed = placed or {}
    if not heads and not placed:
        return text
    kept = []
    for number, lines in enumerate(pages):
        ends = set(range(min(EXTREME_LINES, len(lines)))) | set(range(max(0, len(lines) - EXTREME_LINES), len(lines)))
        here = placed.get(number, set())
        for index, line in enumerate(lines):
            key = head_key(line)
            if (index in ends and key in heads) or key in here:
                kinds["running head"] += 1
            else:
                kept.append(line)
        kept.append("\f")
    return "\n".join(kept)


# Where Debian's dictionary packages put their .dic files.
DICTIONARY_FOLDERS = ("/usr/share/hunspell", "/usr/share/myspell/dicts", "/usr/share/myspell")


def fold(word):
    """Case and accents dropped, dotless i as i: how a split accented word is compared."""
    decomposed = unicodedata.normalize("NFKD", word.casefold()).replace("ı", "i")
    return "".join(c for c in decomposed if not unicodedata.combining(c))


DICTIONARY = None


class Evidence:
    """What the texts show about the words of the page: the words of scrivane's output, the
    hyphenated compounds (by their letters), and every known word by its folded form.

    A compound counts when the reference prints it within a line, or when scrivane prints it
    and each of its parts is a word elsewhere (in the reference, or in scrivane's text outside
    compounds): "two-point" beside "two" and "point" is a compound, "trans-mon" (a line-end
    hyphen scrivane wrongly kept) is not."""

    def __init__(self, reference, output):
        self.output = set(w.casefold() for w in WORD.findall(output))
        alone = [COMPOUND.sub(" ", BROKEN_WORD.sub(" ", reference)), COMPOUND.sub(" ", output)]
        parts = {w.casefold() for text in alone for w in WORD.findall(text)}
        own = {c.casefold() for c in COMPOUND.findall(reference)}
        shown = {c.casefold() for c in COMPOUND.findall(output)}
        self.hyphenated = own | {c for c in shown if all(p in parts for p in HYPHENS.split(c))}
        # pdftotext's own joins drop hyphens and never add one: of two compounds with the same
        # letters ("couperet-normaliser", "couper-et-normaliser") the one with more is the word.
        self.compounds = {}
        for c in sorted(self.hyphenated, key=lambda c: (len(HYPHENS.findall(c)), c)):
            self.compounds[HYPHENS.sub("", c)] = c
        self.known = self.output | set(self.compounds) | {w.casefold() for w in WORD.findall(reference)}
        global DICTIONARY
        if DICTIONARY is None:
            DICTIONARY = dictionary_words()
        self.dictionary = DICTIONARY
        self.folded = {}
        for word in self.known:
            self.folded.setdefault(fold(word), set()).add(word)


def join_fragments(first, second, evidence):
    """The word that two letter runs separated by one space really are, with the kind of fault,
    or None. Fragments both of which scrivane prints as words are left alone."""
    if first.casefold() in evidence.output and second.casefold() in evidence.output:
        return None
    for ligature in LIGATURES:
        if (first + ligature + second).casefold() in evidence.known:
            return first + ligature + second, "ligature"
    if len(first) == 1 and first.isupper() and second.isupper() and (first + second).casefold() in evidence.known:
        return first + second, "small capitals"
    # "rodrı guez": an accent drawn as a glyph of its own splits a Latin word; the word
    # printed with its accent is known.
    joined = first + second
    if all(unicodedata.name(c, "").startswith("LATIN") for c in joined):
        accented = sorted(evidence.folded.get(fold(joined), set()) - {joined.casefold()})
        if accented:
            return accented[0], "accent"
    return None


def dictionary_words():
    """The lower-case stems of an English Hunspell dictionary (not "ND", an abbreviation), or
    an empty set when none is installed."""
    for folder in DICTIONARY_FOLDERS:
        for name in ("en_US.dic", "en_GB.dic"):
            path = pathlib.Path(folder) / name
            if path.is_file():
                lines = path.read_text(encoding="utf-8", errors="replace").splitlines()[1:]
                return {stem for stem in (line.split("/")[0] for line in lines) if stem.islower()}
    return set()


def lone_fragment(run, evidence):
    """A run that lost a ligature at its start or end ("nd" of "find"), as (word, kind). A run
    that is a word of its own ("at" beside "flat") is not one; without a dictionary to tell,
    no run is."""
    if len(run) < 2 or run.casefold() in evidence.output or run.casefold() in evidence.dictionary:
        return None
    if not evidence.dictionary:
        return None
    for ligature in LIGATURES:
        for word in (ligature + run, run + ligature):
            if word.casefold() in evidence.known:
                return word, "ligature"
    return None


def mend_line(line, evidence, kinds):
    """One reference line with its split words joined (see join_fragments, lone_fragment)."""
    runs = list(RUN.finditer(line))
    if not runs:
        return line
    out, last, index = [], 0, 0
    while index < len(runs):
        run = runs[index]
        mended = None
        if index + 1 < len(runs) and line[run.end():runs[index + 1].start()] == " ":
            mended = join_fragments(run.group(), runs[index + 1].group(), evidence)
            if mended:
                out += [line[last:run.start()], mended[0]]
                kinds[mended[1]] += 1
                last, index = runs[index + 1].end(), index + 2
                continue
        alone = run.start() == 0 or line[run.start() - 1].isspace()
        alone = alone and (run.end() == len(line) or not line[run.end()].isalnum())
        mended = lone_fragment(run.group(), evidence) if alone else None
        if mended:
            out += [line[last:run.start()], mended[0]]
            kinds[mended[1]] += 1
            last = run.end()
        index += 1
    out.append(line[last:])
    return "".join(out)


def fair_reference(reference, output, placed=None):
    """pdftotext's body text with its demonstrable faults mended, and the count of mends by
    kind. `output` is scrivane's text as plain_output gives it."""
    kinds = Counter()
    text = drop_running_heads(unmarked(reference), kinds, placed)
    evidence = Evidence(text, output)

    def broken(match):
        first = match.group(1)
        second = RUN.match(text, match.end()).group()
        if any(c.isdigit() for c in match.group()) or match.group().count("\n") > 1:
            kinds["line number"] += 1
        if f"{first}-{second}".casefold() in evidence.hyphenated:
            kinds["hyphen kept"] += 1
            return first + "-"
        return first

    text = BROKEN.sub(broken, text)

    def numbered(match):
        word = match.group(1) + match.group(2)
        if word.casefold() in evidence.known:
            kinds["line number"] += 1
            return word
        return match.group()

    text = NUMBERED_HALVES.sub(numbered, text)
    text = "\n".join(mend_line(line, evidence, kinds) for line in text.split("\n"))

    def compound(match):
        word = match.group()
        whole = evidence.compounds.get(HYPHENS.sub("", word).casefold())
        if whole is None or whole == word.casefold() or word.casefold() in evidence.output:
            return word
        kinds["hyphen kept"] += 1
        return whole

    text = re.sub(rf"{LETTERS}+(?:[-\u2010]{LETTERS}+)*", compound, text)
    return text, kinds


def fair_texts(reference, output, placed=None):
    """(mended reference text, scrivane's text with its LaTeX as letters, mends by kind) for the
    texts of pdftotext and of scrivane's plain-text output; `placed` as drop_running_heads
    takes it."""
    plain = unmarked(plain_output(output))
    mended, kinds = fair_reference(reference, plain, placed)
    return mended, plain, kinds


def fair_words(reference, output, not_body=None):
    """(reference words, output words, mends by kind) of the fair measure. `not_body`
    (wordboxes.NotBody) tells what pdftotext's word boxes show to be no body text: its words
    leave the reference, its running heads go wherever the text prints them."""
    mended, plain, kinds = fair_texts(reference, output, not_body.heads if not_body else None)
    wanted = words(mended)
    for kind, dropped in (not_body.words if not_body else {}).items():
        kept = wanted - dropped
        if (count := sum(wanted.values()) - sum(kept.values())):
            kinds[kind] += count
        wanted = kept
    return wanted, words(plain), kinds
