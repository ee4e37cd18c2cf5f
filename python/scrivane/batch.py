"""Batch conversion of many PDFs on a Dask cluster.

Each input (a PDF, a directory searched recursively for PDFs, or a text file listing one path
a line) is converted in a worker, which writes its output into the output directory. The run
records every input in ``manifest.jsonl`` there, one JSON object a line: ``path``, ``status``
("ok", "failed" or "skipped"), ``error`` (text or null), ``pages``, ``seconds`` and ``output``
(the file written, or null). A file that fails, or whose worker dies, is recorded as failed;
none is lost. A rerun skips the inputs whose output is newer than the input.

Without a scheduler address the run starts a child process holding a ``LocalCluster`` whose
one worker converts ``workers`` files side by side on threads (default: one per core), and
stops it at the end. The extension converts without the interpreter lock and returns its
errors as values, so threads need none of the messages, pickling and polling that worker
processes cost per file; the child process is the boundary against a hard crash. Each task
there converts a small group of files one after another (see ``groups``): Dask's bookkeeping of
a task costs as much as a fifth of a short paper, and in this process it takes the cores the
conversions need. Each file is still recorded, counted and retried on its own: when the child
dies, the files it had in flight are converted again one at a time, and the one that crashes
alone is recorded as failed; the rest of the run goes on in a new child. While Dask starts there,
a thread readies the child on the first file of each worker (its spelling dictionary loaded whole,
fonts and pools opened), off the path of the run's first conversions. With an address the
run uses that cluster, one task a file, whose workers must import ``scrivane`` and read the same
paths.
"""

from __future__ import annotations

import collections
import json
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass
from typing import (Any, Callable, Deque, Dict, Iterable, List, Optional, Sequence, Set, TextIO,
                    Union)

from .progress import Progress

#: The output formats and the extensions of their files, as in ``scrivane convert``.
EXTENSIONS = {"md": "md", "json": "json", "typst": "typ", "text": "txt"}

#: The name of the record of a run inside the output directory.
MANIFEST = "manifest.jsonl"

PathArg = Union[str, "os.PathLike[str]"]


@dataclass(frozen=True)
class Job:
    path: str  # the input as found (absolute)
    output: str  # the file to write (absolute)


def _is_pdf(path: pathlib.Path) -> bool:
    return path.suffix.lower() == ".pdf"


def _listed(listing: pathlib.Path) -> List[pathlib.Path]:
    # One path a line; blank lines and "#" comments are skipped. Relative paths are taken from
    # the listing's own directory, so a listing works from wherever it is run.
    paths = []
    for line in listing.read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            path = pathlib.Path(line).expanduser()
            paths.append(path if path.is_absolute() else listing.parent / path)
    return paths


def plan(inputs: Iterable[PathArg], out: PathArg, format: str = "md") -> List[Job]:
    """The jobs of a run: every PDF of ``inputs`` in the order given (directories in sorted
    order), each with its output file in ``out``. A PDF found in a directory keeps its place
    below that directory ("dir/a/x.pdf" writes "out/a/x.md"); others are named by their stem.
    Two inputs that would write the same file get "-2", "-3", ... after the stem. The same PDF
    given twice is converted once. A path that does not exist is kept: its conversion fails
    and is recorded."""
    if format not in EXTENSIONS:
        raise ValueError(f"unknown format {format!r}; expected one of {', '.join(EXTENSIONS)}")
    out_dir = pathlib.Path(out).resolve()
    extension = EXTENSIONS[format]
    found: List[tuple] = []  # (pdf, output relative to out_dir without the extension)
    for given in inputs:
        path = pathlib.Path(given).expanduser()
        if path.is_dir():
            for pdf in sorted(p for p in path.rglob("*") if p.is_file() and _is_pdf(p)):
                found.append((pdf, pdf.relative_to(path).with_suffix("")))
        elif path.is_file() and not _is_pdf(path):
            found.extend((p, pathlib.Path(p.stem)) for p in _listed(path))
        else:
            found.append((path, pathlib.Path(path.stem)))

    jobs: List[Job] = []
    seen_inputs = set()
    taken = {(out_dir / MANIFEST)}
    for pdf, name in found:
        pdf = pdf.resolve()
        if pdf in seen_inputs:
            continue
        seen_inputs.add(pdf)
        target = out_dir / f"{name}.{extension}"
        n = 1
        while target in taken:
            n += 1
            target = out_dir / f"{name}-{n}.{extension}"
        taken.add(target)
        jobs.append(Job(str(pdf), str(target)))
    return jobs


