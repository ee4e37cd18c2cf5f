"""LaTeX compared as a typesetter would print it: a formula becomes a list of tokens in which
spacing, delimiter sizes, font wrappers, braces, alignment marks and labels are gone, aliases
are one name and Unicode symbols are their commands. `similarity(a, b)` is the share of tokens
the two lists have in common in order (0..1)."""
import re
import unicodedata
from difflib import SequenceMatcher

GREEK = ("alpha beta gamma delta epsilon varepsilon zeta eta theta vartheta iota kappa varkappa lambda mu nu "
         "xi pi varpi rho varrho sigma varsigma tau upsilon phi varphi chi psi omega "
         "Gamma Delta Theta Lambda Xi Pi Sigma Upsilon Phi Psi Omega").split()

# Commands that print something. Any other command is a paper's own macro (the truth keeps
# them unexpanded in formulas); it is dropped and its arguments stay.
KNOWN = set(GREEK) | set("""
frac sqrt sum prod coprod int iint iiint oint bigcup bigcap bigvee bigwedge bigoplus bigotimes bigodot
bigsqcup biguplus lim limsup liminf sup inf max min arg det exp log ln lg sin cos tan cot sec csc sinh
cosh tanh coth arcsin arccos arctan deg dim gcd hom ker Pr mod bmod pmod
hat tilde bar vec dot ddot check breve acute grave mathring overbrace underbrace overset underset
stackrel xrightarrow xleftarrow binom choose
leq geq neq approx equiv sim simeq cong propto ll gg prec succ preceq succeq subset supset subseteq
supseteq subsetneq in notin ni not mid nmid parallel perp models vdash dashv doteq asymp triangleq
leqq geqq nleq ngeq nsubseteq lesssim gtrsim
times cdot div pm mp ast star circ bullet oplus ominus otimes odot oslash cup cap setminus wedge vee
sqcup sqcap dagger ddagger amalg wr
to leftarrow rightarrow leftrightarrow Leftarrow Rightarrow Leftrightarrow longrightarrow
longleftarrow Longrightarrow Longleftarrow Longleftrightarrow mapsto uparrow downarrow Uparrow
Downarrow hookrightarrow rightharpoonup
infty partial nabla forall exists nexists neg emptyset varnothing aleph hbar ell Re Im wp angle
triangle square top bot prime backslash therefore because complement imath jmath
langle rangle lfloor rfloor lceil rceil lvert rvert lVert rVert vert Vert
dots cdots vdots ddots
mathbb mathcal mathfrak mathscr
""".split())

ALIASES = {
    "le": "leq", "ge": "geq", "ne": "neq", "gets": "leftarrow", "lbrace": "{", "rbrace": "}",
    "lbrack": "[", "rbrack": "]", "vert": "|", "lvert": "|", "rvert": "|", "mid": "|", "Vert": "‖",
    "lVert": "‖", "rVert": "‖", "|": "‖", "ldots": "dots", "cdots": "dots", "dotsc": "dots",
    "dotsb": "dots", "dotsm": "dots", "dotso": "dots", "land": "wedge", "lor": "vee", "lnot": "neg",
    "dfrac": "frac", "tfrac": "frac", "cfrac": "frac", "widehat": "hat", "widetilde": "tilde",
    "overline": "bar", "colon": ":", "prime": "'", "{": "{", "}": "}", "varnothing": "emptyset",
    "implies": "Longrightarrow", "iff": "Longleftrightarrow", "lt": "<", "gt": ">", "bmod": "mod",
    "pmod": "mod", "choose": "binom", "ast": "*", "rightarrow": "to",
}

# Dropped without a trace: spacing, delimiter sizes, styles, numbering.
DROP = set("""
, ; : ! > quad qquad enspace thinspace medspace thickspace negthinspace hspace hfill
left right middle big Big bigg Bigg bigl bigr Bigl Bigr biggl biggr Biggl Biggr
displaystyle textstyle scriptstyle scriptscriptstyle limits nolimits nonumber notag
mathrm mathit mathbf mathsf mathtt mathnormal boldsymbol bm pmb rm bf it sf tt cal
text textrm textit textbf textsf texttt textnormal mbox operatorname operatorname* emph
phantom hphantom vphantom
""".split())
DROP.add(" ")  # "\ "
# Dropped with their braced argument.
DROP_WITH_ARGUMENT = {"label", "tag", "tag*", "hspace", "vspace", "hspace*"}

OPERATOR_NAMES = set("""lim limsup liminf sup inf max min arg det exp log ln lg sin cos tan cot sec csc sinh
cosh tanh coth arcsin arccos arctan deg dim gcd hom ker Pr mod""".split())

MATRICES = {"matrix", "pmatrix", "bmatrix", "Bmatrix", "vmatrix", "Vmatrix", "smallmatrix", "array"}

# Unicode symbols as their commands (after NFKC, which already turns mathematical italic
# letters into plain ones).
UNICODE = {ch: name for ch, name in zip(
    "αβγδεζηθικλμνξπρστυφχψωΓΔΘΛΞΠΣΥΦΨΩϵϑϰϖϱςϕ",
    "alpha beta gamma delta varepsilon zeta eta theta iota kappa lambda mu nu xi pi rho sigma tau "
    "upsilon varphi chi psi omega Gamma Delta Theta Lambda Xi Pi Sigma Upsilon Phi Psi Omega epsilon "
    "vartheta varkappa varpi varrho varsigma phi".split())}
