"""Batch conversion on a real Dask LocalCluster on the loopback interface."""
import importlib
import io
import json
import os
import pathlib
import resource
import shutil
import subprocess
import sys
import threading
import time

import pytest

import scrivane

# The package's `batch` is the function; the module is found by its full name.
batch_module = importlib.import_module("scrivane.batch")

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def cluster():
    # One cluster for the module: starting one takes seconds.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address="127.0.0.1:0") as local:
        yield local.scheduler_address


def manifest(out):
    return [json.loads(line) for line in (out / "manifest.jsonl").read_text().splitlines()]


def test_plan_names_outputs_without_collisions(tmp_path):
    tree = tmp_path / "in"
    (tree / "a").mkdir(parents=True)
    (tree / "b").mkdir()
    for name in ["a/x.pdf", "b/x.PDF", "top.pdf", "notes.txt"]:
        (tree / name).write_bytes(b"%PDF-1.4\n")
    listing = tmp_path / "list.txt"
    listing.write_text("# papers\nin/top.pdf\n\nin/a/x.pdf\nmissing.pdf\n")
    jobs = batch_module.plan([tree, listing, tree / "a" / "x.pdf"], tmp_path / "out", "typst")
    out = (tmp_path / "out").resolve()
    assert [(pathlib.Path(j.path).relative_to(tmp_path.resolve()), pathlib.Path(j.output))
            for j in jobs] == [
        (pathlib.Path("in/a/x.pdf"), out / "a/x.typ"),  # below the directory it was found in
        (pathlib.Path("in/b/x.PDF"), out / "b/x.typ"),
        (pathlib.Path("in/top.pdf"), out / "top.typ"),
        (pathlib.Path("missing.pdf"), out / "missing.typ"),  # kept: its failure is recorded
    ]
    # The same name from different places gets a number.
    (tmp_path / "other").mkdir()
    (tmp_path / "other" / "top.pdf").write_bytes(b"%PDF-1.4\n")
    jobs = batch_module.plan([tree / "top.pdf", tmp_path / "other" / "top.pdf"], out)
    assert [pathlib.Path(j.output).name for j in jobs] == ["top.md", "top-2.md"]
    with pytest.raises(ValueError):
        batch_module.plan([tree], out, "html")


def test_batch_records_every_file_and_a_rerun_skips_what_is_done(cluster, corpus, tmp_path):
    inputs = tmp_path / "in"
    shutil.copytree(corpus, inputs, ignore=shutil.ignore_patterns("src", "work", "*.py", "*.sh",
                                                                   "*.cjs", "*.md"))
    (inputs / "broken.pdf").write_bytes(b"%PDF-1.7\nthis is not a PDF at all\n")
    pdfs = sorted(p.name for p in inputs.glob("*.pdf"))
    out = tmp_path / "out"
    log = io.StringIO()
    records = scrivane.batch([inputs], out, scheduler=cluster, format="text", password="secret",
                             log=log)
    assert [pathlib.Path(r["path"]).name for r in records] == pdfs
    assert sorted(r["path"] for r in manifest(out)) == sorted(r["path"] for r in records)
    by_name = {pathlib.Path(r["path"]).name: r for r in records}
    failed = {name for name, r in by_name.items() if r["status"] == "failed"}
    assert failed == {"broken.pdf", "scanned.pdf"}
    assert "looks like a scanned document" in by_name["scanned.pdf"]["error"]
    assert by_name["broken.pdf"]["error"].startswith("could not open the document: ")
    assert by_name["broken.pdf"]["output"] is None and by_name["broken.pdf"]["pages"] is None
    # Failures are reported as they come, one line each; nothing else on a non-terminal.
    assert sorted(log.getvalue().splitlines()) == sorted(
        f"{by_name[n]['path']}: {by_name[n]['error']}" for n in failed)
    for name, r in by_name.items():
        if name in failed:
            continue
        assert r["status"] == "ok" and r["error"] is None and r["pages"] >= 1, name
        assert r["seconds"] >= 0
        output = pathlib.Path(r["output"])
        assert output == out.resolve() / (name[:-4] + ".txt")
        assert output.read_text() == scrivane.to_text(r["path"], password="secret"), name
    assert set(os.listdir(out)) == {pathlib.Path(r["output"]).name for r in records
                                    if r["output"]} | {"manifest.jsonl"}

    # Rerun: outputs newer than their inputs are skipped (pages carried over); failures and a
    # touched input are done again.
    os.utime(inputs / "sample.pdf")
    again = scrivane.batch([inputs], out, scheduler=cluster, format="text", password="secret",
                           log=io.StringIO())
    status = {pathlib.Path(r["path"]).name: r["status"] for r in again}
    assert status == {n: ("failed" if n in failed else "ok" if n == "sample.pdf" else "skipped")
                      for n in pdfs}
    skipped = [r for r in again if r["status"] == "skipped"]
    assert all(r["pages"] == by_name[pathlib.Path(r["path"]).name]["pages"] for r in skipped)
    assert manifest(out) and {r["path"] for r in manifest(out)} == {r["path"] for r in again}