def up_to_date(job: Job) -> bool:
    """The output exists and is newer than the input."""
    try:
        return os.stat(job.output).st_mtime_ns > os.stat(job.path).st_mtime_ns
    except OSError:
        return False


def convert_one(job: Job, format: str, caveman: Optional[str] = None,
                password: Optional[str] = None) -> Dict[str, Any]:
    """Converts one PDF and writes its output; runs on a worker. Never raises for a file that
    cannot be converted or written: the record says what went wrong."""
    import _scrivane

    # The cluster runs files side by side, one per worker thread: page-level threads on top
    # would only compete for the same cores.
    _scrivane._limit_threads(1)
    started = time.monotonic()
    record: Dict[str, Any] = {"path": job.path, "status": "ok", "error": None, "pages": None,
                              "seconds": 0.0, "output": job.output}
    try:
        # Written by the extension too (beside the output and renamed onto it): files converted
        # side by side on threads then take the interpreter lock once a file, not at every step
        # of writing it.
        record["pages"] = _scrivane._convert_into(job.path, job.output, format, caveman, password)
    except BaseException as error:  # a fault inside the library too: recorded, not lost
        if isinstance(error, (KeyboardInterrupt, SystemExit)):
            raise
        record.update(status="failed", error=str(error) or type(error).__name__, output=None)
    record["seconds"] = round(time.monotonic() - started, 3)
    return record


def _previous_pages(manifest: pathlib.Path) -> Dict[str, Any]:
    # The pages of files converted before, carried into the records of skipped ones.
    pages: Dict[str, Any] = {}
    try:
        with open(manifest, encoding="utf-8") as lines:
            for line in lines:
                try:
                    record = json.loads(line)
                    if record.get("status") in ("ok", "skipped"):
                        pages[record["path"]] = record.get("pages")
                except (ValueError, KeyError, TypeError, AttributeError):
                    continue
    except OSError:
        pass
    return pages


def _size(job: Job) -> int:
    try:
        return os.stat(job.path).st_size
    except OSError:
        return 0


def _failed(job: Job, error: str) -> Dict[str, Any]:
    return {"path": job.path, "status": "failed", "error": error, "pages": None, "seconds": 0.0,
            "output": None}


def _convert_on(scheduler: str, jobs: List[Job], format: str, caveman: Optional[str],
                password: Optional[str], record: Callable[[Dict[str, Any]], None]) -> None:
    # A running cluster: its workers may be anywhere, so the records come back as task results.
    from distributed import Client, as_completed

    with Client(scheduler) as client:
        # One call for all files: each submit on its own costs the client a few milliseconds of
        # bookkeeping, as much as converting a short paper.
        mapped = client.map(convert_one, jobs, format=format, caveman=caveman,
                            password=password, pure=False, retries=0)
        futures = dict(zip(mapped, jobs))
        # The results of the tasks that finished meanwhile come in one round trip.
        for done in as_completed(futures).batches():
            finished = [f for f in done if f.status == "finished"]
            try:
                results = dict(zip(finished, client.gather(finished)))
            except Exception:  # one was lost on the way: each is asked for below
                results = {}
            for future in done:
                if future in results:
                    record(results[future])
                    continue
                try:
                    record(future.result())
                except Exception as error:  # the worker died or the task could not run
                    record(_failed(futures[future], str(error) or type(error).__name__))


# A local run's task converts a group of files one after another on one thread: each task costs
# the client, scheduler and worker of the child about a millisecond of bookkeeping each, all in
# one interpreter and taken from the cores the conversions need. Groups are planned from file
# sizes, largest first, each a share of the bytes left, so that the last ones are single files
# and the workers end together. A run on a scheduler keeps one task a file, since there the tasks
# spread over many machines.
#: The bytes of input in a group: about 40 ms of converting typical papers (a corpus file is
#: 7 ms), long enough that the bookkeeping is a small part of it, short enough that a file
#: estimated wrongly by its size (scanned pages, bitmaps) holds up little.
GROUP_BYTES = 1 << 20
#: The files in a group: bounds how long the progress shown waits for one, and how far a run of
#: many tiny files strays from its estimate by size.
GROUP_FILES = 8
#: A group takes at most this fraction of a worker's share of the bytes left: larger groups
#: early, single files at the end, so that no worker waits long for the other's last group.
GROUP_SHARE = 2


