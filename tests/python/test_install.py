"""pip install and wheel builds from the checkout, offline, into fresh virtual environments: of
Debian's interpreter, seeing Debian's packages, and of an interpreter that is not Debian's (a
pyenv or python.org build, which has neither setuptools nor wheel); the installed command and
package convert a corpus file."""

import glob
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tarfile
import zipfile

import pytest

from conftest import CORPUS, SOURCE_DIR

@pytest.fixture
def build_env():
    # The build reuses the tests' configured build directory (SCRIVANE_BUILD_DIR), so nothing
    # is compiled twice; without it the build backend configures build-pip/ of its own.
    env = dict(os.environ)
    env.pop("PYTHONPATH", None)
    env["PIP_NO_INDEX"] = "1"  # offline: a download would fail the test, not hide in it
    env["PIP_FIND_LINKS"] = ""
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    return env


def foreign_python():
    """An interpreter of 3.8 or later that is not Debian's and can make a venv with pip: the
    `python3` first on the path when it is one (what the README's commands would run), else
    the newest under pyenv or /usr/local. None when the machine has none."""
    def version(path):
        found = re.search(r"(\d+)\.(\d+)", path)
        return (int(found.group(1)), int(found.group(2))) if found else (0, 0)

    others = glob.glob(os.path.expanduser("~/.pyenv/versions/3.*/bin/python3"))
    others += glob.glob("/usr/local/bin/python3.*[0-9]")
    for python in [shutil.which("python3"), *sorted(others, key=version, reverse=True)]:
        if not python or os.path.realpath(python).startswith("/usr/bin/"):
            continue
        probe = subprocess.run([python, "-c", "import sys, venv, ensurepip; "
                                "sys.exit(sys.version_info < (3, 8))"], capture_output=True)
        if probe.returncode == 0:
            return python
    return None


def run(args, env, **kwargs):
    result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=1200, **kwargs)
    assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]
    return result


def test_pip_install_into_a_fresh_venv_converts(tmp_path, build_env):
    venv = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], build_env)
    python = venv / "bin" / "python"
    run([str(python), "-m", "pip", "install", str(SOURCE_DIR)], build_env, cwd=tmp_path)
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


def test_pip_install_with_a_python_that_is_not_debian_s(tmp_path, build_env):
    python = foreign_python()
    if python is None:
        pytest.skip("no interpreter but Debian's on this machine")
    venv = tmp_path / "venv"
    run([python, "-m", "venv", str(venv)], build_env)
    run([str(venv / "bin" / "python"), "-m", "pip", "install", str(SOURCE_DIR)], build_env,
        cwd=tmp_path)
    sample = str(CORPUS / "sample.pdf")
    found = run([str(venv / "bin" / "python"), "-c",
                 "import sys, scrivane; print(sys.version_info >= (3, 8)); "
                 "sys.stdout.write(scrivane.to_markdown(sys.argv[1], pages='1'))", sample],
                build_env, cwd=tmp_path)
    assert found.stdout.startswith("True\n# Estimating River Discharge")
    cli = run([str(venv / "bin" / "scrivane"), "convert", "--pages", "1", sample], build_env,
              cwd=tmp_path)
    assert "True\n" + cli.stdout == found.stdout


def test_a_build_without_its_tools_says_what_to_install_in_one_line(tmp_path, build_env):
    # A machine without cmake: the build stops before anything, with one line to act on.
    env = dict(build_env, PATH="/nowhere", SCRIVANE_BUILD_DIR=str(tmp_path / "build"))
    r = subprocess.run([sys.executable, "-c",
                        "import sys, scrivane_build; scrivane_build.build_wheel(sys.argv[1])",
                        str(tmp_path)], capture_output=True, text=True, env=env,
                       cwd=SOURCE_DIR / "python" / "packaging")
    assert r.returncode == 1
    assert r.stderr == ("error: building scrivane needs cmake, ninja, a C++23 compiler and the "
                        "libraries scripts/deps.sh installs (Debian: run scripts/deps.sh)\n")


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
    meta = zipfile.ZipFile(wheel).read("scrivane-0.2.2.dist-info/METADATA").decode()
    assert 'Requires-Dist: dask; extra == "batch"' in meta and "Requires-Python: >=3.8" in meta
    # The source distribution holds what builds the module and the package.
    run([sys.executable, "-m", "build", "--no-isolation", "--sdist", "--outdir", str(tmp_path),
         str(SOURCE_DIR)], build_env, cwd=tmp_path)
    (sdist,) = tmp_path.glob("scrivane-*.tar.gz")
    names = tarfile.open(sdist).getnames()
    assert {"scrivane-0.2.2/PKG-INFO", "scrivane-0.2.2/CMakeLists.txt",
            "scrivane-0.2.2/src/python/module.cpp",
            "scrivane-0.2.2/python/packaging/scrivane_build.py"} <= set(names)
