"""pip install and a wheel build from the checkout, offline, into a fresh virtual environment
that sees Debian's packages; the installed command and package convert a corpus file."""

import os
import subprocess
import sys
import zipfile

import pytest

from conftest import CORPUS, SOURCE_DIR


@pytest.fixture
def build_env():
    # The build reuses the tests' configured build directory (SCRIVANE_BUILD_DIR), so nothing
    # is compiled twice; without it setup.py configures build-pip/ of its own.
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    env["PIP_NO_INDEX"] = "1"  # offline: a download would fail the test, not hide in it
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    return env


def run(args, env, **kwargs):
    result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=1200, **kwargs)
    assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]
    return result


def test_pip_install_into_a_fresh_venv_converts(tmp_path, build_env):
    venv = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], build_env)
    python = venv / "bin" / "python"
    run([str(python), "-m", "pip", "install", "--no-build-isolation", str(SOURCE_DIR)], build_env,
        cwd=tmp_path)
    sample = str(CORPUS / "sample.pdf")
    cli = run([str(venv / "bin" / "scrivane"), "convert", sample], build_env, cwd=tmp_path)
    assert cli.stdout.startswith("# Estimating River Discharge from Satellite Altimetry")
    found = run([str(python), "-c",
                 "import sys, scrivane, _scrivane; print(scrivane.__file__); "
                 "print(_scrivane.__file__); sys.stdout.write(scrivane.to_markdown(sys.argv[1]))",
                 sample], build_env, cwd=tmp_path)
    package, module, markdown = found.stdout.split("\n", 2)
    assert package.startswith(str(venv)) and module.startswith(str(venv))
    assert module.endswith(".abi3.so")
    assert markdown == cli.stdout
    out = tmp_path / "out"
    run([str(venv / "bin" / "scrivane"), "batch", sample, "--out", str(out), "--workers", "1"],
        build_env, cwd=tmp_path)
    assert (out / "sample.md").read_text() == cli.stdout


def test_wheel_builds_offline(tmp_path, build_env):
    pytest.importorskip("build")
    run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", str(tmp_path),
         str(SOURCE_DIR)], build_env, cwd=tmp_path)
    (wheel,) = tmp_path.glob("scrivane-*.whl")
    assert wheel.name.endswith("-cp38-abi3-linux_x86_64.whl")
    names = zipfile.ZipFile(wheel).namelist()
    assert "_scrivane.abi3.so" in names
    assert {"scrivane/__init__.py", "scrivane/batch.py", "scrivane/progress.py"} <= set(names)
    entry = next(n for n in names if n.endswith("entry_points.txt"))
    assert "scrivane = scrivane.__main__:main" in zipfile.ZipFile(wheel).read(entry).decode()
