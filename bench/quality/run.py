"""`make quality`: converts the scored corpus, the real papers, the papers with notes and the
papers with truth from their own LaTeX sources in a process pool, scores them and prints their
tables (see the README, "Measuring quality")."""
import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor

from . import fair, papers, score, source_truth, wordboxes

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = ROOT / "tests" / "corpus"
NOTES = pathlib.Path(__file__).resolve().parent / "papers"


def shared(name):
    """`shared/NAME` beside the checkout, or beside a folder holding it (a worktree one level
    further down finds the same papers)."""
    for parent in ROOT.parents:
        if (parent / "shared" / name).is_dir():
            return parent / "shared" / name
    return ROOT.parent / "shared" / name


PAPERS = shared("papers")
REALTEX = shared("realtex")
TYPST_CHECK = ROOT / "tests" / "node" / "typst-check.js"
TYPST_COMPILER = ROOT / "tests" / "node" / "node_modules" / "@myriaddreamin" / "typst-ts-node-compiler"
# A conversion that takes longer than this is stuck; the report shows it as failed.
CONVERT_TIMEOUT = 120


def convert(scrivane, pdf, fmt, extra=()):
    """(exit status, stdout text, first stderr line, seconds) of one conversion."""
    start = time.perf_counter()
    try:
        result = subprocess.run([str(scrivane), "convert", "-f", fmt, *extra, str(pdf)],
                                capture_output=True, timeout=CONVERT_TIMEOUT)
    except subprocess.TimeoutExpired:
        return -1, "", f"timed out after {CONVERT_TIMEOUT} s", time.perf_counter() - start
    seconds = time.perf_counter() - start
    error = result.stderr.decode("utf-8", "replace").strip().splitlines()
    return result.returncode, result.stdout.decode("utf-8", "replace"), error[0] if error else "", seconds


def structure_job(scrivane, expect_path, pdf, password_option):
    """Converts one document with an expected-structure file to JSON and scores it."""
    expect = json.loads(pathlib.Path(expect_path).read_text(encoding="utf-8"))
    extra = ["--password", expect["password"]] if password_option and expect.get("password") else []
    status, out, error, seconds = convert(scrivane, pdf, "json", extra)
    document = {"title": None, "blocks": []}
    if status == 0:
        try:
            document = json.loads(out)
        except json.JSONDecodeError as err:
            status, error = -2, f"unreadable JSON: {err}"
    # A failed conversion is scored as an empty document, so its figures still count.
    return {"exit": status, "error": error, "seconds": round(seconds, 3), **score.score(expect, document)}


def source_job(scrivane, truth_path, pdf):
    """Converts one paper with truth from its LaTeX source to JSON and scores it."""
    truth = json.loads(pathlib.Path(truth_path).read_text(encoding="utf-8"))
    status, out, error, seconds = convert(scrivane, pdf, "json")
    document = {"title": None, "blocks": []}
    if status == 0:
        try:
            document = json.loads(out)
        except json.JSONDecodeError as err:
            status, error = -2, f"unreadable JSON: {err}"
    result, details = source_truth.score(truth, document)
    return {"exit": status, "error": error, "seconds": round(seconds, 3), **result, "equation_details": details}


def paper_job(scrivane, pdf, typst_dir):
    """Plain-text recall against pdftotext, odd characters, and the Typst output written for
    the checker."""
    status, text, error, seconds = convert(scrivane, pdf, "text")
    body = papers.pdftotext_body(pdf)
    reference = papers.words(body)
    not_body = wordboxes.not_body(scrivane, pdf) if status == 0 else None
    fair_reference, fair_output, mends = fair.fair_words(body, text, not_body)
    fffd, private, ligature = papers.bad_characters(text)
    typst_status, typst, _, _ = convert(scrivane, pdf, "typst")
    typ = None
    if typst_status == 0:
        typ = str(pathlib.Path(typst_dir) / (pathlib.Path(pdf).stem + ".typ"))
        pathlib.Path(typ).write_text(typst, encoding="utf-8")
    return {
        "pages": len(papers.page_sizes(pdf)),
        "words": sum(reference.values()),
        "recall": papers.recall(papers.words(text), reference) if status == 0 else 0.0,
        "fair": papers.recall(fair_output, fair_reference) if status == 0 else 0.0,
        "mends": dict(mends),
        "fffd": fffd, "private_use": private, "ligatures": ligature,
        "typst": None if typ else False, "typst_file": typ, "typst_error": None if typ else "conversion failed",
        "exit": status, "error": error, "seconds": round(seconds, 3),
    }


