#!/usr/bin/env python3
"""Throughput of `scrivane batch` by worker count.

    PYTHONPATH=build/python /usr/bin/python3 bench/batch.py [--workers 1 2] [--repeat 5]
        [--processes] [--cpu] [DIR ...]

Each set of PDFs (default: tests/corpus and ../shared/papers when present) is converted
`--repeat` times per worker count, each time into a fresh directory, the way `scrivane batch
--workers N` does without a scheduler: a child process whose LocalCluster converts N files at a
time on threads. The clock runs from the child's cluster running to the last record, so the
figures are conversion throughput; the fixed cost of a run (child, Dask and cluster started and
stopped) is shown apart. The fastest run counts (other load on the machine only ever slows a run
down). `--cpu` adds a line per run with the CPU time a file of the child's threads by role.
`--processes` measures instead a LocalCluster of N single-threaded worker processes, started and
warm before the clock starts, reached by its address as with `--scheduler`.
"""
import argparse
import importlib
import os
import pathlib
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]


def local_run(folder, out, workers, format, probe=False):
    """Seconds from the cluster running to the last record, seconds before and after that
    (start-up and shut-down), and the records."""
    batch = importlib.import_module("scrivane.batch")
    jobs = sorted(batch.plan([folder], out, format), key=batch._size, reverse=True)
    records, ready, last = [], [], []

    def record(result):
        records.append(result)
        last[:] = [time.monotonic()]

    started = time.monotonic()
    batch._convert_locally(jobs, format, None, "secret", workers, record,
                           task="batch_probe:convert" if probe else None,
                           ready=lambda: ready.append(time.monotonic()))
    ended = time.monotonic()
    if probe:
        cpu_line(records, ready[0])
    return last[0] - ready[0], ended - started - (last[0] - ready[0]), records


def cpu_line(records, ready):
    """Prints the CPU time per file of the child's threads by role, from the first conversion
    starting to the last ending, and the wait from the cluster running to the first start."""
    probes = [r["probe"] for r in records if "probe" in r]
    first = min(probes, key=lambda p: p["started"])
    last = max(probes, key=lambda p: p["ended"])
    spent = {role: (last["after"][role] - first["before"][role]) * 1000 / len(probes)
             for role in first["before"]}
    print("    CPU ms a file: " + ", ".join(f"{role} {ms:.2f}" for role, ms in spent.items()) +
          f"; first file started {(first['started'] - ready) * 1000:.1f} ms after the cluster"
          " ran", flush=True)


def process_runs(folder, workers, format, repeat):
    import scrivane
    from distributed import Client, LocalCluster

    def load():
        import _scrivane

        _scrivane._limit_threads(1)
        return len(_scrivane.to_text(str(ROOT / "tests" / "corpus" / "sample.pdf")))

    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      host="127.0.0.1", dashboard_address="127.0.0.1:0") as cluster, \
            Client(cluster) as client, tempfile.TemporaryDirectory() as out:
        client.run(load)
        for attempt in range(repeat):
            started = time.monotonic()
            with open(os.devnull, "w") as quiet:
                records = scrivane.batch([folder], pathlib.Path(out) / str(attempt),
                                         scheduler=cluster.scheduler_address, format=format,
                                         password="secret", progress=False, log=quiet)
            yield time.monotonic() - started, 0.0, records


def local_runs(folder, workers, format, repeat, probe=False):
    with tempfile.TemporaryDirectory() as out:
        for attempt in range(repeat):
            yield local_run(folder, pathlib.Path(out) / str(attempt), workers, format, probe)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dirs", nargs="*", type=pathlib.Path)
    parser.add_argument("--workers", nargs="+", type=int, default=[1, 2])
    parser.add_argument("--format", default="md")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--processes", action="store_true",
                        help="single-threaded worker processes instead of the default")
    parser.add_argument("--cpu", action="store_true",
                        help="also print, for each run, the CPU time a file of the child's "
                             "conversion threads, event loop and other threads (Linux), which "
                             "other load on the machine distorts far less than the wall clock")
    args = parser.parse_args()
    if args.cpu:
        # The child imports the probing task from here.
        os.environ["PYTHONPATH"] = os.pathsep.join(
            [str(ROOT / "bench")] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep)
                                     if p])
    dirs = args.dirs or [d for d in [ROOT / "tests" / "corpus", ROOT.parent / "shared" / "papers"]
                         if d.is_dir()]
    if args.processes:
        runs = process_runs
    else:
        def runs(folder, n, format, repeat):
            return local_runs(folder, n, format, repeat, args.cpu)

    print(f"{'inputs':<24} {'workers':>7} {'files':>6} {'failed':>6} {'pages':>6} "
          f"{'seconds':>8} {'files/s':>8} {'pages/s':>8} {'speed-up':>8} {'fixed':>8}")
    for folder in dirs:
        base = None
        for n in args.workers:
            seconds, startup = float("inf"), float("inf")
            for took, setup, records in runs(folder, n, args.format, args.repeat):
                seconds, startup = min(seconds, took), min(startup, setup)
            pages = sum(r["pages"] or 0 for r in records)
            failed = sum(r["status"] == "failed" for r in records)
            rate = len(records) / seconds
            base = base or rate
            print(f"{folder.name:<24} {n:>7} {len(records):>6} {failed:>6} {pages:>6} "
                  f"{seconds:>8.3f} {rate:>8.1f} {pages / seconds:>8.1f} {rate / base:>7.2f}x "
                  f"{startup:>8.2f}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
