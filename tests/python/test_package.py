"""The pure-Python package `scrivane` over the native module."""
import json
import os
import pathlib
import subprocess
import sys

import pytest

import scrivane


def test_levels_that_mean_off_give_the_same_text(corpus):
    path = str(corpus / "sample.pdf")
    plain = scrivane.to_markdown(path)
    for level in ["off", "none", None]:
        assert scrivane.to_markdown(path, caveman=level) == plain, level
    light = scrivane.to_markdown(path, caveman="light")
    hard = scrivane.to_markdown(path, "hard")
    assert len(hard.split()) < len(light.split()) < len(plain.split())


@pytest.mark.parametrize("level", ["Light", "HARD", "medium"])
def test_unknown_levels_are_rejected_with_the_value_quoted(corpus, level):
    for fn in [scrivane.to_markdown, scrivane.to_dict, scrivane.convert, scrivane.to_text]:
        with pytest.raises(ValueError) as err:
            fn(corpus / "sample.pdf", caveman=level)
        assert str(err.value) == f'unknown caveman level "{level}"; expected "off", "light" or "hard"'


def test_scanned_document_is_a_value_error(corpus):
    assert scrivane.ScannedDocument is __import__("_scrivane").ScannedDocument
    for fn in [scrivane.to_markdown, scrivane.to_dict, scrivane.extract]:
        with pytest.raises(ValueError) as err:
            fn(corpus / "scanned.pdf")
        assert isinstance(err.value, scrivane.ScannedDocument)
        assert "looks like a scanned document (3/3 pages have no extractable text)" in str(err.value)


def test_convert_equals_the_two_single_calls(corpus):
    path = corpus / "article.pdf"
    for level in [None, "hard"]:
        markdown, model = scrivane.convert(path, caveman=level)
        assert markdown == scrivane.to_markdown(path, caveman=level)
        assert model == scrivane.to_dict(path, caveman=level)


def test_to_dict_is_the_document_model(corpus):
    model = scrivane.to_dict(str(corpus / "article.pdf"))
    assert set(model) == {"title", "front", "blocks", "sections"}
    assert [a["name"] for a in model["front"]["authors"]] == ["Marta Kowalczyk", "Daniel Achterberg"]
    first = model["blocks"][0]
    assert first["kind"] == {"type": "title"}
    assert first["text"] == "Adaptive Step Control for Stiff Reaction–Diffusion Solvers"
    assert {"kind", "text", "page", "bbox", "size"} <= set(first)
    assert set(first["bbox"]) == {"x0", "y0", "x1", "y1"}
    kinds = {block["kind"]["type"] for block in model["blocks"]}
    assert {"heading", "paragraph", "caption", "reference"} <= kinds
    assert model["sections"] and {"title", "level", "start", "end", "children"} <= set(
        model["sections"][0])
    # Compression changes prose only: the headings read as before.
    hard = scrivane.to_dict(corpus / "article.pdf", caveman="hard")
    headings = [b["text"] for b in model["blocks"] if b["kind"]["type"] == "heading"]
    assert [b["text"] for b in hard["blocks"] if b["kind"]["type"] == "heading"] == headings


def test_front_matter_is_yaml_a_parser_reads_back(corpus):
    yaml = pytest.importorskip("yaml")
    text = scrivane.to_markdown(corpus / "elsarticle.pdf", front_matter=True)
    assert text.startswith("---\n")
    header, _, body = text[4:].partition("\n---\n")
    front = yaml.safe_load(header)
    model = scrivane.to_dict(corpus / "elsarticle.pdf")["front"]
    assert front["title"] == model["title"]
    assert [a["name"] for a in front["author"]] == [a["name"] for a in model["authors"]]
    assert front["author"][0]["email"] == "m.aguilar@ingenieria.example"
    assert front["author"][2]["affiliation"] == [model["affiliations"][i]["text"]
                                                for i in model["authors"][2]["affiliations"]]
    assert front["keywords"] == ["recycled aggregate", "chloride diffusion", "tidal zone", "service life"]
    assert front["abstract"] == model["abstract"]
    # Without the flag, the text is as before: the header is all that is added.
    assert body == scrivane.to_markdown(corpus / "elsarticle.pdf")


def test_extract_gives_page_primitives(corpus):
    raw = scrivane.extract(corpus / "short.pdf")
    assert set(raw) == {"fonts", "pages"}
    assert len(raw["pages"]) == 1 and raw["pages"][0]["glyphs"]


def test_text_renderings(corpus):
    path = pathlib.Path(corpus / "sample.pdf")
    assert "Estimating River Discharge" in scrivane.to_typst(path)
    text = scrivane.to_text(path)
    assert "Estimating River Discharge" in text and text.endswith("\n")


def test_missing_file_and_wrong_types(tmp_path):
    with pytest.raises(ValueError) as err:
        scrivane.to_markdown(tmp_path / "absent.pdf")
    assert str(err.value).startswith("could not open the document: ")
    with pytest.raises(TypeError):
        scrivane.to_markdown(b"paper.pdf")
    with pytest.raises(TypeError):
        scrivane.to_dict("paper.pdf", caveman=2)


