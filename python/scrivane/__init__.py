"""Convert born-digital scientific PDFs to Markdown, Typst, plain text or the document model.

Text renderings come back as strings, the document model and the page primitives as
dictionaries. Every function takes the path of a PDF file, converts it with the interpreter
lock released (so threads convert different files in parallel) and raises:

- ``ScannedDocument`` (a ``ValueError``) for a PDF that is images without text;
- ``ValueError`` for a file that cannot be opened or read as a PDF, or an unknown caveman level;
- ``OSError`` for an I/O failure.

``password`` opens a file encrypted with a user password: without it such a file raises
``ValueError`` "... needs a password", with a wrong one "... wrong password".

``pages`` converts only those pages, numbered from 1 as PDF viewers number them: ``"120-135,140"``
(``"120-"`` runs to the last page), one page number, or page numbers such as ``range(120, 136)``.
The blocks keep the page numbers (from 0) of the whole document; a page past the end raises
``ValueError``.

``caveman`` strips grammatical scaffolding from the prose for models that charge by the token:
``None``, ``"off"`` or ``"none"`` leave it alone, ``"light"`` drops articles, copulas and stock
phrases, ``"hard"`` also prepositions, pronouns and filler. Titles, headings, tables,
equations, references, numbers, mathematics and citation links are never touched.

``batch`` converts many files on a Dask cluster with a manifest of what it did (see
``scrivane.batch``).

The same command line as the ``scrivane`` executable runs as ``python -m scrivane`` (and as
the ``scrivane`` command of an installed package), with ``batch`` added.
"""

from _scrivane import ScannedDocument, __version__

from .batch import batch
from ._convert import (
    CavemanLevel,
    convert,
    extract,
    to_dict,
    to_markdown,
    to_text,
    to_typst,
)

__all__ = [
    "CavemanLevel",
    "ScannedDocument",
    "__version__",
    "batch",
    "convert",
    "extract",
    "to_dict",
    "to_markdown",
    "to_text",
    "to_typst",
]