@pytest.mark.parametrize("output, status, error", [
    ("new/dir/sample.md", "ok", None),  # directories made on the way
    ("blocker/sample.md", "failed", "[Errno 20] Not a directory: '{out}/blocker'"),
    ("taken/sample.md", "failed", "[Errno 21] Is a directory: '{out}/taken/sample.md'"),
])
def test_an_output_is_written_in_place_or_its_failure_recorded(corpus, tmp_path, output,
                                                                status, error):
    out = tmp_path / "out"
    (out / "taken" / "sample.md").mkdir(parents=True)
    (out / "blocker").write_text("a file where a directory should be")
    job = batch_module.Job(str((corpus / "sample.pdf").resolve()), str(out / output))
    record = batch_module.convert_one(job, "md")
    assert (record["status"], record["error"]) == (
        status, error and error.format(out=out))
    if status == "ok":
        assert record["output"] == job.output and record["pages"] == 2
        assert pathlib.Path(job.output).read_text() == scrivane.to_markdown(job.path)
    else:
        assert record["output"] is None
    # Nothing half-written is left beside the target.
    assert not [p for p in out.rglob(".*.partial")]


def test_command_line_batch_on_a_local_cluster(corpus, tmp_path):
    corpus = corpus.resolve()
    listing = tmp_path / "papers.txt"
    listing.write_text(f"{corpus / 'sample.pdf'}\n{corpus / 'short-r4-aes-128-secret.pdf'}\n")
    out = tmp_path / "out"
    args = [sys.executable, "-m", "scrivane", "batch", str(listing), str(corpus / "article.pdf"),
            "--out", str(out), "--workers", "1", "--format", "typst"]
    r = subprocess.run(args, capture_output=True, text=True, timeout=300)
    assert r.returncode == 1
    assert r.stderr.splitlines() == [
        f"{corpus / 'short-r4-aes-128-secret.pdf'}: could not open the document: "
        f"{corpus / 'short-r4-aes-128-secret.pdf'}: needs a password",
        "Error: 1 of 3 files failed"]
    assert sorted(os.listdir(out)) == ["article.typ", "manifest.jsonl", "sample.typ"]
    r = subprocess.run(args + ["--password", "secret"], capture_output=True, text=True,
                       timeout=300)
    assert (r.returncode, r.stderr) == (0, "")
    # Skipped files are recorded before the others are converted.
    assert [x["status"] for x in manifest(out)] == ["skipped", "skipped", "ok"]
    usage = subprocess.run([sys.executable, "-m", "scrivane", "batch", "a.pdf"],
                           capture_output=True, text=True)
    assert usage.returncode == 2 and "--out" in usage.stderr


