"""The build backend of ``pip install .`` and ``python -m build``: builds the native module with
CMake and Ninja and packs it with the ``scrivane`` package into a wheel, with the standard
library alone. A Python from anywhere (a venv of pyenv's or python.org's, 3.8 and up) builds it
offline: nothing is fetched, neither setuptools nor wheel is needed.

The native module uses CPython's stable ABI, so one wheel (cp38-abi3) serves every interpreter
from 3.8 on. The build directory is build-pip/ beside this checkout, or SCRIVANE_BUILD_DIR (a
directory configured already, which the tests reuse so as not to compile everything twice).
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import zipfile
from typing import Dict, List, Optional, Tuple

ROOT = pathlib.Path(__file__).resolve().parents[2]
NAME = "scrivane"
SUMMARY = "Convert scientific PDFs to structured text"
REQUIRES_PYTHON = ">=3.8"
# Batch conversion runs on Dask, asked for as the extra "batch" (Debian's python3-dask and
# python3-distributed serve); the rest needs nothing beyond the standard library.
EXTRAS = {"batch": ["dask", "distributed"]}
SCRIPTS = {"scrivane": "scrivane.__main__:main"}
TAG = "cp38-abi3-" + re.sub(r"[-.]", "_", sysconfig.get_platform())
# What an sdist holds: enough to build the module and the package, nothing of the tests.
SDIST_PARTS = ["CMakeLists.txt", "pyproject.toml", "README.md", "src", "python", "scripts",
               "schema"]

NEEDS = ("building scrivane needs cmake, ninja, a C++23 compiler and the libraries "
         "scripts/deps.sh installs (Debian: run scripts/deps.sh)")


def version() -> str:
    cmake = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(scrivane VERSION ([0-9.]+)", cmake).group(1)


def dist_info() -> str:
    return f"{NAME}-{version()}.dist-info"


def metadata() -> str:
    lines = ["Metadata-Version: 2.1", f"Name: {NAME}", f"Version: {version()}",
             f"Summary: {SUMMARY}", f"Requires-Python: {REQUIRES_PYTHON}"]
    for extra, requirements in EXTRAS.items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    lines.append("Description-Content-Type: text/markdown")
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    return "\n".join(lines) + "\n\n" + readme


def dist_info_files() -> Dict[str, bytes]:
    """The files of the .dist-info directory but RECORD."""
    scripts = "".join(f"{name} = {target}\n" for name, target in SCRIPTS.items())
    return {
        "METADATA": metadata().encode(),
        "WHEEL": (f"Wheel-Version: 1.0\nGenerator: {NAME} build backend\nRoot-Is-Purelib: false\n"
                  f"Tag: {TAG}\n").encode(),
        "entry_points.txt": f"[console_scripts]\n{scripts}".encode(),
        "top_level.txt": b"_scrivane\nscrivane\n",
    }


def fail(message: str) -> None:
    # One line on standard error: pip shows it as the build's output.
    raise SystemExit(f"error: {message}")


def build_module() -> pathlib.Path:
    """Configures (once) and builds the native module; returns the built library."""
    cmake = shutil.which("cmake")
    if cmake is None or shutil.which("ninja") is None:
        fail(NEEDS)
    build = pathlib.Path(os.environ.get("SCRIVANE_BUILD_DIR") or ROOT / "build-pip").resolve()
    quiet = {} if os.environ.get("SCRIVANE_BUILD_VERBOSE") else {
        "stdout": subprocess.PIPE, "stderr": subprocess.STDOUT}
    if not (build / "build.ninja").exists():
        configure = subprocess.run(
            [cmake, "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
             "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DSCRIVANE_TESTS=OFF",
             f"-DPython3_EXECUTABLE={sys.executable}"], **quiet)
        if configure.returncode != 0:
            sys.stderr.write((configure.stdout or b"").decode(errors="replace")[-4000:])
            fail(NEEDS)
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    compiled = subprocess.run([cmake, "--build", str(build), "--target", "_scrivane", "-j", jobs],
                              **quiet)
    if compiled.returncode != 0:
        sys.stderr.write((compiled.stdout or b"").decode(errors="replace")[-4000:])
        fail(f"the native module did not compile ({NEEDS})")
    return build / "python" / "_scrivane.abi3.so"


def stripped(library: pathlib.Path) -> bytes:
    """The library without its debugging information, most of its size."""
    strip = shutil.which("strip")
    if strip is None:
        return library.read_bytes()
    copy = library.with_name(library.name + ".stripped")
    shutil.copyfile(library, copy)
    subprocess.run([strip, "--strip-debug", str(copy)], check=True)
    data = copy.read_bytes()
    copy.unlink()
    return data


def package_files() -> List[Tuple[str, bytes]]:
    package = ROOT / "python" / NAME
    return [(f"{NAME}/{path.name}", path.read_bytes()) for path in sorted(package.glob("*.py"))]


def write_wheel(directory: str, files: List[Tuple[str, bytes]]) -> str:
    """Writes the wheel of `files` (archive names and contents) with its .dist-info."""
    info = dist_info()
    files = files + [(f"{info}/{name}", data) for name, data in dist_info_files().items()]
    record = []
    for name, data in files:
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        record.append(f"{name},sha256={digest},{len(data)}")
    record.append(f"{info}/RECORD,,")
    files.append((f"{info}/RECORD", ("\n".join(record) + "\n").encode()))
    filename = f"{NAME}-{version()}-{TAG}.whl"
    with zipfile.ZipFile(pathlib.Path(directory) / filename, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files:
            entry = zipfile.ZipInfo(name, date_time=(2000, 1, 1, 0, 0, 0))
            entry.external_attr = 0o755 << 16 if name.endswith(".so") else 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data)
    return filename


# The hooks of PEP 517 and PEP 660.

def get_requires_for_build_wheel(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_editable(config_settings: Optional[dict] = None) -> List[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory: str,
                                     config_settings: Optional[dict] = None) -> str:
    target = pathlib.Path(metadata_directory) / dist_info()
    target.mkdir(parents=True, exist_ok=True)
    for name, data in dist_info_files().items():
        (target / name).write_bytes(data)
    return target.name


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(wheel_directory: str, config_settings: Optional[dict] = None,
                metadata_directory: Optional[str] = None) -> str:
    library = build_module()
    return write_wheel(wheel_directory, [("_scrivane.abi3.so", stripped(library))]
                       + package_files())


def build_editable(wheel_directory: str, config_settings: Optional[dict] = None,
                   metadata_directory: Optional[str] = None) -> str:
    """The package's source directory and the built module's on the path: edits to the Python
    files show at once, the module after `cmake --build` of its build directory."""
    library = build_module()
    paths = f"{ROOT / 'python'}\n{library.parent}\n"
    return write_wheel(wheel_directory, [(f"_{NAME}_editable.pth", paths.encode())])


def build_sdist(sdist_directory: str, config_settings: Optional[dict] = None) -> str:
    base = f"{NAME}-{version()}"
    filename = f"{base}.tar.gz"
    skip = {"__pycache__", ".pytest_cache"}

    def keep(info: tarfile.TarInfo) -> Optional[tarfile.TarInfo]:
        if set(pathlib.PurePath(info.name).parts) & skip or info.name.endswith(".pyc"):
            return None
        info.uid = info.gid = 0
        info.uname = info.gname = ""
        return info

    with tarfile.open(pathlib.Path(sdist_directory) / filename, "w:gz") as sdist:
        for part in SDIST_PARTS:
            if (ROOT / part).exists():
                sdist.add(ROOT / part, arcname=f"{base}/{part}", filter=keep)
        pkg_info = metadata().encode()
        entry = tarfile.TarInfo(f"{base}/PKG-INFO")
        entry.size = len(pkg_info)
        sdist.addfile(entry, io.BytesIO(pkg_info))
    return filename
