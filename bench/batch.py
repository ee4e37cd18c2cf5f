#!/usr/bin/env python3
"""Throughput of `scrivane batch` with 1, 2, ... worker processes on a LocalCluster.

    PYTHONPATH=build/python /usr/bin/python3 bench/batch.py [--workers 1 2] [--repeat 3] [DIR ...]

Each set of PDFs (default: tests/corpus and ../shared/papers when present) is converted
`--repeat` times per worker count, each time into a fresh directory, and the fastest run counts
(other load on the machine only ever slows a run down). The cluster is started and its workers have loaded the
module before the clock starts, so the figures are conversion throughput, not start-up.
"""
import argparse
import os
import pathlib
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]


def warm(client):
    # Every worker loads the module, builds its font index and thread pool on a small file.
    sample = str(ROOT / "tests" / "corpus" / "sample.pdf")

    def load():
        import _scrivane

        _scrivane._limit_threads(1)
        return len(_scrivane.to_text(sample))

    client.run(load)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dirs", nargs="*", type=pathlib.Path)
    parser.add_argument("--workers", nargs="+", type=int, default=[1, 2])
    parser.add_argument("--format", default="md")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    dirs = args.dirs or [d for d in [ROOT / "tests" / "corpus", ROOT.parent / "shared" / "papers"]
                         if d.is_dir()]

    import scrivane
    from distributed import Client, LocalCluster

    print(f"{'inputs':<24} {'workers':>7} {'files':>6} {'failed':>6} {'pages':>6} "
          f"{'seconds':>8} {'files/s':>8} {'pages/s':>8} {'speed-up':>8}")
    for folder in dirs:
        base = None
        for n in args.workers:
            with LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                              host="127.0.0.1", dashboard_address="127.0.0.1:0") as cluster, \
                    Client(cluster) as client, tempfile.TemporaryDirectory() as out:
                warm(client)
                seconds = float("inf")
                for attempt in range(args.repeat):
                    target = pathlib.Path(out) / str(attempt)
                    started = time.monotonic()
                    with open(os.devnull, "w") as quiet:
                        records = scrivane.batch([folder], target,
                                                 scheduler=cluster.scheduler_address,
                                                 format=args.format, password="secret",
                                                 progress=False, log=quiet)
                    seconds = min(seconds, time.monotonic() - started)
            pages = sum(r["pages"] or 0 for r in records)
            failed = sum(r["status"] == "failed" for r in records)
            rate = len(records) / seconds
            base = base or rate
            print(f"{folder.name:<24} {n:>7} {len(records):>6} {failed:>6} {pages:>6} "
                  f"{seconds:>8.2f} {rate:>8.2f} {pages / seconds:>8.1f} {rate / base:>7.2f}x",
                  flush=True)


if __name__ == "__main__":
    sys.exit(main())
