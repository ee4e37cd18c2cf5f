"""The conversion functions: the native module's text results, JSON parsed into dictionaries."""

from __future__ import annotations

import json
import os
from typing import Any, Dict, Literal, Optional, Tuple, Union

import _scrivane

#: The compression levels; None, "off" and "none" all mean no compression.
CavemanLevel = Optional[Literal["off", "none", "light", "hard"]]

#: A file-system path as a string or a path object.
PathArg = Union[str, "os.PathLike[str]"]


def _path(path: PathArg) -> str:
    # Path objects are accepted here; the native module takes str only and raises TypeError
    # for anything else (bytes included).
    return os.fspath(path)


def to_markdown(path: PathArg, caveman: CavemanLevel = None,
                password: Optional[str] = None) -> str:
    """Converts a PDF to GitHub-flavoured Markdown.

    Citations link to their references (``[[2](#ref-2)]``); figures carry no image files.
    """
    return _scrivane.to_markdown(_path(path), caveman, password)


def to_typst(path: PathArg, caveman: CavemanLevel = None,
             password: Optional[str] = None) -> str:
    """Converts a PDF to Typst markup, which models figures, tables and references natively."""
    return _scrivane.to_typst(_path(path), caveman, password)


def to_text(path: PathArg, caveman: CavemanLevel = None,
            password: Optional[str] = None) -> str:
    """Converts a PDF to plain text, for indexing and search."""
    return _scrivane.to_text(_path(path), caveman, password)


def to_dict(path: PathArg, caveman: CavemanLevel = None,
            password: Optional[str] = None) -> Dict[str, Any]:
    """Converts a PDF to the document model, which every other format renders.

    The dictionary has the keys ``"title"`` (a string or ``None``), ``"blocks"`` (the blocks
    in reading order, each with ``"kind"``, ``"text"``, ``"page"`` (zero-based), ``"bbox"``
    and ``"size"``, and where they apply ``"asset"``, ``"table"``, ``"math"`` and
    ``"reference"``) and ``"sections"`` (the section tree over block indices). With
    ``caveman`` the blocks carry the same compressed text as the Markdown would.
    """
    return json.loads(_scrivane.to_json(_path(path), caveman, password))


def convert(path: PathArg, caveman: CavemanLevel = None,
            password: Optional[str] = None) -> Tuple[str, Dict[str, Any]]:
    """Converts a PDF once, returning its Markdown and its document model.

    Both come from a single conversion: the same as ``to_markdown`` and ``to_dict`` together,
    at half the cost.
    """
    markdown, model = _scrivane.convert_json(_path(path), caveman, password)
    return markdown, json.loads(model)


def extract(path: PathArg, password: Optional[str] = None) -> Dict[str, Any]:
    """Extracts the page primitives without interpreting them. For diagnostics.

    The dictionary has the keys ``"fonts"`` (the font table) and ``"pages"`` (per page its
    size, glyphs, paths and images, in points from the top-left corner). A scanned PDF is
    refused as in every conversion.
    """
    return json.loads(_scrivane.extract_json(_path(path), password))
