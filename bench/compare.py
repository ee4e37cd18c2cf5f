#!/usr/bin/env python3
"""Times scrivane beside the plain-text extractors pdftotext and `mutool draw -F txt`.

Default: every real paper of ../shared/papers (when present) and every corpus file, or the
files given. The commands run one after another, file by file and round by round, so that
machine noise hits them alike. Per file it prints the median wall time of each command, the
ratio of scrivane's to each of the others, and the peak resident memory of each; then, for the
papers and for the corpus, the median of the per-file ratios and the median peak memory.

--long builds one document of --pages pages from the corpus (qpdf --pages) and times scrivane on
its first 10, 100, ... pages: the milliseconds per page and the peak memory show whether the
cost follows the page count and memory the largest page.

    bench/compare.py [--runs 5] [--mode convert|dump] [--format md] [files...]
    bench/compare.py --long [--pages 1000] [--runs 3] [--distinct]
"""
import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
CORPUS = ROOT / "tests" / "corpus"
PAPERS = ROOT.parent / "shared" / "papers"
# scrivane refuses the scanned file by design; the "-secret" copies need a password that
# no command is given.
SKIP = {"scanned.pdf"}


def measure(argv):
    """Wall seconds, CPU seconds (user + system) and peak RSS (KiB) of one run of argv, output
    discarded."""
    # GNU time reports the command's own peak; a child forked straight from this interpreter
    # would report the interpreter's resident size as its peak.
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        code = subprocess.call(["/usr/bin/time", "-f", "%U %S %M", "-o", report.name, *argv],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        fields = report.read().split()
    if len(fields) < 3:
        return elapsed, elapsed, 0, code
    return elapsed, float(fields[-3]) + float(fields[-2]), int(fields[-1]), code


def corpus_files():
    return sorted(p for p in CORPUS.glob("*.pdf") if p.name not in SKIP and "secret" not in p.name)


def commands(args):
    """(name, argv builder) for scrivane and each extractor installed."""
    ours = [args.scrivane, args.mode]
    if args.mode == "convert":
        ours += ["--format", args.format]
    tools = [("scrivane", lambda f: [*ours, str(f)])]
    if shutil.which("mutool"):
        tools.append(("mutool", lambda f: ["mutool", "draw", "-q", "-F", "txt", str(f)]))
    else:
        print("mutool not found (apt-get install mupdf-tools): left out", file=sys.stderr)
    if shutil.which("pdftotext"):
        tools.append(("pdftotext", lambda f: ["pdftotext", str(f), "-"]))
    else:
        print("pdftotext not found (apt-get install poppler-utils): left out", file=sys.stderr)
    return tools


def alternate(tools, path, runs, label):
    """Runs every tool on `path` `runs` times, alternating tools within each round so a change
    of load touches all alike; returns per tool the wall and CPU seconds of each run and the
    peak resident KiB."""
    times = {n: [] for n, _ in tools}
    cpus = {n: [] for n, _ in tools}
    rss = {n: 0 for n, _ in tools}
    for _ in range(runs):
        for name, argv in tools:
            t, cpu, kib, code = measure(argv(path))
            if code != 0 and name == "scrivane":
                print(f"{label}: scrivane exited with {code}", file=sys.stderr)
            times[name].append(t)
            cpus[name].append(cpu)
            rss[name] = max(rss[name], kib)
    return times, cpus, rss


def compare(args):
    if args.files:
        groups = [("given", [pathlib.Path(f) for f in args.files])]
    else:
        groups = []
        if PAPERS.is_dir():
            groups.append(("papers", sorted(PAPERS.glob("*.pdf"))))
        else:
            print(f"{PAPERS} is absent: corpus only", file=sys.stderr)
        groups.append(("corpus", corpus_files()))
    tools = commands(args)
    others = [name for name, _ in tools[1:]]
    print(f"load average before: {os.getloadavg()[0]:.2f}")
    head = f"{'file':40}" + "".join(f"{n + ' ms':>13}" for n, _ in tools)
    head += "".join(f"{'÷' + n:>11}" for n in others)
    head += "".join(f"{'cpu÷' + n:>14}" for n in others)
    head += "".join(f"{n + ' MB':>13}" for n, _ in tools)
    for group, files in groups:
        print(f"\n{group}\n{head}")
        ratios = {n: [] for n in others}
        cpu_ratios = {n: [] for n in others}
        peaks = {n: [] for n, _ in tools}
        for f in files:
            times, cpus, rss = alternate(tools, f, args.runs, f.name)
            med = {n: statistics.median(v) for n, v in times.items()}
            # CPU seconds come in hundredths: a floor keeps a very small file's ratio finite.
            cpu = {n: max(statistics.median(v), 0.005) for n, v in cpus.items()}
            for n in others:
                ratios[n].append(med["scrivane"] / med[n])
                cpu_ratios[n].append(cpu["scrivane"] / cpu[n])
            for n in peaks:
                peaks[n].append(rss[n] / 1024)
            line = f"{f.name[:40]:40}" + "".join(f"{med[n] * 1000:13.1f}" for n, _ in tools)
            line += "".join(f"{med['scrivane'] / med[n]:11.2f}" for n in others)
            line += "".join(f"{cpu['scrivane'] / cpu[n]:14.2f}" for n in others)
            line += "".join(f"{rss[n] / 1024:13.1f}" for n, _ in tools)
            print(line, flush=True)
        line = f"{'median':40}" + " " * 13 * len(tools)
        line += "".join(f"{statistics.median(ratios[n]):11.2f}" for n in others)
        line += "".join(f"{statistics.median(cpu_ratios[n]):14.2f}" for n in others)
        line += "".join(f"{statistics.median(peaks[n]):13.1f}" for n, _ in tools)
        print(line)
        print(f"{'max':40}" + " " * (13 * len(tools) + 25 * len(others)) +
              "".join(f"{max(peaks[n]):13.1f}" for n, _ in tools))
    print(f"\nload average after: {os.getloadavg()[0]:.2f}")
    print("÷X: median per-file ratio of scrivane's wall time to X's; cpu÷X: the same for CPU time "
          "(user + system), which a loaded machine disturbs less; MB: peak resident memory")


def long_document(args):
    if not shutil.which("qpdf"):
        sys.exit("qpdf not found (apt-get install qpdf)")
    counts = [n for n in (10, 100, 1000, 10000) if n < args.pages] + [args.pages]
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        # The corpus once, then that repeated until the longest document is reached.
        once = tmp / "corpus.pdf"
        subprocess.run(["qpdf", "--empty", "--pages", *map(str, corpus_files()), "--", str(once)],
                       check=True)
        per_copy = int(subprocess.run(["qpdf", "--show-npages", str(once)], check=True,
                                      capture_output=True, text=True).stdout)
        copies = -(-args.pages // per_copy)
        # One file named again shares its fonts and images between its copies; copies under
        # names of their own share nothing, as the papers of a volume do.
        sources = [once] * copies
        if args.distinct:
            sources = [tmp / f"copy-{k}.pdf" for k in range(copies)]
            for copy in sources:
                shutil.copyfile(once, copy)
        repeated = tmp / "repeated.pdf"
        subprocess.run(["qpdf", "--empty", "--pages", *map(str, sources), "--", str(repeated)],
                       check=True)
        tools = commands(args)
        print(f"load average before: {os.getloadavg()[0]:.2f}")
        print(f"{'pages':>6}" + "".join(f"{n + ' ms':>13}{'ms/page':>9}{'MB':>8}" for n, _ in tools))
        for count in counts:
            doc = tmp / f"pages-{count}.pdf"
            subprocess.run(["qpdf", str(repeated), "--pages", str(repeated), f"1-{count}", "--",
                            str(doc)], check=True)
            times, _, rss = alternate(tools, doc, args.runs, f"{count} pages")
            line = f"{count:6}"
            for name, _ in tools:
                t = statistics.median(times[name])
                line += f"{t * 1000:13.0f}{t * 1000 / count:9.1f}{rss[name] / 1024:8.1f}"
            print(line, flush=True)
        print(f"load average after: {os.getloadavg()[0]:.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="runs of each command per file")
    parser.add_argument("--mode", choices=["convert", "dump"], default="convert")
    parser.add_argument("--format", choices=["md", "json", "typst", "text"], default="md")
    parser.add_argument("--scrivane", default=str(ROOT / "build" / "scrivane"))
    parser.add_argument("--long", action="store_true",
                        help="time one long document made from the corpus at growing lengths")
    parser.add_argument("--pages", type=int, default=1000, help="length of the --long document")
    parser.add_argument("--distinct", action="store_true",
                        help="--long: the corpus copies share no font or image, as the papers "
                             "of a volume")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    if args.long:
        long_document(args)
    else:
        compare(args)


if __name__ == "__main__":
    main()
