"""The outputs are accepted by the programs that read them: every corpus document's Typst
compiles with the Typst compiler, and its Markdown renders with cmark-gfm with every table as
a table and every citation link pointing at an anchor of the same document."""

import json
import pathlib
import re
import shutil
import subprocess

import pytest

import _scrivane

from conftest import CORPUS, SOURCE_DIR

NODE_DIR = SOURCE_DIR / "tests" / "node"


def documents():
    """(name, keyword arguments) of every corpus PDF that converts."""
    for pdf in sorted(pathlib.Path(CORPUS).glob("*.pdf")):
        if pdf.name == "scanned.pdf":
            continue
        yield pdf, {"password": "secret"} if "-secret" in pdf.name else {}


def typst_compiler():
    """The node binary once the compiler is installed (scripts/node-deps.sh installs it from
    the lock file, or says why it cannot), else None."""
    node = shutil.which("node")
    if node is None:
        return None
    subprocess.run([str(SOURCE_DIR / "scripts" / "node-deps.sh")], capture_output=True)
    found = subprocess.run([node, "-e", "require.resolve('@myriaddreamin/typst-ts-node-compiler')"],
                           cwd=NODE_DIR, capture_output=True)
    return node if found.returncode == 0 else None


def test_every_corpus_document_compiles_as_typst(tmp_path):
    node = typst_compiler()
    if node is None:
        pytest.skip("the Typst compiler (npm @myriaddreamin/typst-ts-node-compiler) cannot be "
                    "installed here: node or the npm registry is missing")
    files = []
    formulas = 0
    for pdf, options in documents():
        target = tmp_path / f"{pdf.stem}.typ"
        typst = _scrivane.to_typst(str(pdf), **options)
        # The compiler alone must do: no package, which a user without network cannot fetch.
        assert "#import" not in typst, pdf.name
        formulas += typst.count("$")
        target.write_text(typst, encoding="utf-8")
        files.append(str(target))
    assert formulas > 100, "the corpus has fewer formulas than it should"
    result = subprocess.run([node, str(NODE_DIR / "typst-check.js"), *files],
                            capture_output=True, text=True, cwd=NODE_DIR)
    failures = [line for line in result.stdout.splitlines() if not line.endswith(": ok")]
    assert result.returncode == 0 and not failures, "\n".join(failures) + result.stderr
    assert len(result.stdout.splitlines()) == len(files)


@pytest.mark.skipif(shutil.which("cmark-gfm") is None, reason="cmark-gfm is not installed")
def test_markdown_renders_tables_as_tables_and_citations_as_links_to_anchors():
    tables = links = 0
    for pdf, options in documents():
        markdown, model = _scrivane.convert_json(str(pdf), **options)
        model = json.loads(model)
        html = subprocess.run(["cmark-gfm", "--unsafe", "--extension", "table"], input=markdown,
                              capture_output=True, text=True, check=True).stdout
        want = sum(1 for block in model["blocks"]
                   if block.get("table") and any(block["table"]["rows"]))
        assert html.count("<table>") == want, pdf.name
        anchors = re.findall(r'<a id="(ref-[^"]+)"', html)
        targets = re.findall(r'<a href="#(ref-[^"]+)"', html)
        # Every link the writer made is a link in the rendering, and it has somewhere to go.
        assert len(targets) == markdown.count("](#ref-"), pdf.name
        assert set(targets) <= set(anchors), (pdf.name, sorted(set(targets) - set(anchors)))
        tables += want
        links += len(targets)
    assert tables >= 5 and links >= 20, "the corpus has fewer tables or citations than it should"
