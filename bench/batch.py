#!/usr/bin/env python3
"""Throughput of `scrivane batch` by worker count.

    PYTHONPATH=build/python /usr/bin/python3 bench/batch.py [--workers 1 2] [--repeat 5]
        [--processes] [--cpu] [--sched] [--ceiling [--quiet SECONDS]] [DIR ...]

Each set of PDFs (default: tests/corpus and ../shared/papers when present) is converted
`--repeat` times per worker count, each time into a fresh directory, the way `scrivane batch
--workers N` does without a scheduler: a child process whose LocalCluster converts N files at a
time on threads. The clock runs from the child's cluster running to the last record, so the
figures are conversion throughput; the fixed cost of a run (child, Dask and cluster started and
stopped) is shown apart. The fastest run counts (other load on the machine only ever slows a run
down). `--cpu` adds a line per run with the CPU time a file of the child's threads by role,
how long after the cluster ran the client was handed the tasks, the scheduler received them and
the first file started, and how long conversion slots stood idle while files were still to
start; `--sched` (root,
`perf`) instead a line saying how both CPUs were spent while the run converted: its
conversions, its event loop, other processes, idle, how long a conversion waited for a CPU
or slept (the interpreter lock) inside a file, and the first file's wait and the slots left idle
as `--cpu` says them (its probe, lighter, leaves them less disturbed): other load is then seen
rather than guessed.
`--processes` measures instead a LocalCluster of N single-threaded worker processes, started and
warm before the clock starts, reached by its address as with `--scheduler`.

`--ceiling` measures what the machine allows without Dask, each run in a fresh process readied
before the clock starts as the batch child readies itself while Dask starts (dictionaries loaded,
the first files converted once): the same conversions (`convert_one`, largest
first) on one thread, on a pool of two threads, and in two independent single-threaded
processes each given half the files (dealt by size, largest first). Each round runs these and
the Dask path with one and two workers back to back, so that other load on the machine falls
on all of them alike; the ratios are taken round by round and their median shown, with the
CPU time a file (which load distorts far less than the wall clock).
"""
import argparse
import importlib
import json
import os
import pathlib
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]


