"""The tasks `bench/batch.py --cpu` and `--sched` have the batch child run: they convert as a local
run does and add to each record when the conversion ran and on which thread; `convert` also the
CPU time so far of the child's threads by role, read from the kernel's per-thread clocks (Linux).
That reading takes the interpreter lock a few dozen times a file, so `mark` leaves it out.
Both add when the child's client was handed the tasks (`map`) and when its scheduler received
them (`graph`), stamped by wrapping those two calls when the child imports this module, before
its cluster starts."""
import os
import threading
import time

from scrivane.batch import convert_one

DISPATCH = {}


def _stamped(cls, name, key):
    call = getattr(cls, name)

    def stamped(*args, **kwargs):
        DISPATCH.setdefault(key, time.monotonic())
        return call(*args, **kwargs)

    setattr(cls, name, stamped)


try:
    from distributed import Client
    from distributed.scheduler import Scheduler

    _stamped(Client, "map", "map")
    _stamped(Scheduler, "update_graph_hlg", "graph")
except (ImportError, AttributeError):  # another Dask: the first file's start is still shown
    pass


def _role(name):
    if name.startswith("Dask-Default-Threads"):
        return "conversions"  # the worker's task threads
    return "event loop" if name == "IO loop" else "other"


def thread_seconds():
    names = {t.native_id: t.name for t in threading.enumerate()}
    seconds = {"conversions": 0.0, "event loop": 0.0, "other": 0.0}
    for tid in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{tid}/schedstat") as stat:
                ns = int(stat.read().split()[0])
        except (OSError, ValueError, IndexError):
            continue
        seconds[_role(names.get(int(tid), ""))] += ns / 1e9
    return seconds


def convert(job, format, caveman, password):
    before = thread_seconds()
    started = time.monotonic()
    record = convert_one(job, format, caveman, password)
    record["probe"] = {"before": before, "after": thread_seconds(), "started": started,
                       "ended": time.monotonic(), "thread": threading.get_native_id(),
                       "dispatch": DISPATCH}
    return record


def mark(job, format, caveman, password):
    started = time.monotonic()
    record = convert_one(job, format, caveman, password)
    record["probe"] = {"started": started, "ended": time.monotonic(),
                       "thread": threading.get_native_id(), "dispatch": DISPATCH}
    return record