def test_python_m_runs_the_command_line(scrivane_bin, corpus):
    native = subprocess.run([scrivane_bin, "--version"], capture_output=True, text=True).stdout
    r = subprocess.run([sys.executable, "-m", "scrivane", "--version"], capture_output=True,
                       text=True)
    assert (r.returncode, r.stdout, r.stderr) == (0, native, "")
    assert native == f"scrivane {scrivane.__version__}\n"
    r = subprocess.run([sys.executable, "-m", "scrivane", "convert", "--caveman", "hard",
                        str(corpus / "sample.pdf")], capture_output=True, text=True)
    assert r.returncode == 0
    assert r.stdout == scrivane.to_markdown(corpus / "sample.pdf", caveman="hard")
    r = subprocess.run([sys.executable, "-m", "scrivane"], capture_output=True, text=True)
    assert r.returncode == 2 and "convert" in r.stderr


# Run in a child interpreter, so that a conversion holding the interpreter lock shows up as a
# time-out instead of hanging the test run. Thread A converts a PDF that arrives through a FIFO:
# its call cannot return before the main thread writes the file. The main thread waits until A's
# conversion has opened the FIFO (so A is inside the library), converts the same PDF itself from
# start to end, and only then feeds A. Were the lock held during a conversion, A would hold it
# while blocked on the FIFO and the main thread could never run.
CONCURRENT = """
import errno, json, os, sys, threading, time
import scrivane

fifo, pdf = sys.argv[1], sys.argv[2]
stamps = {}

def slow():
    stamps["a_start"] = time.monotonic()
    stamps["a_text"] = scrivane.to_text(fifo)
    stamps["a_end"] = time.monotonic()

thread = threading.Thread(target=slow)
thread.start()
while True:
    try:
        fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        break
    except OSError as e:
        if e.errno != errno.ENXIO:
            raise
        time.sleep(0.001)
os.set_blocking(fd, True)
stamps["b_start"] = time.monotonic()
b_text = scrivane.to_text(pdf)
stamps["b_end"] = time.monotonic()
with os.fdopen(fd, "wb") as feed:
    with open(pdf, "rb") as source:
        feed.write(source.read())
thread.join()
stamps["same_text"] = stamps.pop("a_text") == b_text
print(json.dumps(stamps))
"""


def test_two_threads_convert_at_the_same_time(corpus, tmp_path):
    fifo = tmp_path / "fed.pdf"
    os.mkfifo(fifo)
    r = subprocess.run([sys.executable, "-c", CONCURRENT, str(fifo), str(corpus / "twocolumn.pdf")],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    stamps = json.loads(r.stdout)
    # B's whole conversion lies inside A's call.
    assert stamps["a_start"] < stamps["b_start"] < stamps["b_end"] < stamps["a_end"], stamps
    assert stamps["same_text"]


def test_password_in_every_function(corpus):
    secret = corpus / "short-r3-rc4-128-secret.pdf"
    plain = corpus / "short-r3-rc4-128.pdf"
    functions = [scrivane.to_markdown, scrivane.to_typst, scrivane.to_text, scrivane.to_dict,
                 scrivane.convert, scrivane.extract]
    for fn in functions:
        with pytest.raises(ValueError, match=r": needs a password$"):
            fn(secret)
        with pytest.raises(ValueError, match=r": wrong password$"):
            fn(secret, password="guess")
        assert fn(secret, password="secret") == fn(plain), fn.__name__
    with pytest.raises(TypeError):
        scrivane.to_text(secret, password=b"secret")


def test_pages_in_every_converting_function(corpus):
    path = corpus / "twocolumn.pdf"  # six pages
    whole = scrivane.to_dict(path)
    pages_of = lambda model: sorted({b["page"] for b in model["blocks"]})
    assert pages_of(whole) == [0, 1, 2, 3, 4, 5]
    # One-based as typed, the blocks keep the numbers of the whole document.
    for pages, want in [("2", [1]), ("2-3,6", [1, 2, 5]), ("5-", [4, 5]), (3, [2]),
                        (range(4, 6), [3, 4]), ([6, 1], [0, 5])]:
        assert pages_of(scrivane.to_dict(path, pages=pages)) == want, pages
    markdown, model = scrivane.convert(path, pages="2")
    assert pages_of(model) == [1]
    assert markdown == scrivane.to_markdown(path, pages=[2])
    for fn in [scrivane.to_typst, scrivane.to_text]:
        assert fn(path, pages="1-6") == fn(path), fn.__name__
        with pytest.raises(ValueError, match=r"^page 7 is past the end of the document, which "
                                             r"has 6 pages$"):
            fn(path, pages="7")
    for pages, message in [("4-2", "pages: 4-2: the range runs backwards"),
                           ([0], "pages: 0: pages are numbered from 1"),
                           ("5-9", "pages 5-9 run past the end of the document, which has 6 "
                                   "pages")]:
        with pytest.raises(ValueError) as err:
            scrivane.to_markdown(path, pages=pages)
        assert str(err.value) == message
    with pytest.raises(TypeError):
        scrivane.to_markdown(path, pages=["2"])


def test_progress_line():
    from scrivane.progress import progress_line

    assert progress_line(0, 10, 0, 0, 0.0) == "0/10 files"
    assert progress_line(3, 10, 1, 42, 2.0) == "3/10 files, 1 failed, 21.0 pages/s, 0:05 left"
    assert progress_line(10, 10, 0, 100, 50.0) == "10/10 files, 2.0 pages/s"
    assert progress_line(1, 7201, 0, 1, 1.0) == "1/7201 files, 1.0 pages/s, 2:00:00 left"
