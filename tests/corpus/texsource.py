"""Reading LaTeX sources: brace groups, command arguments, and the text a
fragment prints (accents, TeX ligatures of quotes and dashes, simple maths
approximated in Unicode). Used by expect-from-tex.py.

Only the Python standard library is used.
"""

import re
import unicodedata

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
    if len(cut.split()) < 6:
        return " ".join(detex(text).split()[:words])
    printed = detex(cut)
    # A parenthesis the maths would have closed ("(W m$^{-1}$ ...)") goes with it.
    if printed.count("(") > printed.count(")"):
        printed = printed[:printed.rindex("(")]
    return " ".join(printed.split()[:words])


def roman(n):
    vals = [(10, "X"), (9, "IX"), (5, "V"), (4, "IV"), (1, "I")]
    out = ""
    for v, r in vals:
        while n >= v:
            out += r
            n -= v
    return out


def large_type(tex):
    """Text of the first group set in large type ({\\Large ... \\par}): a title set by hand."""
    m = re.search(r"\{\\(?:LARGE|Large|huge|Huge)\b", tex)
    return detex(group(tex, m.start())[0].replace("\\par", "")) if m else None


def reference_year(entry, option):
    """Year of a bibliography entry: from an author-year label, else its last year."""
    if option and re.search(r"\((\d{4})", option):
        return int(re.search(r"\((\d{4})", option).group(1))
    years = re.findall(r"(?<![\d–-])(1[89]\d\d|20\d\d)(?![\d–-])", detex(entry))
    return int(years[-1]) if years else None


def reference_title(entry):
    """Title of a bibliography entry without \\bibinfo, from the way the common styles set it:
    "\\newblock Title.", "“Title”", "Author (Year). Title.", "Author, \\emph{Title}, ..."
    and "Author. Title. \\emph{Journal} ..."."""
    blocks = entry.split("\\newblock")
    if len(blocks) > 1:
        return detex(blocks[1]).rstrip(". ")
    quoted = re.search(r"“(.+?)”", detex(entry))
    if quoted:
        return quoted.group(1).rstrip(",. ")
    after_year = re.search(r"\(\d{4}[a-z]?\)\.\s*", entry)
    emph = re.search(r",\s*\\emph\{", entry)
    if after_year:
        rest = entry[after_year.end():]
    elif emph:
        return detex(group(entry, emph.end() - 1)[0])
    else:
        authors = re.search(r"(?<=[a-z}])\.\s", entry)
        rest = entry[authors.end():] if authors else entry
    rest = rest.lstrip()
    if rest.startswith("\\emph{"):
        return detex(group(rest, len("\\emph"))[0])
    end = re.search(r"(?<=[a-z0-9}])\.(?=\s|$)", rest)
    return detex(rest[:end.start()] if end else rest).rstrip(". ")