UNICODE.update({
    "∑": "sum", "∏": "prod", "∫": "int", "∬": "iint", "∭": "iiint", "∮": "oint", "≤": "leq",
    "≥": "geq", "≠": "neq", "≈": "approx", "≡": "equiv", "∼": "sim", "≃": "simeq", "≅": "cong",
    "∝": "propto", "≪": "ll", "≫": "gg", "∈": "in", "∉": "notin", "∋": "ni", "⊂": "subset",
    "⊃": "supset", "⊆": "subseteq", "⊇": "supseteq", "∪": "cup", "∩": "cap", "×": "times",
    "·": "cdot", "⋅": "cdot", "÷": "div", "±": "pm", "∓": "mp", "∗": "*", "∘": "circ", "⊕": "oplus",
    "⊗": "otimes", "∧": "wedge", "∨": "vee", "¬": "neg", "→": "to", "←": "leftarrow",
    "↔": "leftrightarrow", "⇒": "Rightarrow", "⇐": "Leftarrow", "⇔": "Leftrightarrow", "↦": "mapsto",
    "⟶": "longrightarrow", "∞": "infty", "∂": "partial", "∇": "nabla", "∀": "forall", "∃": "exists",
    "∅": "emptyset", "ℏ": "hbar", "ℓ": "ell", "′": "'", "″": "''", "…": "dots", "⋯": "dots",
    "⋮": "vdots", "⋱": "ddots", "⟨": "langle", "⟩": "rangle", "⌊": "lfloor", "⌋": "rfloor",
    "⌈": "lceil", "⌉": "rceil", "‖": "‖", "∥": "parallel", "⊥": "perp", "√": "sqrt", "−": "-",
    "∖": "setminus", "†": "dagger", "‡": "ddagger", "⊤": "top", "⋆": "star", "⪯": "preceq",
    "⪰": "succeq", "≺": "prec", "≻": "succ", "∣": "|", "⊢": "vdash", "⊨": "models", "≜": "triangleq",
})

TOKEN = re.compile(r"\\([A-Za-z]+\*?|.)|(\S)", re.S)


def braced(text, at):
    """(content, end) of a group "{…}" starting at `at` after optional spaces, or (None, at)."""
    i = at
    while i < len(text) and text[i].isspace():
        i += 1
    if i >= len(text) or text[i] != "{":
        return None, at
    depth = 0
    for j in range(i, len(text)):
        if text[j] == "{" and (j == 0 or text[j - 1] != "\\"):
            depth += 1
        elif text[j] == "}" and text[j - 1] != "\\":
            depth -= 1
            if depth == 0:
                return text[i + 1:j], j + 1
    return text[i + 1:], len(text)


def tokens(latex):
    text = unicodedata.normalize("NFKC", latex or "")
    out = []
    at = 0
    while True:
        match = TOKEN.search(text, at)
        if not match:
            break
        at = match.end()
        command, char = match.group(1), match.group(2)
        if char is not None:
            if char in "{}&$~":
                continue
            name = UNICODE.get(char)
            if name is None:
                out.append(char)
            elif name == "sqrt" or name.isalpha():
                out.append("\\" + name)
            else:
                out.append(name)
            continue
        if command == "\\":  # a row break
            continue
        if command in DROP_WITH_ARGUMENT:
            _, at = braced(text, at)
            continue
        if command in ("begin", "end"):
            name, at = braced(text, at)
            name = (name or "").strip()
            if command == "begin" and name == "array":
                _, at = braced(text, at)  # its column specification
            if name in MATRICES:
                out.append(f"\\{command}matrix")
            elif name in ("cases", "dcases"):
                out.append(f"\\{command}cases")
            continue
        if command in DROP:
            continue
        command = ALIASES.get(command, command)
        if not command.isalpha():
            out.append(command)
        elif command in OPERATOR_NAMES:
            out.extend(command)
        elif command in KNOWN:
            out.append("\\" + command)
    # x^{\prime} and x' print alike.
    return [t for i, t in enumerate(out) if not (t == "^" and i + 1 < len(out) and out[i + 1] == "'")]


def similarity(want, got):
    """Share of tokens the two formulas have in common, in order: 2·matches / (|a| + |b|)."""
    a, b = tokens(want), tokens(got)
    if not a and not b:
        return 1.0
    return SequenceMatcher(None, a, b, autojunk=False).ratio()


def rows(latex):
    """The rows of a multi-line display (split at top-level "\\\\"), for matching one row of
    the truth against one row of the output."""
    parts, depth, start, i = [], 0, 0, 0
    while i < len(latex):
        c = latex[i]
        if c == "\\" and latex.startswith("\\\\", i) and depth == 0:
            parts.append(latex[start:i])
            start = i + 2
            i += 2
            continue
        if c == "\\":
            i += 2
            continue
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
        i += 1
    parts.append(latex[start:])
    return [p for p in parts if p.strip()]
