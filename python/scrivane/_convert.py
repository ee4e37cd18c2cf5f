"""The conversion functions: the native module's text results, JSON parsed into dictionaries."""

from __future__ import annotations

import json
import os
from typing import Any, Dict, Iterable, Literal, Optional, Tuple, Union

import _scrivane

#: The compression levels; None, "off" and "none" all mean no compression.
CavemanLevel = Optional[Literal["off", "none", "light", "hard"]]

#: A file-system path as a string or a path object.
PathArg = Union[str, "os.PathLike[str]"]

#: Pages numbered from 1 as PDF viewers number them: "120-135,140" ("120-" runs to the last
#: page), one page, or page numbers such as range(120, 136).
PagesArg = Union[None, str, int, Iterable[int]]


def _path(path: PathArg) -> str:
    # Path objects are accepted here; the native module takes str only and raises TypeError
    # for anything else (bytes included).
    return os.fspath(path)


def _pages(pages: PagesArg) -> Optional[str]:
    # The native module takes the text form only; numbers are written into it.
    if pages is None or isinstance(pages, str):
        return pages
    if isinstance(pages, bool):
        raise TypeError("pages must be a str, an int or page numbers, not bool")
    if isinstance(pages, int):
        return str(pages)
    numbers = []
    for page in pages:
        if isinstance(page, bool) or not isinstance(page, int):
            raise TypeError(f"pages must hold page numbers (int), not {type(page).__name__}")
        if page < 1:
            raise ValueError(f"pages: {page}: pages are numbered from 1")
        numbers.append(str(page))
    if not numbers:
        raise ValueError("pages: no pages given")
    return ",".join(numbers)


def to_markdown(path: PathArg, caveman: CavemanLevel = None,
                password: Optional[str] = None, pages: PagesArg = None,
                front_matter: bool = False) -> str:
    """Converts a PDF to GitHub-flavoured Markdown.

    Citations link to their references (``[[2](#ref-2)]``); figures carry no image files.
    With ``front_matter``, the text opens with a YAML header of the paper's title, authors,
    abstract, keywords and identifiers.
    """
    return _scrivane.to_markdown(_path(path), caveman, password, _pages(pages),
                                 front_matter=front_matter)


def to_typst(path: PathArg, caveman: CavemanLevel = None,
             password: Optional[str] = None, pages: PagesArg = None) -> str:
    """Converts a PDF to Typst markup, which models figures, tables and references natively."""
    return _scrivane.to_typst(_path(path), caveman, password, _pages(pages))


def to_text(path: PathArg, caveman: CavemanLevel = None,
            password: Optional[str] = None, pages: PagesArg = None) -> str:
    """Converts a PDF to plain text, for indexing and search."""
    return _scrivane.to_text(_path(path), caveman, password, _pages(pages))


def to_dict(path: PathArg, caveman: CavemanLevel = None,
            password: Optional[str] = None, pages: PagesArg = None) -> Dict[str, Any]:
    """Converts a PDF to the document model, which every other format renders.

    The dictionary has the keys ``"title"`` (a string or ``None``), ``"blocks"`` (the blocks
    in reading order, each with ``"kind"``, ``"text"``, ``"page"`` (zero-based), ``"bbox"``
    and ``"size"``, and where they apply ``"asset"``, ``"table"``, ``"math"`` and
    ``"reference"``) and ``"sections"`` (the section tree over block indices). With
    ``caveman`` the blocks carry the same compressed text as the Markdown would.
    """
    return json.loads(_scrivane.to_json(_path(path), caveman, password, _pages(pages)))


def convert(path: PathArg, caveman: CavemanLevel = None,
            password: Optional[str] = None,
            pages: PagesArg = None) -> Tuple[str, Dict[str, Any]]:
    """Converts a PDF once, returning its Markdown and its document model.

    Both come from a single conversion: the same as ``to_markdown`` and ``to_dict`` together,
    at half the cost.
    """
    markdown, model = _scrivane.convert_json(_path(path), caveman, password, _pages(pages))
    return markdown, json.loads(model)


def extract(path: PathArg, password: Optional[str] = None) -> Dict[str, Any]:
    """Extracts the page primitives without interpreting them. For diagnostics.

    The dictionary has the keys ``"fonts"`` (the font table) and ``"pages"`` (per page its
    size, glyphs, paths and images, in points from the top-left corner). A scanned PDF is
    refused as in every conversion.
    """
    return json.loads(_scrivane.extract_json(_path(path), password))