def groups(jobs: Sequence[Job], workers: int) -> List[List[Job]]:
    """The tasks of a local run: ``jobs`` (in the order to convert them, largest first) in groups
    of consecutive files, each at most ``GROUP_BYTES`` and ``GROUP_FILES`` and at most a
    ``GROUP_SHARE``-th of a worker's share of the bytes left; a file larger than that is a group
    of its own."""
    sizes = [_size(job) for job in jobs]
    left = sum(sizes)
    planned: List[List[Job]] = []
    i = 0
    while i < len(jobs):
        limit = min(GROUP_BYTES, left // (GROUP_SHARE * workers))
        group, taken = [jobs[i]], sizes[i]
        i += 1
        while (i < len(jobs) and len(group) < GROUP_FILES
               and taken + sizes[i] <= limit):
            group.append(jobs[i])
            taken += sizes[i]
            i += 1
        left -= taken
        planned.append(group)
    return planned


# The child process of a local run. It reads its work as one JSON object on standard input and
# writes JSON lines to standard output: {"ready": true} once its cluster runs, {"started": path}
# before a file is converted, {"record": {...}} after (both in one line between the files of a
# group), {"warming": path} and {"warmed": path} around a file read to ready the child,
# {"error": text} when the run cannot start, and {"done": true} at the end.
_child_lock = threading.Lock()
_child_out: Optional[TextIO] = None
_child_task: Callable[..., Dict[str, Any]] = convert_one
# The run's groups and settings: a task names its group by number, so that what the client packs,
# the scheduler unpacks and the worker reads back for each task is one small integer, not the
# group's paths with the settings beside them.
_child_groups: List[List[Job]] = []
_child_settings: tuple = ("md", None, None)  # format, caveman, password
_child_told: Set[str] = set()  # the paths whose record was told


class _Turn:
    """A group whose task waits for a slot to convert it."""

    def __init__(self, index: int) -> None:
        self.index = index
        self.done = threading.Event()  # converted, or ``handed`` a slot
        self.handed = False


# At most ``workers`` files convert at a time, one per slot. A task that finds no slot free queues
# its group; the thread that ends a group takes the next queued one itself, keeping its slot, and
# the queued task's thread only waits for its group to be done. Waking that thread instead cost
# each group's start a hand-over: with both cores converting, it waited for a core, and for the
# event loop, busy with the task just ended, to let go of the interpreter lock: slots stood idle
# 1 to 7 ms a group with two workers.
_child_slots_lock = threading.Lock()
_child_free = 0  # slots free
_child_queue: Deque[_Turn] = collections.deque()


def _take_slot(turn: _Turn) -> bool:
    """A slot for ``turn``, or False once it is queued."""
    global _child_free
    with _child_slots_lock:
        if _child_free:
            _child_free -= 1
            return True
        _child_queue.append(turn)
        return False


def _pass_slot(hand: bool = False) -> Optional[_Turn]:
    """Called by the holder of a slot whose group ended: the queued group it converts next, or
    None once the slot is free. ``hand`` gives the next queued group the slot to convert itself."""
    global _child_free
    with _child_slots_lock:
        if not _child_queue:
            _child_free += 1
            return None
        turn = _child_queue.popleft()
    if hand:
        turn.handed = True
        turn.done.set()
        return None
    return turn


def _tell(message: Dict[str, Any]) -> None:
    with _child_lock:
        assert _child_out is not None
        if "record" in message:
            _child_told.add(message["record"]["path"])
        _child_out.write(json.dumps(message, ensure_ascii=False) + "\n")
        _child_out.flush()


def _convert_in_child(job: Job, format: str, caveman: Optional[str],
                      password: Optional[str]) -> Dict[str, Any]:
    try:
        return _child_task(job, format, caveman, password)
    except Exception as error:  # a task given for tests may raise: the file fails, not its group
        return _failed(job, str(error) or type(error).__name__)


def _convert_group(index: int) -> Dict[str, Any]:
    # Within a group the event loop is idle, so each record is told as its file ends, with the
    # next file's start; the last one is returned.
    group = _child_groups[index]
    format, caveman, password = _child_settings
    record = _convert_in_child(group[0], format, caveman, password)
    for job in group[1:]:
        _tell({"record": record, "started": job.path})
        record = _convert_in_child(job, format, caveman, password)
    return record


def _convert_group_in_child(index: int) -> None:
    # The task of a local run, converting the group numbered ``index`` (or waiting while another
    # thread does). The records travel on the child's own stream, so the cluster moves no
    # results. A crash counts the first file of each queued group among those in flight too;
    # like them, they are converted again alone.
    turn = _Turn(index)
    _tell({"started": _child_groups[index][0].path})
    if not _take_slot(turn):
        turn.done.wait()
        if not turn.handed:
            return
    ended: Optional[_Turn] = None
    try:
        while True:
            record = _convert_group(turn.index)
            ended, next_turn = turn, _pass_slot()
            if next_turn is None:
                # The slot is free before the last record is told: just after a task ends the
                # event loop holds the interpreter lock most of the time, and the write (which
                # lets go of the lock and takes it back) would hold up the next conversion.
                _tell({"record": record})
                ended.done.set()
                return
            turn = next_turn
            _tell({"record": record})
            ended.done.set()
    except BaseException:
        # Only when a record cannot be told (the parent is gone): no task is left waiting.
        if ended is not None:
            ended.done.set()
        if turn is not ended:
            turn.done.set()
            _pass_slot(hand=True)
        raise


#: The largest file whose conversion readies the child: converting it must end well before the
#: cluster runs (a second or so after the child starts), or it takes a core from the run.
WARM_BYTES = 1 << 20


def _warm_up(planned: List[List[Job]], workers: int, format: str, password: Optional[str],
             warm: Optional[str]) -> None:
    # Runs on the core that Dask's start leaves idle, what the first conversions of the run would
    # otherwise pay (with two of them at once, each also waiting on what the other loads): the
    # spelling dictionary of most papers (those that state no language) loaded whole, then the
    # first file of each worker converted once, which loads the dictionary of its language whole
    # and opens fonts, FreeType, ICU data and the page pool. Loaded part by part in the run, a
    # dictionary costs its first conversion as much as two papers. A file that takes the process
    # down here is told as in flight, and converted again alone like those of the run.
    import _scrivane

    _scrivane._load_spelling()
    # On a single core nothing is idle while Dask starts: a conversion here would only delay it.
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    if (cores or 1) < 2:
        return
    ready = _scrivane._warm_up
    if warm:
        module, _, name = warm.partition(":")
        ready = getattr(__import__(module, fromlist=[name]), name)
    warmed = 0
    for group in planned:
        if warmed == workers:
            break
        job = group[0]
        if _size(job) > WARM_BYTES:
            continue
        warmed += 1
        _tell({"warming": job.path})
        try:
            ready(job.path, format, password)
        except BaseException:  # only readying: its conversion in the run reports the fault
            pass
        _tell({"warmed": job.path})


def _send_at_once(client: Any) -> None:
    # The client sends the scheduler what it has gathered every 10 ms, and its start has just
    # sent something: the graph would wait out the rest of those milliseconds, the run's first
    # files with it. Each message goes at once instead; a local run sends few.
    def at_once() -> None:
        stream = getattr(client, "scheduler_comm", None)
        if stream is not None and hasattr(stream, "next_deadline"):
            stream.interval = 0
            stream.next_deadline = None
            stream.waker.set()

    # On the client's loop, where its stream is used, and before the graph is handed to it.
    client.loop.add_callback(at_once)


def _child() -> None:
    """The body of the child process of a local run."""
    global _child_out, _child_task, _child_free, _child_groups, _child_settings

    work = json.load(sys.stdin)
    # The protocol keeps the real standard output; anything else printed goes to stderr.
    _child_out = os.fdopen(os.dup(1), "w", encoding="utf-8")
    os.dup2(2, 1)
    import _scrivane

    # The worker's threads convert files side by side, one per core: page-level threads on top
    # would only compete for the same cores.
    _scrivane._limit_threads(1)
    planned = [[Job(*pair) for pair in group] for group in work["groups"]]
    _child_groups = planned
    _child_settings = (work["format"], work["caveman"], work["password"])
    # Not a daemon: the process waits for it at exit rather than unloading the library under a
    # conversion.
    threading.Thread(target=_warm_up, args=(planned, work["workers"], work["format"],
                                            work["password"], work.get("warm"))).start()
    try:
        import dask
        from distributed import Client, LocalCluster, wait
    except ImportError as error:
        _tell({"error": str(error)})
        return
    # One worker: every task goes to it at once and nothing is stolen; the sampling profiler
    # would only cost each file a few stack walks. The client would look up the source of the
    # code that submits, for a dashboard this cluster does not have, which scans every module
    # loaded (tens of milliseconds before the first file starts): all callers here are skipped.
    # The loop's tick, measured every 20 ms for each of scheduler and worker, cost a fortieth
    # of a core that the conversions need.
    dask.config.set({"distributed.scheduler.worker-saturation": float("inf"),
                     "distributed.scheduler.work-stealing": False,
                     "distributed.worker.profile.enabled": False,
                     "distributed.diagnostics.computations.ignore-modules": [".*"],
                     "distributed.admin.tick.interval": "1s"})
    if work.get("task"):
        module, _, name = work["task"].partition(":")
        _child_task = getattr(__import__(module, fromlist=[name]), name)
    # As many spare threads as conversions, plus one: the spares queue the next groups, which
    # start the moment a conversion ends instead of when the worker's loop, busy with the
    # bookkeeping of the files just done, gets round to handing them out. With a single spare,
    # two groups ending close together (or a loop held up by other load) left a slot idle for a
    # few milliseconds in most runs.
    _child_free = work["workers"]
    # No memory limit: the tasks keep no results, so there is nothing to spill, and a worker
    # paused for the memory of its own conversions might never resume.
    with LocalCluster(n_workers=1, threads_per_worker=2 * work["workers"] + 1, processes=False,
                      dashboard_address=None, memory_limit=0) as cluster, \
            Client(cluster) as client:
        _send_at_once(client)
        _tell({"ready": True})
        futures = client.map(_convert_group_in_child, range(len(planned)), pure=False,
                             retries=0)
        wait(futures)
        for future, group in zip(futures, planned):
            if future.status != "finished":
                error = future.exception()
                for job in group:
                    if job.path not in _child_told:
                        _tell({"record": _failed(job, str(error) or type(error).__name__)})
        _tell({"done": True})
        # Every output is written and every record told. Closing the cluster and the
        # interpreter's teardown, whose last collection walks all of Dask's objects, would keep
        # the caller waiting a fifth of a second for nothing: the child ends here. A warm-up
        # still reading ends with it; nothing is unloaded under it.
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(0)


# "-c" puts the working directory first on the path, where a stray module could shadow a
# standard one: the child drops it.
_CHILD = "import sys; sys.path.pop(0); from scrivane.batch import _child; _child()"


def _child_environment() -> Dict[str, str]:
    # The child imports this package and the extension from wherever this process found them.
    import _scrivane

    here = [str(pathlib.Path(__file__).resolve().parents[1]),
            str(pathlib.Path(_scrivane.__file__).resolve().parent)]
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(dict.fromkeys(
        here + [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p]))
    return env


def _run_child(jobs: List[Job], workers: int, settings: Dict[str, Any],
               record: Callable[[Dict[str, Any]], None],
               ready: Optional[Callable[[], None]] = None):
    """Converts ``jobs`` in one child process. Returns the paths started and finished there and,
    when the child died before the end, the reason."""
    started: Set[str] = set()
    finished: Set[str] = set()
    warming: Set[str] = set()  # read by the child to ready it, not yet done
    work = dict(settings, groups=[[[j.path, j.output] for j in group]
                                  for group in groups(jobs, workers)], workers=workers)
    with tempfile.TemporaryFile() as errors:
        child = subprocess.Popen(
            [sys.executable, "-c", _CHILD],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=errors,
            env=_child_environment())
        try:
            assert child.stdin is not None and child.stdout is not None
            child.stdin.write(json.dumps(work).encode("utf-8"))
            child.stdin.close()
            done = False
            for line in child.stdout:
                try:
                    message = json.loads(line)
                except ValueError:  # the end of a line cut short by a crash
                    continue
                if message.get("ready") and ready:
                    ready()
                if "record" in message:
                    finished.add(message["record"]["path"])
                    record(message["record"])
                if "started" in message:
                    started.add(message["started"])
                if "warming" in message:
                    warming.add(message["warming"])
                if "warmed" in message:
                    warming.discard(message["warmed"])
                if "error" in message:
                    raise ImportError(message["error"])
                if message.get("done"):
                    done = True
            status = child.wait()
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()
        if done:
            return started, finished, None
        started |= warming
        if status < 0:
            try:
                reason = f"the conversion crashed ({signal.Signals(-status).name})"
            except ValueError:
                reason = f"the conversion crashed (signal {-status})"
        else:
            errors.seek(0)
            lines = errors.read().decode("utf-8", "replace").strip().splitlines()
            reason = f"the conversion process exited with status {status}" + (
                f": {lines[-1]}" if lines else "")
        return started, finished, reason


def _convert_locally(jobs: List[Job], format: str, caveman: Optional[str],
                     password: Optional[str], workers: int,
                     record: Callable[[Dict[str, Any]], None], task: Optional[str] = None,
                     ready: Optional[Callable[[], None]] = None,
                     warm: Optional[str] = None) -> None:
    """Converts ``jobs`` in a child process with ``workers`` threads, records each, and goes on
    after a crash. ``task`` and ``warm`` ("module:function", for tests) replace ``convert_one``
    and the extension's ``_warm_up``."""
    settings = {"format": format, "caveman": caveman, "password": password, "task": task,
                "warm": warm}
    queue = list(jobs)
    while queue:
        started, finished, crash = _run_child(queue, workers, settings, record, ready)
        ready = None
        queue = [j for j in queue if j.path not in finished]
        if crash is None:
            break
        suspects = [j for j in queue if j.path in started]
        if not suspects and not finished:  # it died before converting anything
            raise RuntimeError(crash)
        queue = [j for j in queue if j.path not in started]
        # Each file that was in flight, alone: the one that crashes again is the culprit.
        for job in suspects:
            if len(suspects) > 1:
                _, done, crash = _run_child([job], 1, settings, record)
                if done:
                    continue
            record(_failed(job, crash))
    for job in queue:  # the child ended without them, which it never should
        record(_failed(job, "not converted"))


def batch(inputs: Union[PathArg, Sequence[PathArg]], out: PathArg, *, format: str = "md",
          scheduler: Optional[str] = None, workers: Optional[int] = None,
          caveman: Optional[str] = None, password: Optional[str] = None,
          progress: Optional[bool] = None, log: Optional[TextIO] = None) -> List[Dict[str, Any]]:
    """Converts many PDFs on a Dask cluster into the directory ``out`` and returns the records
    of the manifest, in the order the inputs were given.

    ``inputs`` are PDFs, directories (searched recursively) or files listing paths.
    ``scheduler`` is the address of a running scheduler ("tcp://host:8786"); without one a
    ``LocalCluster`` in a child process converts ``workers`` files at a time (default: one per
    core) for the call. ``format``, ``caveman`` and ``password`` are those of the conversion
    functions.
    ``progress`` shows progress on ``log`` (default standard error): None shows it when that
    is a terminal. Each failed file is reported there in one line, ``path: error``.

    Raises ``ImportError`` without Dask and ``RuntimeError`` when the local cluster dies before
    converting anything.
    """
    if isinstance(inputs, (str, os.PathLike)):
        inputs = [inputs]
    if workers is not None and workers < 1:
        raise ValueError("workers must be at least 1")
    log = sys.stderr if log is None else log
    jobs = plan(inputs, out, format)
    out_dir = pathlib.Path(out).resolve()
    out_dir.mkdir(parents=True, exist_ok=True)
    manifest = out_dir / MANIFEST
    previous = _previous_pages(manifest)

    records: Dict[str, Dict[str, Any]] = {}
    bar = Progress(len(jobs), log, progress)
    # Written as results come in: a run that is stopped still leaves the record of what it did.
    with open(manifest, "w", encoding="utf-8") as record_file:

        def record(result: Dict[str, Any], counted: bool = True) -> None:
            records[result["path"]] = result
            record_file.write(json.dumps(result, ensure_ascii=False) + "\n")
            record_file.flush()
            if result["status"] == "failed":
                bar.message(f"{result['path']}: {result['error']}\n")
            bar.finished(result["pages"] or 0, result["status"] == "failed", counted)

        todo = []
        for job in jobs:
            if up_to_date(job):
                record({"path": job.path, "status": "skipped", "error": None,
                        "pages": previous.get(job.path), "seconds": 0.0, "output": job.output},
                       counted=False)
            else:
                todo.append(job)
        if todo:
            # Largest first, so that no big file starts last and leaves the others idle.
            todo.sort(key=_size, reverse=True)
            if scheduler:
                _convert_on(scheduler, todo, format, caveman, password, record)
            else:
                _convert_locally(todo, format, caveman, password,
                                 workers or os.cpu_count() or 1, record)
    bar.close()
    return [records[job.path] for job in jobs]


def _join_optional_values(argv: Optional[Sequence[str]]) -> List[str]:
    """``--caveman`` followed by its value joined into one argument (``--caveman=hard``), and
    alone as ``--caveman=light``, so that argparse never takes the input after it for its value.
    What follows is its value when it is a level, or a word that names no file (no "." or "/",
    not an option): a wrong value, reported as such. As the native command line does."""
    args = list(sys.argv[1:] if argv is None else argv)
    joined: List[str] = []
    i = 0
    while i < len(args):
        arg = args[i]
        if arg == "--":
            joined.extend(args[i:])
            break
        if arg == "--caveman":
            following = args[i + 1] if i + 1 < len(args) else None
            if following is not None and (following in ("light", "hard") or (
                    following and not following.startswith("-") and "." not in following
                    and "/" not in following)):
                joined.append(f"--caveman={following}")
                i += 2
                continue
            arg = "--caveman=light"
        joined.append(arg)
        i += 1
    return joined


def main(argv: Optional[Sequence[str]] = None) -> int:
    """``scrivane batch``: 0 when every file converted (or was up to date), 1 when some failed,
    2 for a usage error."""
    import argparse

    parser = argparse.ArgumentParser(
        prog="scrivane batch",
        description="Convert many PDFs on a Dask cluster (one task per file on a scheduler, "
                    "small groups of files on the local cluster), with a manifest "
                    f"({MANIFEST}) in the output directory. Files whose output is newer than "
                    "the input are skipped.")
    parser.add_argument("inputs", nargs="+", metavar="INPUT",
                        help="A PDF, a directory searched recursively, or a file listing paths")
    parser.add_argument("-o", "--out", required=True, metavar="DIR", help="Output directory")
    parser.add_argument("-f", "--format", default="md", choices=list(EXTENSIONS),
                        help="Output format (default md)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="Address of a running Dask scheduler; default a local cluster")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="Files converted at a time by the local cluster (default: one per "
                             "core)")
    parser.add_argument("--caveman", nargs="?", const="light", choices=["light", "hard"],
                        help="Strip grammatical scaffolding from the prose (alone: light)")
    parser.add_argument("--password", metavar="PASSWORD",
                        help="Open encrypted PDFs whose user password is not empty")
    # Inputs may stand before, between and after the options, as with `scrivane convert`.
    args = parser.parse_intermixed_args(_join_optional_values(argv))
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    try:
        records = batch(args.inputs, args.out, format=args.format, scheduler=args.scheduler,
                        workers=args.workers, caveman=args.caveman, password=args.password)
    except (OSError, RuntimeError) as error:  # RuntimeError: the local cluster could not run
        print(f"Error: {error}", file=sys.stderr)
        return 1
    except ImportError as error:
        print("Error: batch conversion needs Dask: pip install 'scrivane[batch]', or Debian's "
              f"python3-dask and python3-distributed ({error})", file=sys.stderr)
        return 1
    failed = sum(r["status"] == "failed" for r in records)
    if failed:
        print(f"Error: {failed} of {len(records)} files failed", file=sys.stderr)
        return 1
    return 0