def check_typst(results):
    """Compiles every Typst output in one node process; fills "typst" with True/False, or
    leaves None when the compiler is not installed."""
    files = [r["typst_file"] for r in results.values() if r.get("typst_file")]
    if not files or not TYPST_COMPILER.is_dir() or not shutil.which("node"):
        return False
    out = subprocess.run(["node", str(TYPST_CHECK), *files], capture_output=True, text=True).stdout
    verdicts = {}
    for line in out.splitlines():
        name, _, verdict = line.partition(".typ: ")
        verdicts[name + ".typ"] = verdict
    for result in results.values():
        if result.get("typst_file"):
            verdict = verdicts.get(result["typst_file"], "no verdict")
            result["typst"] = verdict == "ok"
            result["typst_error"] = None if verdict == "ok" else verdict
    return True


# ---------------------------------------------------------------- formatting


def cell(value, kind):
    if value is None:
        return "–"
    if kind == "flag":
        return "✓" if value >= 1 else "✗"
    if kind == "count":
        return f"{value:g}" if isinstance(value, int) else f"{value:.1f}"
    return f"{100 * value:.0f}"


def average_cell(value, kind):
    if value is None:
        return "–"
    return f"{value:.1f}" if kind == "count" else f"{100 * value:.0f}"


def table(header, rows, aligns):
    """Plain-text table: the first column left-aligned, the rest right-aligned."""
    widths = [max(len(str(r[i])) for r in [header, *rows] if r) for i in range(len(header))]
    def line(row):
        return "  ".join(str(v).ljust(w) if a == "<" else str(v).rjust(w)
                         for v, w, a in zip(row, widths, aligns)).rstrip()
    rule = "  ".join("-" * w for w in widths)
    return [line(header), rule, *[line(r) if r else rule for r in rows]]


def corpus_table(results, title):
    measures = [m for m in score.MEASURES if any(r[m[0]] is not None for r in results.values())]
    header = ["document", *[m[1] for m in measures]]
    rows = []
    for name, result in sorted(results.items()):
        mark = "" if result["exit"] == 0 else " !"
        rows.append([name + mark, *[cell(result[key], kind) for key, _, _, kind in measures]])
    mean = score.averages(list(results.values()))
    rows += [None, ["average", *[average_cell(mean[key], kind) for key, _, _, kind in measures]]]
    lines = [title, *table(header, rows, "<" + ">" * len(measures))]
    lines.append("Shares in %; ✓/✗ exact or not (average: % exact); – not expected there. "
                 "Averages over the documents that have the measure.")
    lines += [f"  {column:<6} {legend}" for _, column, legend, _ in measures]
    lines += [f"  ! {name}: exit {r['exit']}: {r['error']}" for name, r in sorted(results.items()) if r["exit"] != 0]
    return lines, mean


PAPER_COLUMNS = [("pages", "pp"), ("words", "words"), ("recall", "recall"), ("fair", "fair"), ("fffd", "U+FFFD"),
                 ("private_use", "PUA"), ("ligatures", "lig"), ("typst", "typst"), ("exit", "exit"),
                 ("seconds", "s")]


def paper_cell(key, value):
    if key in ("recall", "fair"):
        return "–" if value is None else f"{100 * value:.1f}"
    if key == "typst":
        return {True: "ok", False: "✗", None: "–"}[value]
    if key == "seconds":
        return f"{value:.2f}"
    return str(value)


def summary(results):
    """Median and minimum of each numeric column."""
    out = {"median": {}, "minimum": {}}
    for key, _ in PAPER_COLUMNS:
        values = [r[key] for r in results.values() if isinstance(r.get(key), (int, float)) and not isinstance(r.get(key), bool)]
        if values:
            out["median"][key], out["minimum"][key] = statistics.median(values), min(values)
    return out


