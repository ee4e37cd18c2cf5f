"""Batch conversion of many PDFs on a Dask cluster.

Each input (a PDF, a directory searched recursively for PDFs, or a text file listing one path
a line) becomes one task that converts the file in a worker and writes its output into the
output directory. The run records every input in ``manifest.jsonl`` there, one JSON object a
line: ``path``, ``status`` ("ok", "failed" or "skipped"), ``error`` (text or null), ``pages``,
``seconds`` and ``output`` (the file written, or null). A file that fails, or whose worker
dies, is recorded as failed; none is lost. A rerun skips the inputs whose output is newer than
the input.

Without a scheduler address the run starts a ``LocalCluster`` on the loopback interface, one
single-threaded worker process per core (or ``workers``), and stops it at the end. With an
address it uses that cluster, whose workers must import ``scrivane`` and read the same paths.
"""

from __future__ import annotations

import json
import os
import pathlib
import sys
import time
from dataclasses import dataclass
from typing import Any, Dict, Iterable, List, Optional, Sequence, TextIO, Union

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
        text, pages = _scrivane._convert(job.path, format, caveman, password)
        record["pages"] = pages
        target = pathlib.Path(job.output)
        target.parent.mkdir(parents=True, exist_ok=True)
        # Written beside and renamed, so that a rerun never takes a half-written file for done.
        partial = target.with_name(f".{target.name}.partial")
        partial.write_text(text, encoding="utf-8")
        os.replace(partial, target)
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


def _client(scheduler: Optional[str], workers: Optional[int]):
    from distributed import Client, LocalCluster

    if scheduler:
        return Client(scheduler), None
    cluster = LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1,
                           processes=True, host="127.0.0.1",
                           dashboard_address="127.0.0.1:0")
    return Client(cluster), cluster


def batch(inputs: Union[PathArg, Sequence[PathArg]], out: PathArg, *, format: str = "md",
          scheduler: Optional[str] = None, workers: Optional[int] = None,
          caveman: Optional[str] = None, password: Optional[str] = None,
          progress: Optional[bool] = None, log: Optional[TextIO] = None) -> List[Dict[str, Any]]:
    """Converts many PDFs on a Dask cluster into the directory ``out`` and returns the records
    of the manifest, in the order the inputs were given.

    ``inputs`` are PDFs, directories (searched recursively) or files listing paths.
    ``scheduler`` is the address of a running scheduler ("tcp://host:8786"); without one a
    ``LocalCluster`` with ``workers`` worker processes (default: one per core) runs for the
    call. ``format``, ``caveman`` and ``password`` are those of the conversion functions.
    ``progress`` shows progress on ``log`` (default standard error): None shows it when that
    is a terminal. Each failed file is reported there in one line, ``path: error``.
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
            from distributed import as_completed

            # Largest first, so that no big file starts last and leaves the others idle.
            todo.sort(key=_size, reverse=True)
            client, cluster = _client(scheduler, workers)
            try:
                # One call for all files: each submit on its own costs the client a few
                # milliseconds of bookkeeping, as much as converting a short paper.
                mapped = client.map(convert_one, todo, format=format, caveman=caveman,
                                    password=password, pure=False, retries=0)
                futures = dict(zip(mapped, todo))
                for future in as_completed(futures):
                    job = futures[future]
                    try:
                        result = future.result()
                    except Exception as error:  # the worker died or the task could not run
                        result = {"path": job.path, "status": "failed",
                                  "error": str(error) or type(error).__name__, "pages": None,
                                  "seconds": 0.0, "output": None}
                    record(result)
            finally:
                client.close()
                if cluster is not None:
                    cluster.close()
    bar.close()
    return [records[job.path] for job in jobs]


def main(argv: Optional[Sequence[str]] = None) -> int:
    """``scrivane batch``: 0 when every file converted (or was up to date), 1 when some failed,
    2 for a usage error."""
    import argparse

    parser = argparse.ArgumentParser(
        prog="scrivane batch",
        description="Convert many PDFs on a Dask cluster, one task per file, with a manifest "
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
                        help="Worker processes of the local cluster (default: one per core)")
    parser.add_argument("--caveman", nargs="?", const="light", choices=["light", "hard"],
                        help="Strip grammatical scaffolding from the prose (alone: light)")
    parser.add_argument("--password", metavar="PASSWORD",
                        help="Open encrypted PDFs whose user password is not empty")
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    try:
        records = batch(args.inputs, args.out, format=args.format, scheduler=args.scheduler,
                        workers=args.workers, caveman=args.caveman, password=args.password)
    except OSError as error:
        print(f"Error: {error}", file=sys.stderr)
        return 1
    except ImportError as error:
        print(f"Error: batch conversion needs Dask (python3-dask, python3-distributed): {error}",
              file=sys.stderr)
        return 1
    failed = sum(r["status"] == "failed" for r in records)
    if failed:
        print(f"Error: {failed} of {len(records)} files failed", file=sys.stderr)
        return 1
    return 0
