"""Text normalisation shared by the scorers: what counts as "the same text"."""
import re
import unicodedata

# A citation link of the JSON text, "[2](#ref-2)", reduced to its visible "2".
CITATION_LINK = re.compile(r"\[([^\[\]]*)\]\(#ref-[^)\s]*\)")
# "x_{0}" and "x_0" (likewise "^") are the same LaTeX; single characters lose their braces.
SINGLE_BRACED = re.compile(r"([_^])\{(\\?[^{}\\\s])\}")
SPACE = re.compile(r"\s+")
# A soft hyphen is invisible on the page: expected texts never contain it.
INVISIBLE = dict.fromkeys(map(ord, "\u00ad\u200b\u200c\u200d\u2060\ufeff"))


def squash(text):
    """NFKC, invisible characters dropped, whitespace collapsed, trimmed."""
    if text is None:
        return ""
    return SPACE.sub(" ", unicodedata.normalize("NFKC", text).translate(INVISIBLE)).strip()


def visible(text):
    """The text a reader sees: citation links reduced to their visible text, the text's own
    dollar signs ("\\$") bare, then squashed."""
    return squash(CITATION_LINK.sub(r"\1", text or "").replace("\\$", "$"))


def loose(text):
    """For headings and titles of references: case-, whitespace- and punctuation-insensitive."""
    kept = "".join(c if c.isalnum() else " " for c in squash(text).casefold())
    return SPACE.sub(" ", kept).strip()


def latex(text):
    """LaTeX compared without spaces and without braces around single sub/superscripts."""
    return SINGLE_BRACED.sub(r"\1\2", SPACE.sub("", unicodedata.normalize("NFKC", text or "")))
