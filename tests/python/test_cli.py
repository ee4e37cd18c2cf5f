"""The command line run as a process."""
import subprocess


def run(binary, *args, **kwargs):
    return subprocess.run([binary, *args], capture_output=True, text=True, **kwargs)


def test_no_arguments_prints_help_to_stderr(scrivane_bin):
    r = run(scrivane_bin)
    assert r.returncode == 2
    assert r.stdout == ""
    assert "Convert scientific PDFs to structured text" in r.stderr
    for sub in ["dump", "probe", "convert", "text"]:
        assert sub in r.stderr


def test_version_and_help_go_to_stdout(scrivane_bin):
    r = run(scrivane_bin, "--version")
    assert (r.returncode, r.stdout, r.stderr) == (0, "scrivane 0.2.2\n", "")
    r = run(scrivane_bin, "-V")
    assert r.stdout == "scrivane 0.2.2\n"
    r = run(scrivane_bin, "convert", "--help")
    assert r.returncode == 0
    for text in ["GitHub-flavoured Markdown", "Resolution to rasterise figures at", "150",
                 "Reads as telegraphese", "<FORMAT>", "<FIGURE_DPI>", "[<CAVEMAN>]"]:
        assert text in r.stdout


def test_usage_errors_exit_with_2(scrivane_bin):
    cases = [
        ["bogus"],
        ["convert"],
        ["dump"],
        ["convert", "--format", "html", "a.pdf"],
        ["convert", "--caveman", "off", "a.pdf"],
        ["convert", "--figure-dpi", "lots", "a.pdf"],
        ["dump", "--page", "-1", "a.pdf"],
        ["text", "--page", "two", "a.pdf"],
    ]
    for args in cases:
        r = run(scrivane_bin, *args)
        assert r.returncode == 2, args
        assert r.stdout == "", args
        assert r.stderr, args


def test_several_inputs_need_out_before_opening_anything(scrivane_bin, tmp_path):
    r = run(scrivane_bin, "convert", "a.pdf", "b.pdf", cwd=tmp_path)
    assert r.returncode == 1
    assert r.stderr == "Error: converting several files needs --out <directory>\n"


def test_single_input_failure_has_converting_context(scrivane_bin, tmp_path):
    r = run(scrivane_bin, "convert", "missing.pdf", cwd=tmp_path)
    assert r.returncode == 1
    assert r.stderr.startswith("Error: converting missing.pdf\n\nCaused by:\n"
                               "    could not open the document: missing.pdf: ")


def test_per_input_failures_are_counted(scrivane_bin, tmp_path):
    r = run(scrivane_bin, "convert", "x.pdf", "y.pdf", "--out", "out", cwd=tmp_path)
    assert r.returncode == 1
    lines = r.stderr.splitlines()
    assert lines[0].startswith("x.pdf: could not open the document: x.pdf: ")
    assert lines[1].startswith("y.pdf: could not open the document: y.pdf: ")
    assert lines[2] == "Error: 2 of 2 files failed"
    assert (tmp_path / "out").is_dir()


def test_out_directory_that_cannot_be_created(scrivane_bin, tmp_path):
    (tmp_path / "file").write_text("x")
    r = run(scrivane_bin, "convert", "a.pdf", "b.pdf", "--out", "file/sub", cwd=tmp_path)
    assert r.returncode == 1
    assert r.stderr.startswith("Error: creating file/sub\n\nCaused by:\n    ")


def test_dump_page_failure_has_no_extracting_context(scrivane_bin, tmp_path):
    r = run(scrivane_bin, "dump", "--page", "0", "missing.pdf", cwd=tmp_path)
    assert r.returncode == 1
    assert r.stderr.startswith("Error: could not open the document: missing.pdf: ")
    r = run(scrivane_bin, "dump", "missing.pdf", cwd=tmp_path)
    assert r.stderr.startswith("Error: extracting missing.pdf\n\nCaused by:\n")