def test_command_line_caveman_in_any_position_never_takes_an_input(monkeypatch, capsys):
    seen = []
    monkeypatch.setattr(batch_module, "batch",
                        lambda inputs, out, **options: seen.append((inputs, options["caveman"])) or [])
    for position in [["X", "a.pdf"], ["a.pdf", "X"], ["X", "a.pdf", "-f", "md"],
                     ["-f", "md", "X", "a.pdf", "b"], ["a.pdf", "X", "b/"]]:
        for option, level in [(["--caveman"], "light"), (["--caveman", "hard"], "hard"),
                              (["--caveman=hard"], "hard")]:
            args = [a for p in position for a in (option if p == "X" else [p])]
            seen.clear()
            assert batch_module.main([*args, "--out", "o"]) == 0, args
            inputs = [p for p in position if p not in ("X", "-f", "md")]
            assert seen == [(inputs, level)], args
    # A word after it that names no file is a wrong level, reported as a usage error.
    with pytest.raises(SystemExit) as stop:
        batch_module.main(["--caveman", "medium", "a.pdf", "--out", "o"])
    assert stop.value.code == 2 and "medium" in capsys.readouterr().err


def convert_unless_crash(job, format, caveman, password):
    # A conversion that takes its process down, as a fault in native code would.
    if pathlib.Path(job.path).name == "crash.pdf":
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # no core file left behind
        os.abort()
    return batch_module.convert_one(job, format, caveman, password)


def test_a_crash_is_recorded_and_the_local_run_goes_on(corpus, tmp_path, monkeypatch):
    # The child process of the local run imports the crashing task from this directory.
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(
        [str(pathlib.Path(__file__).parent), os.environ.get("PYTHONPATH", "")]))
    shutil.copy(corpus / "sample.pdf", tmp_path / "crash.pdf")
    inputs = [corpus / "article.pdf", tmp_path / "crash.pdf", corpus / "sample.pdf",
              corpus / "short.pdf"]
    jobs = batch_module.plan(inputs, tmp_path / "out", "text")
    records = []
    batch_module._convert_locally(jobs, "text", None, None, 2, records.append,
                                  task=f"{__name__}:convert_unless_crash")
    by_name = {pathlib.Path(r["path"]).name: r for r in records}
    assert sorted(by_name) == sorted(p.name for p in inputs) and len(records) == len(inputs)
    assert by_name.pop("crash.pdf") == {
        "path": str((tmp_path / "crash.pdf").resolve()), "status": "failed",
        "error": "the conversion crashed (SIGABRT)", "pages": None, "seconds": 0.0,
        "output": None}
    for name, r in by_name.items():
        assert r["status"] == "ok", name
        assert pathlib.Path(r["output"]).read_text() == scrivane.to_text(r["path"]), name


def warm_unless_crash(path, format, password):
    # Readying the child on "crash.pdf" takes it down before its cluster runs.
    if pathlib.Path(path).name == "crash.pdf":
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        os.abort()
    import _scrivane

    return _scrivane._warm_up(path, format, password)


@pytest.mark.skipif(len(os.sched_getaffinity(0)) < 2, reason="a single core: nothing readies")
@pytest.mark.parametrize("workers", [1, 2])
def test_a_crash_while_the_child_readies_is_that_file_s_alone(corpus, tmp_path, monkeypatch,
                                                              workers):
    # The largest file is the first a worker converts, which the child reads ahead to ready
    # itself: dying then, before anything started, must not fail the run.
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(
        [str(pathlib.Path(__file__).parent), os.environ.get("PYTHONPATH", "")]))
    shutil.copy(corpus / "acmart.pdf", tmp_path / "crash.pdf")
    inputs = [corpus / "sample.pdf", tmp_path / "crash.pdf", corpus / "short.pdf"]
    jobs = sorted(batch_module.plan(inputs, tmp_path / "out", "text"), key=batch_module._size,
                  reverse=True)
    records = []
    batch_module._convert_locally(jobs, "text", None, None, workers, records.append,
                                  warm=f"{__name__}:warm_unless_crash")
    by_name = {pathlib.Path(r["path"]).name: r for r in records}
    assert sorted(by_name) == sorted(p.name for p in inputs) and len(records) == len(inputs)
    assert by_name.pop("crash.pdf")["error"] == "the conversion crashed (SIGABRT)"
    for name, r in by_name.items():
        assert r["status"] == "ok", name
        assert pathlib.Path(r["output"]).read_text() == scrivane.to_text(r["path"]), name