def local_run(folder, out, workers, format, probe=False, sched=False):
    """Seconds from the cluster running to the last record, seconds before and after that
    (start-up and shut-down), and the records."""
    batch = importlib.import_module("scrivane.batch")
    if sched:
        # Every CPU's switches, stamped with the monotonic clock that the probes read.
        trace = tempfile.NamedTemporaryFile(suffix=".perf")
        recorder = subprocess.Popen(["perf", "sched", "record", "-a", "-k", "mono", "-o",
                                     trace.name], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        time.sleep(0.5)  # perf's own start
    jobs = sorted(batch.plan([folder], out, format), key=batch._size, reverse=True)
    records, ready, last = [], [], []

    def record(result):
        records.append(result)
        last[:] = [time.monotonic()]

    started = time.monotonic()
    batch._convert_locally(jobs, format, None, "secret", workers, record,
                           task=("batch_probe:mark" if sched else
                                 "batch_probe:convert" if probe else None),
                           ready=lambda: ready.append(time.monotonic()))
    ended = time.monotonic()
    if probe and not sched:
        cpu_line(records, ready[0], workers)
    if sched:
        recorder.send_signal(signal.SIGINT)
        recorder.wait()
        sched_line(records, trace.name, ready[0], workers)
        trace.close()
    return last[0] - ready[0], ended - started - (last[0] - ready[0]), records


def cpu_line(records, ready, workers):
    """Prints the CPU time per file of the child's threads by role, from the first conversion
    starting to the last ending, the wait from the cluster running to the first start, and how
    long conversion slots stood idle while files were still to start (the hand-off from one file
    to the next, which the spare threads are there to shorten)."""
    probes = [r["probe"] for r in records if "probe" in r]
    first = min(probes, key=lambda p: p["started"])
    last = max(probes, key=lambda p: p["ended"])
    spent = {role: (last["after"][role] - first["before"][role]) * 1000 / len(probes)
             for role in first["before"]}
    print("    CPU ms a file: " + ", ".join(f"{role} {ms:.2f}" for role, ms in spent.items()) +
          f"; {dispatch(first, ready)}; slots idle {idle_slots(probes, workers) * 1000:.1f} ms",
          flush=True)


def dispatch(first, ready):
    """When, after the cluster ran, the client was handed the tasks, the scheduler received them
    and the first file started."""
    stamps = first.get("dispatch", {})
    steps = [f"{what} {(stamps[key] - ready) * 1000:.1f}" for key, what in
             [("map", "tasks to the client"), ("graph", "at the scheduler")] if key in stamps]
    return ", ".join(steps + [f"first file started {(first['started'] - ready) * 1000:.1f} ms "
                              "after the cluster ran"])


def idle_slots(probes, workers):
    """Seconds of conversion slots left idle between the first and the last file starting."""
    events = sorted([(p["started"], 1) for p in probes] + [(p["ended"], -1) for p in probes])
    last_start = max(p["started"] for p in probes)
    idle, busy, since = 0.0, 0, events[0][0]
    for at, change in events:
        if since < last_start:
            idle += max(0, workers - busy) * (min(at, last_start) - since)
        busy, since = busy + change, at
    return idle


SWITCH = re.compile(r"^\s*([\d.]+)\s+\[\d+\]\s+(.+?)\[(\d+)(?:/(\d+))?\]\s+([\d.]+)\s+"
                    r"([\d.]+)\s+([\d.]+)\s+(\S+)")


def sched_line(records, trace, ready, workers):
    """Prints how both CPUs were spent from the first conversion starting to the last ending,
    read from the kernel's record of thread switches: the conversion threads, the child's other
    threads (Dask's event loop), other processes and idle; and, inside the conversions, the time
    their threads waited for a CPU held by another thread (preempted) or slept (the interpreter
    lock, I/O); then the first file's wait and the slots left idle, as `cpu_line`."""
    probes = [r["probe"] for r in records if "probe" in r]
    start, end = min(p["started"] for p in probes), max(p["ended"] for p in probes)
    files = {}
    for p in probes:
        files.setdefault(p["thread"], []).append((p["started"], p["ended"]))
    text = subprocess.run(["perf", "sched", "timehist", "--state", "-i", trace],
                          capture_output=True, text=True).stdout

    def overlap(a, b, spans):
        return sum(max(0.0, min(b, e) - max(a, s)) for s, e in spans)

    switches = []
    for line in text.splitlines():
        match = SWITCH.match(line)
        if match:
            at, name, tid, pid, wait, delay, ran, now = match.groups()
            switches.append((float(at), name, int(tid), int(pid or tid), float(wait) / 1e3,
                             float(delay) / 1e3, float(ran) / 1e3, now))
    child = next((pid for _, _, tid, pid, *_ in switches if tid in files), None)
    others = "the child's other threads"
    spent = {"conversions": 0.0, others: 0.0, "other processes": 0.0, "idle": 0.0}
    preempted = asleep = 0.0
    state = {}
    for at, name, tid, pid, wait, delay, ran, now in switches:
        if tid in files:
            # Off the CPU before being woken: preempted if it was switched out runnable (R),
            # else asleep. Then waiting for a CPU from its wake-up to running.
            before, state[tid] = state.get(tid), now
            off = overlap(at - ran - delay - wait, at - ran - delay, files[tid])
            if before == "R":
                preempted += off
            else:
                asleep += off
            preempted += overlap(at - ran - delay, at - ran, files[tid])
        ran = max(0.0, min(at, end) - max(at - ran, start))
        if tid in files:
            spent["conversions"] += ran
        elif name.startswith("<idle>"):
            spent["idle"] += ran
        elif pid == child:
            spent[others] += ran
        else:
            spent["other processes"] += ran
    cpus = 2 * (end - start) / 100
    per_file = 1000 / len(probes)
    print(f"    CPUs for {(end - start) * 1000:.0f} ms: " +
          ", ".join(f"{role} {seconds / cpus:.0f}%" for role, seconds in spent.items()) +
          f"; a file: conversion {spent['conversions'] * per_file:.2f} ms, the child's other "
          f"threads {spent[others] * per_file:.2f} ms, inside the conversion "
          f"waiting for a CPU {preempted * per_file:.2f} ms, asleep {asleep * per_file:.2f} ms; "
          f"{dispatch(min(probes, key=lambda p: p['started']), ready)}; slots idle "
          f"{idle_slots(probes, workers) * 1000:.1f} ms", flush=True)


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


def local_runs(folder, workers, format, repeat, probe=False, sched=False):
    with tempfile.TemporaryDirectory() as out:
        for attempt in range(repeat):
            yield local_run(folder, pathlib.Path(out) / str(attempt), workers, format, probe,
                            sched)


def plain_child(threads):
    """The body of a process of `--ceiling`: reads jobs as JSON lines [path, output] on standard
    input up to a blank line, says it is ready, converts them after the next line on `threads`
    threads and prints the clock at start and end and the CPU seconds of the process."""
    import _scrivane

    from concurrent.futures import ThreadPoolExecutor

    batch = importlib.import_module("scrivane.batch")
    _scrivane._limit_threads(1)
    _scrivane._load_spelling()
    jobs = [batch.Job(*json.loads(line)) for line in iter(sys.stdin.readline, "\n")]
    # Readied as the batch child readies itself while Dask starts (where the package does).
    if hasattr(batch, "WARM_BYTES"):
        for job in [j for j in jobs if batch._size(j) <= batch.WARM_BYTES][:threads]:
            _scrivane._warm_up(job.path, "md", "secret")
    print("ready", flush=True)
    sys.stdin.readline()
    cpu = os.times()
    started = time.monotonic()

    def convert(job):
        return batch.convert_one(job, "md", None, "secret")

    if threads == 1:
        records = [convert(job) for job in jobs]
    else:
        with ThreadPoolExecutor(threads) as pool:
            records = list(pool.map(convert, jobs))
    ended = time.monotonic()
    spent = os.times()
    print(json.dumps({"started": started, "ended": ended, "files": len(records),
                      "cpu": spent.user + spent.system - cpu.user - cpu.system}), flush=True)


def plain_run(parts, threads):
    """Runs `--ceiling`'s processes, one per part of the jobs, all started and ready before any
    converts; returns the seconds from the first start to the last end and the CPU seconds."""
    children = [subprocess.Popen([sys.executable, __file__, "--plain-child", str(threads)],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                for _ in parts]
    for child, jobs in zip(children, parts):
        child.stdin.write("".join(json.dumps([j.path, j.output]) + "\n" for j in jobs) + "\n")
        child.stdin.flush()
    for child in children:
        assert child.stdout.readline().strip() == "ready"
    for child in children:
        child.stdin.write("go\n")
        child.stdin.close()
    times = [json.loads(child.stdout.readline()) for child in children]
    for child in children:
        child.wait()
    return (max(t["ended"] for t in times) - min(t["started"] for t in times),
            sum(t["cpu"] for t in times))


def halves(jobs):
    # Each file, largest first, to the process given fewer bytes so far.
    parts, sizes = [[], []], [0, 0]
    batch = importlib.import_module("scrivane.batch")
    for job in jobs:
        k = sizes.index(min(sizes))
        parts[k].append(job)
        sizes[k] += batch._size(job)
    return parts


def busy_share(seconds=0.5):
    """The share of the machine's CPU time spent busy over `seconds` (Linux)."""
    def sample():
        with open("/proc/stat") as stat:
            fields = [int(x) for x in stat.readline().split()[1:]]
        return sum(fields), fields[3] + fields[4]  # idle and waiting for I/O

    total, idle = sample()
    time.sleep(seconds)
    total2, idle2 = sample()
    return 1 - (idle2 - idle) / max(1, total2 - total)


def wait_quiet(limit):
    # Up to `limit` seconds for a half-second in which the machine is at least 95 % idle.
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if busy_share() < 0.05:
            return True
    return False


def ceiling(folder, repeat, quiet=0):
    batch = importlib.import_module("scrivane.batch")
    ways = {"1 thread": lambda jobs: plain_run([jobs], 1),
            "2 threads": lambda jobs: plain_run([jobs], 2),
            "2 processes": lambda jobs: plain_run(halves(jobs), 1),
            "Dask, 1 worker": lambda jobs: dask_run(jobs, 1),
            "Dask, 2 workers": lambda jobs: dask_run(jobs, 2)}

    def dask_run(jobs, workers):
        records, ready, last = [], [], []

        def record(result):
            records.append(result)
            last[:] = [time.monotonic()]

        batch._convert_locally(jobs, "md", None, "secret", workers, record,
                               ready=lambda: ready.append(time.monotonic()))
        return last[0] - ready[0], None

    took = {way: [] for way in ways}
    with tempfile.TemporaryDirectory() as out:
        for attempt in range(repeat):
            calm = wait_quiet(quiet) if quiet else None
            load = os.getloadavg()[0]
            line = [] if calm is None else ["quiet" if calm else "busy"]
            for way, run in ways.items():
                jobs = sorted(batch.plan([folder], pathlib.Path(out) / f"{attempt}-{way}", "md"),
                              key=batch._size, reverse=True)
                seconds, cpu = run(jobs)
                took[way].append((seconds, cpu, len(jobs)))
                line.append(f"{way} {seconds * 1000:.0f} ms")
            print(f"  load {load:.2f}: " + ", ".join(line), flush=True)
    base = took["1 thread"]
    print(f"{folder.name}: {base[0][2]} files, {repeat} rounds")
    print(f"{'way':<16} {'best ms':>8} {'median ms':>9} {'CPU ms/file':>11} "
          f"{'speed-up of best':>16} {'median of rounds':>16} {'rounds':>12}")
    for way, runs in took.items():
        reference = took["Dask, 1 worker"] if way.startswith("Dask") else base
        ratios = sorted(r[0] / t[0] for r, t in zip(reference, runs))
        cpus = [c / n * 1000 for _, c, n in runs if c is not None]
        walls = [t[0] for t in runs]
        print(f"{way:<16} {min(walls) * 1000:>8.0f} {statistics.median(walls) * 1000:>9.0f} "
              f"{(f'{statistics.median(cpus):.2f}' if cpus else '-'):>11} "
              f"{min(r[0] for r in reference) / min(walls):>15.2f}x "
              f"{statistics.median(ratios):>15.2f}x {ratios[0]:>5.2f}-{ratios[-1]:.2f}x")


def main():
    if sys.argv[1:2] == ["--plain-child"]:
        return plain_child(int(sys.argv[2]))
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
    parser.add_argument("--ceiling", action="store_true",
                        help="compare with the same conversions without Dask: one process on "
                             "one and two threads, and two processes")
    parser.add_argument("--quiet", type=float, default=0, metavar="SECONDS",
                        help="with --ceiling, wait up to SECONDS before each round for the "
                             "machine to be idle")
    parser.add_argument("--sched", action="store_true",
                        help="also print, for each run, how both CPUs were spent while it "
                             "converted (`perf sched`; root): its conversions, its event loop, "
                             "other processes, idle (instead of --cpu's line)")
    args = parser.parse_args()
    if args.cpu or args.sched:
        # The child imports the probing task from here.
        os.environ["PYTHONPATH"] = os.pathsep.join(
            [str(ROOT / "bench")] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep)
                                     if p])
    dirs = args.dirs or [d for d in [ROOT / "tests" / "corpus", ROOT.parent / "shared" / "papers"]
                         if d.is_dir()]
    if args.ceiling:
        for folder in dirs:
            ceiling(folder, args.repeat, args.quiet)
        return 0
    if args.processes:
        runs = process_runs
    else:
        def runs(folder, n, format, repeat):
            return local_runs(folder, n, format, repeat, args.cpu or args.sched, args.sched)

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