# --- Runs over real files ------------------------------------------------------------------


def copy_as(corpus, tmp_path, source, name):
    target = tmp_path / name
    target.write_bytes((corpus / source).read_bytes())
    return target


def test_dump_page_past_the_end(scrivane_bin, corpus):
    r = run(scrivane_bin, "dump", "--page", "5", str(corpus / "article.pdf"))
    assert r.returncode == 1
    assert r.stderr == "Error: page 5 is out of range\n"


def test_dump_forms(scrivane_bin, corpus):
    import json
    whole = run(scrivane_bin, "dump", str(corpus / "sample.pdf"))
    assert whole.returncode == 0 and whole.stdout.endswith("}\n")
    assert "\n" not in whole.stdout[:-1], "compact by default"
    doc = json.loads(whole.stdout)
    assert list(doc) == ["fonts", "pages"] and len(doc["pages"]) == 2
    one = run(scrivane_bin, "dump", "--page", "1", "--pretty", str(corpus / "sample.pdf"))
    fonts, page = json.loads(one.stdout)
    assert page["index"] == 1 and one.stdout.startswith("[\n  {\n    \"names\": [")
    assert set(fonts["names"]) <= set(doc["fonts"]["names"])


def test_closed_pipe_is_success(scrivane_bin, corpus):
    # dump writes far more than a pipe holds, so the writes after the reader left fail.
    proc = subprocess.Popen([scrivane_bin, "dump", "--pretty", str(corpus / "twocolumn.pdf")],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert proc.stdout.read(1) == b"{"
    proc.stdout.close()
    _, err = proc.communicate()
    assert proc.returncode == 0
    assert err == b""


def test_input_without_a_size_is_read_whole(scrivane_bin, corpus, tmp_path):
    # A pipe has no size to read at once; an empty file has a size of nothing.
    pdf = (corpus / "article.pdf").read_bytes()
    piped = run(scrivane_bin, "convert", "/dev/stdin", input=pdf.decode("latin-1"),
                encoding="latin-1")
    assert piped.returncode == 0, piped.stderr
    assert piped.stdout == run(scrivane_bin, "convert", str(corpus / "article.pdf"),
                               encoding="latin-1").stdout
    empty = tmp_path / "empty.pdf"
    empty.write_bytes(b"")
    r = run(scrivane_bin, "convert", str(empty))
    assert r.returncode == 1 and "no %PDF header" in r.stderr


def test_several_inputs_write_one_file_each(scrivane_bin, corpus, tmp_path):
    a = copy_as(corpus, tmp_path, "sample.pdf", "a.pdf")
    b = copy_as(corpus, tmp_path, "short.pdf", "b.pdf")
    r = run(scrivane_bin, "convert", str(a), str(b), "--out", str(tmp_path / "out"),
            "--format", "typst")
    assert r.returncode == 0, r.stderr
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == [
        "a.typ", "a_assets", "b.typ", "b_assets"]
    assert "Estimating River Discharge" in (tmp_path / "out" / "a.typ").read_text()
    r = run(scrivane_bin, "convert", str(a), str(b), "--out", str(tmp_path / "out2"),
            "--assets", str(tmp_path / "figs"))
    assert r.returncode == 0, r.stderr
    assert sorted(p.name for p in (tmp_path / "out2").iterdir()) == ["a.md", "b.md"]
    assert sorted(p.name for p in (tmp_path / "figs").iterdir()) == ["a", "b"]


def test_output_stems(scrivane_bin, corpus, tmp_path):
    hidden = copy_as(corpus, tmp_path, "short.pdf", ".hidden")
    tarred = copy_as(corpus, tmp_path, "short.pdf", "archive.tar.pdf")
    r = run(scrivane_bin, "convert", str(hidden), str(tarred), "--out", str(tmp_path / "out"))
    assert r.returncode == 0, r.stderr
    names = sorted(p.name for p in (tmp_path / "out").iterdir())
    assert names == [".hidden.md", ".hidden_assets", "archive.tar.md", "archive.tar_assets"]


def test_single_output_file_takes_the_name_as_given(scrivane_bin, corpus, tmp_path):
    import json
    target = tmp_path / "result.txt"
    r = run(scrivane_bin, "convert", str(corpus / "short.pdf"), "--out", str(target),
            "--format", "json")
    assert r.returncode == 0 and r.stdout == ""
    text = target.read_text()
    assert text.endswith("}\n") and not text.endswith("\n\n")
    assert text.startswith('{\n  "title": ')
    assert json.loads(text)["blocks"]
    same = run(scrivane_bin, "convert", str(corpus / "short.pdf"), "--format", "json")
    assert same.stdout == text


def test_one_scanned_input_of_three(scrivane_bin, corpus, tmp_path):
    inputs = [str(corpus / n) for n in ["short.pdf", "scanned.pdf", "sample.pdf"]]
    r = run(scrivane_bin, "convert", *inputs, "--out", str(tmp_path / "out"))
    assert r.returncode == 1
    assert r.stderr == (
        f"{inputs[1]}: {inputs[1]} looks like a scanned document (3/3 pages have no extractable "
        "text); scrivane handles born-digital PDFs only\nError: 1 of 3 files failed\n")
    assert sorted(p.name for p in (tmp_path / "out").glob("*.md")) == ["sample.md", "short.md"]


def test_single_scanned_input(scrivane_bin, corpus):
    path = str(corpus / "scanned.pdf")
    r = run(scrivane_bin, "convert", path)
    assert r.returncode == 1
    assert r.stderr.startswith(f"Error: converting {path}\n\nCaused by:\n    {path} looks like a "
                               "scanned document (3/3 pages")


def test_text_prints_the_lines_of_each_page(scrivane_bin, corpus):
    r = run(scrivane_bin, "text", str(corpus / "article.pdf"))
    assert r.returncode == 0
    lines = r.stdout.splitlines()
    assert lines[0] == "--- page 0 ---"
    assert [l for l in lines if l.startswith("--- page")] == [
        "--- page 0 ---", "--- page 1 ---", "--- page 2 ---"]
    wanted = ["Adaptive Step Control for Stiff Reaction–Diffusion Solvers", "1 Introduction",
              "2 Method", "2.1 Discretisation", "2.2 Error estimate and controller",
              "3 Experiments", "4 Discussion", "References"]
    positions = [lines.index(w) for w in wanted]
    assert positions == sorted(positions)


def test_text_of_one_page_with_geometry(scrivane_bin, corpus):
    import re
    r = run(scrivane_bin, "text", "--page", "1", "--geometry", str(corpus / "sample.pdf"))
    lines = r.stdout.splitlines()
    assert lines[0] == "--- page 1 ---"
    assert not any(l.startswith("--- page 0") for l in lines)
    pattern = re.compile(r"^\[y=[ \d]{3}\d\.\d\d x=[ \d]{3}\d\.\d\.\.[ \d]{3}\d\.\d size=[ \d]\d\.\d\d\] ")
    assert len(lines) > 10 and all(pattern.match(l) for l in lines[1:]), lines[:3]
    assert run(scrivane_bin, "text", "--page", "9", str(corpus / "sample.pdf")).stdout == ""


def test_probe_reports(scrivane_bin, corpus):
    import re
    path = str(corpus / "twocolumn.pdf")
    r = run(scrivane_bin, "probe", "--pages", path)
    assert r.returncode == 0
    lines = r.stdout.splitlines()
    assert lines[0] == path
    assert re.fullmatch(r"  \d+ pages, \d+ glyphs, 0 images in \d+ ms \(\d+\.\d ms/page\)", lines[1])
    assert re.fullmatch(r"  paths: \d+ h-rules, \d+ v-rules, \d+ boxes, \d+ other", lines[2])
    assert re.fullmatch(r"  fonts \(\d+ distinct\):", lines[3])
    assert re.fullmatch(r"    {0,6}\d+  [ \d]{2}\d\.\d%  \S+NimbusRomNo9L-Regu", lines[4])
    assert "  per page:" in lines
    per_page = [l for l in lines if re.match(r"    [ \d]{2}\d: ", l)]
    assert per_page and all("pt rot=0" in l and "gutters=[" in l for l in per_page)
    assert any(re.search(r"gutters=\[\(2\d\d, 3\d\d\)\]", l) for l in per_page)
    r = run(scrivane_bin, "probe", str(corpus / "scanned.pdf"))
    assert r.returncode == 1 and r.stderr.startswith("Error: extracting ")


def test_caveman_alone_means_light(scrivane_bin, corpus):
    path = str(corpus / "sample.pdf")
    words = {}
    for name, args in [("off", []), ("alone", ["--caveman"]), ("light", ["--caveman", "light"]),
                       ("hard", ["--caveman", "hard"]), ("last", ["--caveman"])]:
        # "last" puts the option after the input, where no value can follow it.
        argv = ["convert", path, *args] if name == "last" else ["convert", *args, path]
        r = run(scrivane_bin, *argv)
        assert r.returncode == 0, r.stderr
        words[name] = r.stdout
    assert words["alone"] == words["light"] == words["last"]
    assert len(words["hard"].split()) < len(words["light"].split()) < len(words["off"].split())


def test_caveman_in_any_position_never_takes_an_input(scrivane_bin, corpus, tmp_path):
    pdf = str(corpus / "sample.pdf")
    want = {level: run(scrivane_bin, "convert", pdf, "--caveman", level).stdout
            for level in ["light", "hard"]}
    assert want["light"] != want["hard"]
    out = str(tmp_path / "x")
    # (arguments after "convert", the level they mean); "X" is the option with its value, if any.
    positions = [
        ["X", pdf],
        [pdf, "X"],
        ["X", pdf, "-f", "md"],
        ["-f", "md", "--assets", out, "X", pdf],
        ["--assets", out, "X", pdf, "--figure-dpi", "72"],
        ["-f", "md", "X", "--assets", out, pdf],
        [pdf, "X", "-f", "md"],
    ]
    for position in positions:
        for option, level in [(["--caveman"], "light"), (["--caveman", "light"], "light"),
                              (["--caveman", "hard"], "hard"), (["--caveman=hard"], "hard")]:
            args = [a for p in position for a in (option if p == "X" else [p])]
            r = run(scrivane_bin, "convert", *args)
            assert (r.returncode, r.stderr) == (0, ""), args
            assert r.stdout == want[level], args
    # Between two inputs, the option takes neither.
    r = run(scrivane_bin, "convert", pdf, "--caveman", pdf, "--out", str(tmp_path / "two"))
    assert r.returncode == 0, r.stderr
    # A word after it that names no file is a wrong level, not an input.
    r = run(scrivane_bin, "convert", "--caveman", "medium", pdf)
    assert r.returncode == 2 and "medium" in r.stderr


def test_pages_range_single_page_and_errors(scrivane_bin, corpus, tmp_path):
    import json

    pdf = str(corpus / "twocolumn.pdf")  # six pages
    def pages(*args):
        r = run(scrivane_bin, "convert", "-f", "json", *args, pdf)
        assert (r.returncode, r.stderr) == (0, ""), args
        return sorted({b["page"] for b in json.loads(r.stdout)["blocks"]})
    assert pages("--pages", "3") == [2]
    assert pages("--pages", "1-2,6") == [0, 1, 5]
    assert pages("--pages", "5-") == [4, 5]
    assert pages("--pages", "6", "--caveman") == [5]
    # A range past the end fails the conversion of that file.
    r = run(scrivane_bin, "convert", "--pages", "4-7", pdf)
    assert r.returncode == 1
    assert r.stderr == (f"Error: converting {pdf}\n\nCaused by:\n    pages 4-7 run past the end "
                        "of the document, which has 6 pages\n")
    # With several files, each is checked against its own pages.
    sample = str(corpus / "sample.pdf")  # two pages
    r = run(scrivane_bin, "convert", "--pages", "4", pdf, sample, "--out", str(tmp_path / "out"))
    assert r.returncode == 1
    assert r.stderr.splitlines() == [
        f"{sample}: page 4 is past the end of the document, which has 2 pages",
        "Error: 1 of 2 files failed"]
    assert sorted(p.name for p in (tmp_path / "out").glob("*.md")) == ["twocolumn.md"]
    # What cannot be pages at all is a usage error, before any file is opened.
    for bad, message in [("6-4", "6-4: the range runs backwards"),
                         ("0", "0: pages are numbered from 1"), ("two", "two: not a page")]:
        r = run(scrivane_bin, "convert", "--pages", bad, "missing.pdf")
        assert r.returncode == 2 and r.stdout == "", bad
        assert message in r.stderr, r.stderr


def test_password_opens_files_with_a_user_password(scrivane_bin, corpus):
    for name in ["short-r2-rc4-40", "short-r3-rc4-128", "short-r4-aes-128", "short-r6-aes-256"]:
        plain = run(scrivane_bin, "convert", str(corpus / f"{name}.pdf"))
        secret = str(corpus / f"{name}-secret.pdf")
        r = run(scrivane_bin, "convert", secret)
        assert r.returncode == 1, name
        assert r.stderr.endswith(f"could not open the document: {secret}: needs a password\n")
        r = run(scrivane_bin, "convert", secret, "--password", "wrong")
        assert r.returncode == 1, name
        assert r.stderr.endswith(f"could not open the document: {secret}: wrong password\n")
        r = run(scrivane_bin, "convert", secret, "--password", "secret")
        assert (r.returncode, r.stdout) == (0, plain.stdout), name
    # A password given to files that need none changes nothing, encrypted or not.
    for name in ["short-r4-aes-128.pdf", "sample.pdf"]:
        assert run(scrivane_bin, "convert", str(corpus / name), "--password", "x").stdout == \
            run(scrivane_bin, "convert", str(corpus / name)).stdout
    r = run(scrivane_bin, "text", str(corpus / "short-r6-aes-256-secret.pdf"), "--password", "secret")
    assert r.returncode == 0 and "--- page 0 ---" in r.stdout


def test_progress_of_several_inputs_only_on_a_terminal(scrivane_bin, corpus, tmp_path):
    import os
    import pty

    inputs = [str(corpus / n) for n in ["sample.pdf", "scanned.pdf", "article.pdf"]]
    r = run(scrivane_bin, "convert", *inputs, "--out", str(tmp_path / "piped"))
    assert r.returncode == 1
    lines = r.stderr.splitlines()
    assert len(lines) == 2 and "\r" not in r.stderr and "/3 files" not in r.stderr
    assert lines[0].startswith(inputs[1] + ": ") and lines[1] == "Error: 1 of 3 files failed"

    # Standard error on a terminal: the status line is drawn, redrawn and cleared at the end.
    leader, follower = pty.openpty()
    with subprocess.Popen([scrivane_bin, "convert", *inputs, "--out", str(tmp_path / "tty")],
                          stdout=subprocess.DEVNULL, stderr=follower) as process:
        os.close(follower)
        seen = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the terminal closed with the process
                break
            if not chunk:
                break
            seen += chunk
    os.close(leader)
    assert process.returncode == 1
    text = seen.decode()
    assert "0/3 files" in text and "3/3 files, 1 failed" in text
    assert "pages/s" in text and " left" in text
    assert "looks like a scanned document" in text
    assert text.endswith("\r\x1b[KError: 1 of 3 files failed\r\n")