@pytest.mark.parametrize("name, password, dictionary", [
    ("libreoffice.pdf", None, "en_GB"),  # states en-GB
    ("llncs.pdf", None, "en_US"),  # states no language: the default
    ("short-r4-aes-128-secret.pdf", None, None),  # not opened without its password
    ("short-r4-aes-128-secret.pdf", "secret", "en_US"),
    ("missing.pdf", None, None),
])
def test_warming_up_loads_the_dictionary_a_file_states_and_raises_nothing(
        corpus, name, password, dictionary):
    import _scrivane

    assert _scrivane._warm_up(str(corpus / name), "md", password) == dictionary


_running = 0
_most = 0
_running_lock = threading.Lock()


def convert_counting(job, format, caveman, password):
    # Writes the most conversions seen running at once to the file the test names.
    global _running, _most
    with _running_lock:
        _running += 1
        _most = max(_most, _running)
        pathlib.Path(os.environ["SCRIVANE_TEST_MOST"]).write_text(str(_most))
    time.sleep(0.05)
    try:
        return batch_module.convert_one(job, format, caveman, password)
    finally:
        with _running_lock:
            _running -= 1


@pytest.mark.parametrize("workers", [1, 2])
def test_a_local_run_converts_as_many_files_at_once_as_workers(corpus, tmp_path, monkeypatch,
                                                               workers):
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(
        [str(pathlib.Path(__file__).parent), os.environ.get("PYTHONPATH", "")]))
    monkeypatch.setenv("SCRIVANE_TEST_MOST", str(tmp_path / "most"))
    names = ["article.pdf", "sample.pdf", "short.pdf", "report.pdf", "mixed.pdf"]
    jobs = batch_module.plan([corpus / n for n in names], tmp_path / "out", "text")
    records = []
    batch_module._convert_locally(jobs, "text", None, None, workers, records.append,
                                  task=f"{__name__}:convert_counting")
    assert sorted(pathlib.Path(r["path"]).name for r in records) == sorted(names)
    assert all(r["status"] == "ok" for r in records)
    assert (tmp_path / "most").read_text() == str(workers)


class Terminal(io.StringIO):
    def isatty(self):
        return True


def test_progress_is_drawn_on_a_terminal_only(cluster, corpus, tmp_path):
    inputs = [corpus / "sample.pdf", corpus / "scanned.pdf", corpus / "article.pdf"]
    screen = Terminal()
    scrivane.batch(inputs, tmp_path / "a", scheduler=cluster, log=screen)
    text = screen.getvalue()
    assert text.startswith("\r\x1b[K0/3 files") and "3/3 files, 1 failed" in text
    assert "pages/s" in text and "looks like a scanned document" in text
    assert text.endswith("\r\x1b[K")  # the status line is cleared at the end
    quiet = Terminal()
    scrivane.batch(inputs, tmp_path / "b", scheduler=cluster, log=quiet, progress=False)
    assert "\r" not in quiet.getvalue() and quiet.getvalue().count("\n") == 1


K = 1024


