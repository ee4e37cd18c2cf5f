"""Every corpus file's output in every format, against the checksums in tests/corpus/outputs.sha256.

A change that should leave the output alone (speed, memory, refactoring) must keep every checksum;
a change of output on purpose refreshes the list with `scripts/refresh-corpus-checksums.sh` and
commits it with the change, where the diff shows which outputs moved.

    python3 tests/python/test_corpus_outputs.py --write [build/scrivane]   # what the script runs
"""
import concurrent.futures
import hashlib
import os
import pathlib
import subprocess
import sys

SOURCE_DIR = pathlib.Path(os.environ.get("SCRIVANE_SOURCE_DIR",
                                         pathlib.Path(__file__).resolve().parents[2]))
CORPUS = SOURCE_DIR / "tests" / "corpus"
CHECKSUMS = CORPUS / "outputs.sha256"
FORMATS = ["md", "json", "typst", "text"]
REFRESH = "scripts/refresh-corpus-checksums.sh"


def corpus_pdfs():
    # The scanned file is refused by design; the "-secret" copies need a password.
    return sorted(p.name for p in CORPUS.glob("*.pdf")
                  if p.name != "scanned.pdf" and "secret" not in p.name)


def output_checksums(binary):
    """{"sample.md": sha256 hex, ...} for every corpus PDF in every format, converted to stdout."""
    binary = os.path.abspath(binary)

    def convert(job):
        name, fmt = job
        # Run from the corpus folder with a bare name, so that no output can hold a path of
        # this checkout.
        r = subprocess.run([binary, "convert", "--format", fmt, name], cwd=CORPUS,
                           capture_output=True)
        assert r.returncode == 0, f"{name} --format {fmt}: {r.stderr.decode(errors='replace')}"
        return f"{pathlib.Path(name).stem}.{fmt}", hashlib.sha256(r.stdout).hexdigest()

    jobs = [(name, fmt) for name in corpus_pdfs() for fmt in FORMATS]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        return dict(pool.map(convert, jobs))


def read_checksums():
    sums = {}
    for line in CHECKSUMS.read_text().splitlines():
        digest, name = line.split(maxsplit=1)
        sums[name] = digest
    return sums


def test_corpus_outputs_match_the_committed_checksums(scrivane_bin):
    want = read_checksums()
    got = output_checksums(scrivane_bin)
    changed = sorted(n for n in want.keys() & got.keys() if want[n] != got[n])
    missing = sorted(want.keys() - got.keys())
    new = sorted(got.keys() - want.keys())
    assert not (changed or missing or new), (
        f"corpus outputs differ from {CHECKSUMS.name}: changed {changed}, no longer made "
        f"{missing}, not listed {new}. If the change of output is intended, run {REFRESH} and "
        f"commit the list with it.")


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3) or sys.argv[1] != "--write":
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    sums = output_checksums(os.path.abspath(sys.argv[2] if len(sys.argv) == 3 else
                                            SOURCE_DIR / "build" / "scrivane"))
    CHECKSUMS.write_text("".join(f"{digest}  {name}\n" for name, digest in sorted(sums.items())))
    print(f"wrote {len(sums)} checksums to {CHECKSUMS}")
