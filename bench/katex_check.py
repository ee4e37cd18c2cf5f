"""Parses every formula the converter writes for a set of PDFs with KaTeX (display mode): the
displayed equations with their numbers and the $…$ formulas of the prose. Too slow for the
test suite over real papers; run it beside `make quality`:

    python3 bench/katex_check.py                      # the corpus, ../shared/papers, ../shared/realtex
    python3 bench/katex_check.py DIR_OR_PDF ...       # any folders or files

Prints each formula that fails with its file, a count per folder, and exits 1 when any fails
(2 when node or KaTeX is missing: scripts/node-deps.sh installs them)."""
import argparse
import json
import pathlib
import re
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = pathlib.Path(__file__).resolve().parents[1]
NODE_DIR = ROOT / "tests" / "node"
CHECK = NODE_DIR / "katex-check.js"
sys.path.insert(0, str(ROOT / "bench"))
from quality.run import shared  # noqa: E402  (the folders `make quality` reads)

DEFAULTS = [ROOT / "tests" / "corpus", shared("papers"), shared("realtex")]
# A "$" that no backslash escapes opens or closes a formula ("\$" is a dollar sign of the text).
INLINE = re.compile(r"(?<!\\)\$((?:[^$\\]|\\.)+)\$")
TAG = re.compile(r"\\tag\*?\s*\{")


def formulas(document):
    """Every LaTeX string of a converted document, as the Markdown writer shows it."""
    for block in document.get("blocks", []):
        math = block.get("math")
        if math is not None:
            own = TAG.search(math.get("latex", "")) is not None
            number = math.get("number")
            yield math["latex"] + (f" \\tag{{{number}}}" if number is not None and not own else "")
        for match in INLINE.finditer(block.get("text", "")):
            yield match.group(1)


def convert(scrivane, pdf):
    result = subprocess.run([str(scrivane), "convert", "-f", "json", str(pdf)], capture_output=True,
                            timeout=300)
    if result.returncode != 0:
        return []
    try:
        return list(formulas(json.loads(result.stdout)))
    except json.JSONDecodeError:
        return []


def failures(strings):
    """(number parsed, [(formula, message)]) from one KaTeX run over `strings`."""
    run = subprocess.run(["node", str(CHECK)], input=json.dumps(strings), text=True,
                         capture_output=True, cwd=NODE_DIR)
    failed = []
    summary = None
    for line in run.stdout.splitlines():
        if line.startswith("katex: "):
            summary = line
        elif line.startswith('"') and '": ' in line:
            latex, message = line.split('": ', 1)
            failed.append((json.loads(latex + '"'), message))
    if summary is None:
        raise RuntimeError(f"KaTeX check did not finish: {run.stderr.strip()[:500]}")
    return int(summary.split()[1]), failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("paths", nargs="*", type=pathlib.Path)
    parser.add_argument("--scrivane", type=pathlib.Path, default=ROOT / "build" / "scrivane")
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()
    if shutil.which("node") is None or not (NODE_DIR / "node_modules" / "katex").is_dir():
        print("katex_check: node or the katex package is missing (run scripts/node-deps.sh)")
        return 2
    total_failed = 0
    for path in args.paths or DEFAULTS:
        pdfs = sorted(path.glob("*.pdf")) if path.is_dir() else [path]
        if not pdfs:
            continue
        with ThreadPoolExecutor(args.jobs) as pool:
            per_file = list(pool.map(lambda pdf: (pdf, convert(args.scrivane, pdf)), pdfs))
        strings, owner = [], []
        for pdf, found in per_file:
            strings += found
            owner += [pdf.name] * len(found)
        parsed, failed = failures(strings)
        where = {latex: name for latex, name in zip(strings, owner)}
        for latex, message in failed:
            print(f"{where.get(latex, '?')}: {json.dumps(latex)}: {message}")
        print(f"{path}: {len(pdfs)} files, {len(strings)} formulas, {parsed} parsed, {len(failed)} failed")
        total_failed += len(failed)
    return 1 if total_failed else 0


if __name__ == "__main__":
    sys.exit(main())