def paper_table(results, typst_checked):
    header = ["paper", *[c for _, c in PAPER_COLUMNS]]
    rows = [[name[:44], *[paper_cell(k, r[k]) for k, _ in PAPER_COLUMNS]] for name, r in sorted(results.items())]
    stats = summary(results)
    for label in ("median", "minimum"):
        row = [label]
        for key, _ in PAPER_COLUMNS:
            value = stats[label].get(key)
            row.append("" if value is None or key == "exit" else
                       paper_cell(key, value) if key in ("recall", "fair", "seconds") else f"{value:g}")
        rows.append(row)
    rows.insert(len(results), None)
    lines = ["Real papers (../shared/papers)", *table(header, rows, "<" + ">" * len(PAPER_COLUMNS))]
    compiled = sum(r["typst"] is True for r in results.values())
    failed = sum(r["exit"] != 0 for r in results.values())
    lines.append("  recall  % of pdftotext's body words (top/bottom 7 % cropped) found in `convert -f text`")
    lines.append("  fair    the same with pdftotext's own faults mended, LaTeX read as letters, and the short")
    lines.append("          labels inside real figures and words too small to see left out (fair.py, wordboxes.py);")
    lines.append("          the missing words by kind: python3 bench/quality/losses.py PDF")
    lines.append("  U+FFFD, PUA (private use), lig (U+FB00–FB06): such characters in the text output")
    lines.append(f"  typst   the Typst output compiles: {compiled} of {len(results)}"
                 + ("" if typst_checked else " (compiler not installed: scripts/node-deps.sh)"))
    lines.append(f"  exit    conversion exit status ({failed} non-zero); s: its wall time")
    for name, r in sorted(results.items()):
        if r["exit"] != 0:
            lines.append(f"  ! {name}: exit {r['exit']}: {r['error']}")
    return lines, stats


def notes_table(results):
    keys = [m for m in score.MEASURES if m[0] in ("title", "heading_f1", "heading_level")]
    header = ["paper (notes)", *[m[1] for m in keys]]
    rows = [[name[:44] + ("" if r["exit"] == 0 else " !"), *[cell(r[k], kind) for k, _, _, kind in keys]]
            for name, r in sorted(results.items())]
    mean = score.averages(list(results.values()))
    rows += [None, ["average", *[average_cell(mean[k], kind) for k, _, _, kind in keys]]]
    lines = ["Real papers with notes (bench/quality/papers)", *table(header, rows, "<" + ">" * len(keys))]
    return lines, mean


def source_badness(result):
    """How far a paper falls short over its structure measures: the worst come first."""
    values = [result[k] for k, *_ in source_truth.MEASURES if result.get(k) is not None]
    return sum(1 - v for v in values)


def source_table(results):
    """Papers × measures, worst first, with averages, the pooled equation figures and each
    paper's failing measures."""
    order = sorted(results, key=lambda n: (-source_badness(results[n]), n))
    lines = ["Papers with truth from their LaTeX sources (../shared/realtex)"]
    mean = source_truth.averages(list(results.values()))
    for measures, caption in ((source_truth.MEASURES, None),
                              (source_truth.FIELD_MEASURES, "Reference entries and front matter")):
        present = [m for m in measures if any(r.get(m[0]) is not None for r in results.values())]
        header = ["paper", *[m[1] for m in present]]
        rows = [[name[:44] + ("" if results[name]["exit"] == 0 else " !"),
                 *[cell(results[name][key], kind) for key, _, _, kind, _ in present]] for name in order]
        rows += [None, ["average", *[average_cell(mean[key], kind) for key, _, _, kind, _ in present]]]
        if caption:
            lines += ["", caption]
        lines += table(header, rows, "<" + ">" * len(present))
        lines += [f"  {column:<6} {legend}" for _, column, legend, _, _ in present]
    details = [d for r in results.values() for d in r["equation_details"]]
    equations = source_truth.equation_summary(details)
    exact = {key: [r[key] == 1.0 for r in results.values() if r.get(key) is not None]
             for key in ("equation_count", "table_count", "reference_count")}
    lines.append("  exact counts: " + ", ".join(
        f"{key.split('_')[0]}s {sum(v)}/{len(v)}" for key, v in exact.items() if v))
    if equations["equations"]:
        lines.append(f"  display equations ({equations['equations']}): similarity mean "
                     f"{100 * equations['mean']:.0f}, median {100 * equations['median']:.0f}, "
                     f"{100 * equations['at_least_0_95']:.0f} % at ≥ 95; of the {equations['below_0_8']} "
                     "below 80, doubted (confidence < 0.6): "
                     + ("–" if equations["below_0_8_doubted"] is None
                        else f"{100 * equations['below_0_8_doubted']:.0f} %"))
    lines.append("Failing measures, worst paper first:")
    for name in order:
        failed = source_truth.failures(results[name])
        if results[name]["exit"] != 0:
            failed.insert(0, f"exit {results[name]['exit']}: {results[name]['error']}")
        if failed:
            lines.append(f"  {name[:60]}: {', '.join(failed)}")
    summary = {"average": mean, "equations": equations,
               "exact": {key: share_of(v) for key, v in exact.items()}}
    return lines, summary


def share_of(flags):
    return sum(flags) / len(flags) if flags else None


# ---------------------------------------------------------------- driver


def selected(name, only):
    return not only or any(pattern in name for pattern in only)


