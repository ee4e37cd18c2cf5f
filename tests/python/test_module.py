import errno
import inspect
import os
import threading
import time

import pytest

import _scrivane


def test_attributes():
    assert _scrivane.__version__ == "0.2.2"
    cls = _scrivane.ScannedDocument
    assert issubclass(cls, ValueError)
    assert cls.__module__ == "_scrivane" and cls.__name__ == "ScannedDocument"
    assert cls.__doc__ == "The PDF is image-only, which this pipeline does not handle."


def test_signatures_come_from_the_docstrings():
    for name in ["to_markdown", "to_json", "to_typst", "to_text", "convert_json"]:
        assert str(inspect.signature(getattr(_scrivane, name))) == \
            "(path, caveman=None, password=None, pages=None)"
    assert str(inspect.signature(_scrivane.extract_json)) == "(path, password=None)"
    assert str(inspect.signature(_scrivane._run_cli)) == "(args)"
    assert _scrivane._run_cli.__doc__.startswith(
        "Run the same CLI as the native executable, returning its exit status.")


def test_missing_file_is_a_value_error(tmp_path):
    missing = str(tmp_path / "absent.pdf")
    for fn in [_scrivane.to_markdown, _scrivane.to_text, _scrivane.extract_json]:
        with pytest.raises(ValueError) as err:
            fn(missing)
        assert not isinstance(err.value, _scrivane.ScannedDocument)
        assert str(err.value).startswith("could not open the document: ")


@pytest.mark.parametrize("level", ["Light", "medium", "light ", ""])
def test_unknown_caveman_level(tmp_path, level):
    with pytest.raises(ValueError) as err:
        _scrivane.to_markdown(str(tmp_path / "absent.pdf"), caveman=level)
    assert str(err.value) == f'unknown caveman level "{level}"; expected "off", "light" or "hard"'


def test_wrong_argument_types():
    with pytest.raises(TypeError):
        _scrivane.to_markdown(b"paper.pdf")
    with pytest.raises(TypeError):
        _scrivane.to_json("paper.pdf", caveman=1)
    with pytest.raises(TypeError):
        _scrivane._run_cli("scrivane")
    with pytest.raises(TypeError):
        _scrivane._run_cli(["scrivane", 3])


def test_run_cli_uses_the_process_streams(capfd):
    assert _scrivane._run_cli(["scrivane", "--version"]) == 0
    out, err = capfd.readouterr()
    assert out == "scrivane 0.2.2\n" and err == ""
    assert _scrivane._run_cli(("scrivane",)) == 2
    out, err = capfd.readouterr()
    assert out == "" and "Usage:" in err and "convert" in err


def test_run_cli_reports_failures_through_the_status(capfd, tmp_path):
    missing = str(tmp_path / "absent.pdf")
    assert _scrivane._run_cli(["scrivane", "convert", missing]) == 1
    _, err = capfd.readouterr()
    assert err.startswith(f"Error: converting {missing}\n\nCaused by:\n    could not open the document: ")


def open_writer_once_read(fifo, seconds=60):
    """The write end of `fifo`, opened once a reader holds it open."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            if e.errno != errno.ENXIO or time.monotonic() > deadline:
                raise
            time.sleep(0.01)


def test_run_cli_converts_while_another_run_writes(capfd, tmp_path, corpus):
    # The first run blocks reading a pipe that nothing has written to yet. A second run must
    # still get to standard output meanwhile: a run takes it only to write.
    fifo = tmp_path / "input.pdf"
    os.mkfifo(fifo)
    first = threading.Thread(target=_scrivane._run_cli, args=(["scrivane", "convert", str(fifo)],))
    first.start()
    writer = open_writer_once_read(fifo)
    second = threading.Thread(target=_scrivane._run_cli, args=(["scrivane", "--version"],))
    second.start()
    second.join(timeout=60)
    finished = not second.is_alive()
    os.set_blocking(writer, True)
    with os.fdopen(writer, "wb") as pipe:
        pipe.write((corpus / "short.pdf").read_bytes())
    first.join()
    second.join()
    out, _ = capfd.readouterr()
    assert finished, "the second run waited for the first one's conversion"
    assert out.startswith("scrivane 0.2.2\n") and len(out) > len("scrivane 0.2.2\n")


def test_spelling_loaded_whole_beside_a_conversion(corpus):
    # A batch loads the dictionary whole on a thread of its own while the first files convert;
    # the Markdown is the same before, during and after.
    pdf = str(corpus / "article.pdf")
    before = _scrivane.to_markdown(pdf)
    names = []
    loader = threading.Thread(target=lambda: names.append(_scrivane._load_spelling()))
    loader.start()
    during = _scrivane.to_markdown(pdf)
    loader.join()
    assert names[0] in ("en_US", None)
    assert _scrivane._load_spelling("en-GB") in ("en_GB", "en_US", None)
    assert before == during == _scrivane.to_markdown(pdf)
    with pytest.raises(TypeError):
        _scrivane._load_spelling(5)
