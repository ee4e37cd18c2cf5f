"""Every LaTeX string the converter writes for the corpus parses in KaTeX: the displayed
equations (with their \\tag) and the $...$ formulas inside the prose."""

import json
import pathlib
import re
import shutil
import subprocess

import pytest

import _scrivane

from conftest import CORPUS, SOURCE_DIR

NODE_DIR = SOURCE_DIR / "tests" / "node"
CHECK = NODE_DIR / "katex-check.js"
# Password-protected copies need a password the module does not take; their text is short.pdf's.
SKIP = {"scanned.pdf"}


def katex_available():
    node = shutil.which("node")
    if node is None:
        return False
    found = subprocess.run([node, "-e", "require.resolve('katex')"], cwd=NODE_DIR,
                           capture_output=True)
    return found.returncode == 0


# A "$" that no backslash escapes opens or closes a formula ("\\$" is a dollar sign of the text).
INLINE = re.compile(r"(?<!\\)\$((?:[^$\\]|\\.)+)\$")


def latex_of(document):
    for block in document["blocks"]:
        math = block.get("math")
        if math is not None:
            own = "\\tag{" in math["latex"]
            tag = f" \\tag{{{math['number']}}}" if "number" in math and not own else ""
            yield math["latex"] + tag
        for match in INLINE.finditer(block["text"]):
            yield match.group(1)


@pytest.mark.skipif(not katex_available(),
                    reason="node or the katex package is missing (run scripts/node-deps.sh)")
def test_every_corpus_formula_parses_in_katex():
    strings = []
    for pdf in sorted(pathlib.Path(CORPUS).glob("*.pdf")):
        if pdf.name in SKIP or "-secret" in pdf.name:
            continue
        strings.extend(latex_of(json.loads(_scrivane.to_json(str(pdf)))))
    assert len(strings) > 50, "the corpus has fewer formulas than it should"
    result = subprocess.run(["node", str(CHECK)], input=json.dumps(strings), text=True,
                            capture_output=True, cwd=NODE_DIR)
    assert result.returncode == 0, result.stdout + result.stderr