@pytest.mark.parametrize("sizes, workers, lengths", [
    # Each group at most half a worker's share of what is left: larger first, single files last.
    ([400 * K, 300 * K, 300 * K] + [100 * K] * 6, 1, [2, 2, 2, 1, 1, 1]),
    # Two workers share the bytes left: smaller groups, and more single files at the end.
    ([100 * K] * 12, 1, [6, 3, 1, 1, 1]),
    ([100 * K] * 12, 2, [3, 2, 1, 1, 1, 1, 1, 1, 1]),
    # A file beyond the bound is a group of its own; the bound holds for the rest.
    ([3 * 1024 * K] + [300 * K] * 8, 1, [1, 3, 2, 1, 1, 1]),
    # Many tiny files: at most eight to a group.
    ([K] * 20, 1, [8, 6, 3, 1, 1, 1]),
    ([0, 0, 0], 2, [3]),  # missing or empty inputs weigh nothing
    ([], 2, []),
])
def test_a_local_run_groups_files_by_size(tmp_path, sizes, workers, lengths):
    jobs = []
    for n, size in enumerate(sizes):
        path = tmp_path / f"{n}.pdf"
        with open(path, "wb") as f:
            f.truncate(size)
        jobs.append(batch_module.Job(str(path), str(tmp_path / f"{n}.md")))
    planned = batch_module.groups(jobs, workers)
    assert [len(g) for g in planned] == lengths
    assert [j for g in planned for j in g] == jobs  # every file once, in the order given


def convert_unless_bad(job, format, caveman, password):
    # Logs every conversion to the file the test names; "crash.pdf" takes the process down and
    # "raise.pdf" raises, as faults in native code or in a task would.
    with open(os.environ["SCRIVANE_TEST_LOG"], "a") as log:
        log.write(pathlib.Path(job.path).name + "\n")
    if pathlib.Path(job.path).name == "raise.pdf":
        raise RuntimeError("a fault in the task")
    return convert_unless_crash(job, format, caveman, password)


def test_a_bad_file_inside_a_group_fails_alone(corpus, tmp_path, monkeypatch):
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(
        [str(pathlib.Path(__file__).parent), os.environ.get("PYTHONPATH", "")]))
    log = tmp_path / "conversions"
    monkeypatch.setenv("SCRIVANE_TEST_LOG", str(log))
    inputs = tmp_path / "in"
    inputs.mkdir()
    # Short papers of the same size, so that groups hold several each; the bad ones among them.
    short = (corpus / "short.pdf").read_bytes()
    names = ["short-0.pdf", "raise.pdf", "short-1.pdf", "broken.pdf", "short-2.pdf",
             "short-3.pdf", "short-4.pdf", "crash.pdf", "short-5.pdf", "short-6.pdf",
             "short-7.pdf", "short-8.pdf"]
    for name in names:
        (inputs / name).write_bytes(short)
    (inputs / "broken.pdf").write_bytes(b"%PDF-1.7\nthis is not a PDF at all\n" * 1000)
    jobs = batch_module.plan([inputs / name for name in names], tmp_path / "out", "text")
    for bad in ["crash.pdf", "raise.pdf", "broken.pdf"]:
        # The plan puts each after a good file in its group, the crash after the others.
        group = next(g for g in batch_module.groups(jobs, 1)
                     if any(j.path.endswith(bad) for j in g))
        assert not group[0].path.endswith(bad) and len(group) > 1, bad
    records = []
    batch_module._convert_locally(jobs, "text", None, None, 1, records.append,
                                  task=f"{__name__}:convert_unless_bad")
    by_name = {pathlib.Path(r["path"]).name: r for r in records}
    assert sorted(by_name) == sorted(names) and len(records) == len(names)
    assert by_name.pop("crash.pdf")["error"] == "the conversion crashed (SIGABRT)"
    assert by_name.pop("raise.pdf")["error"] == "a fault in the task"
    assert by_name.pop("broken.pdf")["error"].startswith("could not open the document: ")
    for name, r in by_name.items():
        assert r["status"] == "ok", name
        assert pathlib.Path(r["output"]).read_text() == scrivane.to_text(r["path"]), name
    # The files of the crashed group converted before the crash are not converted again, and
    # those after it are converted in the next child. The crash itself is tried again alone
    # when a file waiting for the slot counted as in flight too.
    converted = log.read_text().splitlines()
    assert sorted(n for n in converted if n != "crash.pdf") == sorted(
        n for n in names if n != "crash.pdf")
    assert converted.count("crash.pdf") in (1, 2)