def expectations(folder, pdf_folder, only):
    out = {}
    for path in sorted(folder.glob("*.expect.json")):
        name = path.name[: -len(".expect.json")]
        if selected(name, only):
            pdf = json.loads(path.read_text(encoding="utf-8"))["pdf"]
            out[name] = (path, pdf_folder / pdf)
    return out


def main(argv=None):
    parser = argparse.ArgumentParser(prog="bench/quality.py", description=__doc__)
    parser.add_argument("--scrivane", default=str(ROOT / "build" / "scrivane"))
    parser.add_argument("--papers", default=str(PAPERS), help="folder of real papers (default ../shared/papers)")
    parser.add_argument("--only", action="append", default=[], metavar="TEXT",
                        help="only documents whose name contains TEXT (repeatable)")
    parser.add_argument("--no-corpus", action="store_true", help="skip the corpus table")
    parser.add_argument("--no-papers", action="store_true", help="skip both real-paper tables")
    parser.add_argument("--realtex", default=str(REALTEX),
                        help="folder of papers with truth from their sources (default ../shared/realtex)")
    parser.add_argument("--no-realtex", action="store_true", help="skip the source-truth table")
    parser.add_argument("--json", metavar="FILE", help="also write every figure to FILE")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    args = parser.parse_args(argv)

    started = time.perf_counter()
    scrivane = pathlib.Path(args.scrivane)
    if not scrivane.is_file():
        sys.exit(f"quality: {scrivane} not found; run `make build` first")
    help_text = subprocess.run([str(scrivane), "convert", "--help"], capture_output=True, text=True).stdout
    password_option = "--password" in help_text
    papers_dir = pathlib.Path(args.papers)
    have_papers = papers_dir.is_dir() and not args.no_papers

    corpus = {} if args.no_corpus else expectations(CORPUS / "src", CORPUS, args.only)
    notes = expectations(NOTES, papers_dir, args.only) if have_papers else {}
    real = sorted(p for p in papers_dir.glob("*.pdf") if selected(p.stem, args.only)) if have_papers else []
    realtex_dir = pathlib.Path(args.realtex)
    have_realtex = realtex_dir.is_dir() and not args.no_realtex
    truths = sorted(p for p in realtex_dir.glob("*.json") if selected(p.stem, args.only)
                    and (realtex_dir / (p.stem + ".pdf")).is_file()) if have_realtex else []

    report = {"scrivane": str(scrivane)}
    output = []
    with tempfile.TemporaryDirectory(prefix="scrivane-quality-") as typst_dir, \
            ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        corpus_jobs = {n: pool.submit(structure_job, scrivane, e, p, password_option) for n, (e, p) in corpus.items()}
        paper_jobs = {p.stem: pool.submit(paper_job, scrivane, p, typst_dir) for p in real}
        note_jobs = {n: pool.submit(structure_job, scrivane, e, p, password_option) for n, (e, p) in notes.items()}
        source_jobs = {t.stem: pool.submit(source_job, scrivane, t, realtex_dir / (t.stem + ".pdf")) for t in truths}

        if corpus_jobs:
            results = {n: job.result() for n, job in corpus_jobs.items()}
            lines, mean = corpus_table(results, "Scored corpus (tests/corpus/src/*.expect.json)")
            output += [*lines, ""]
            report["corpus"] = {"documents": results, "average": mean}
        if not have_papers:
            reason = "skipped" if args.no_papers else f"{papers_dir} not found"
            output.append(f"Real papers: {reason}; no real-paper table.")
        elif paper_jobs:
            results = {n: job.result() for n, job in paper_jobs.items()}
            checked = check_typst(results)
            for r in results.values():
                r.pop("typst_file", None)
            lines, stats = paper_table(results, checked)
            output += [*lines, ""]
            report["papers"] = {"documents": results, **stats}
        if note_jobs:
            results = {n: job.result() for n, job in note_jobs.items()}
            lines, mean = notes_table(results)
            output += [*lines, ""]
            report["notes"] = {"documents": results, "average": mean}
        if not have_realtex:
            reason = "skipped" if args.no_realtex else f"{realtex_dir} not found"
            output.append(f"Papers with source truth: {reason}; no source-truth table.")
        elif source_jobs:
            results = {n: job.result() for n, job in source_jobs.items()}
            lines, summary = source_table(results)
            output += [*lines, ""]
            report["realtex"] = {"documents": results, **summary}

    report["seconds"] = round(time.perf_counter() - started, 1)
    output.append(f"quality: {report['seconds']} s with {args.jobs} processes")
    print("\n".join(output))
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(report, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")
