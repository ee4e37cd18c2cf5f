"""Builds the native module `_scrivane` with CMake (Ninja, the options of `make build`) in a
build directory of its own, build-pip/, and puts it beside the `scrivane` package. Offline:
everything comes from the Debian packages that scripts/deps.sh installs."""

import os
import pathlib
import re
import shutil
import subprocess

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
# SCRIVANE_BUILD_DIR reuses a build directory that is configured already (the tests do, so as
# not to compile everything twice).
BUILD = pathlib.Path(os.environ.get("SCRIVANE_BUILD_DIR") or ROOT / "build-pip").resolve()


def version() -> str:
    cmake = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(scrivane VERSION ([0-9.]+)", cmake).group(1)


class CMakeBuild(build_ext):
    """Configures and builds the module target, then copies the library where setuptools
    expects the extension."""

    def build_extension(self, ext: Extension) -> None:
        cmake = shutil.which("cmake")
        if cmake is None:
            raise RuntimeError("building scrivane needs cmake and ninja: run scripts/deps.sh")
        if not (BUILD / "build.ninja").exists():
            subprocess.run([cmake, "-S", str(ROOT), "-B", str(BUILD), "-G", "Ninja",
                            "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DSCRIVANE_TESTS=OFF"],
                           check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run([cmake, "--build", str(BUILD), "--target", "_scrivane", "-j", jobs],
                       check=True)
        built = BUILD / "python" / "_scrivane.abi3.so"
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)
        # The debugging information is most of the library's size; the installed copy goes
        # without it.
        strip = shutil.which("strip")
        if strip:
            subprocess.run([strip, "--strip-debug", str(target)], check=True)


setup(
    version=version(),
    # One build serves every interpreter from 3.8 on: the module uses the stable ABI only.
    ext_modules=[Extension("_scrivane", sources=[], py_limited_api=True)],
    cmdclass={"build_ext": CMakeBuild},
    options={"bdist_wheel": {"py_limited_api": "cp38"},
             # setuptools' own staging stays out of build/, which `make build` owns.
             "build": {"build_base": str(BUILD / "setuptools")},
             "egg_info": {"egg_base": str(BUILD)}},
)
