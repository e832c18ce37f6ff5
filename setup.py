"""Builds the tesrak extension module with the project's own CMake.

The wheel holds, beside the module, the shared libraries it links and the
stopping-power tables, laid out as `cmake --install` lays out a prefix:

    tesrak/                           the package: __init__.py, the extension
                                      _tesrak.cpython-*.so (RPATH $ORIGIN/../tesrak.libs),
                                      the pure-Python submodules and type stubs
    tesrak/bin/tesrak-generate, tesrak-merge   the command-line programs
                                      (RPATH $ORIGIN/../../tesrak.libs), run by
                                      the wheel's console scripts of the same names
    tesrak.libs/libtesrak*.so         the libraries
    tesrak.libs/share/tesrak/input_data_files/   the tables, for tesrak.data_dir()

Environment: CMAKE (the cmake program), TESRAK_CMAKE_ARGS (extra arguments,
split at blanks; -DTESRAK_BUILD_TOOLS=OFF builds a wheel without the programs,
and so without HDF5 and CLI11), TESRAK_BUILD_JOBS (parallel compile jobs; else
CMAKE_BUILD_PARALLEL_LEVEL; else the generator's default, every processor
with Ninja).

Editable installs (pip install -e) are refused in one line: the extension
and the libraries are CMake's, not setuptools'; use a CMake build tree with
PYTHONPATH=<build>/python for development.
"""
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent


def cmake_project_version():
    """The one version of the project: CMakeLists.txt's project(VERSION)."""
    text = (HERE / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*Tesrak\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)", text)
    if not match:
        raise RuntimeError("no project(Tesrak VERSION x.y.z) in CMakeLists.txt")
    return match.group(1)


def refuse_editable_install():
    """pip install -e runs setup.py editable_wheel (or develop): stop there
    with one line rather than deep inside the build."""
    if {"editable_wheel", "develop"} & set(sys.argv[1:]):
        sys.exit("error: tesrak cannot be installed in editable mode (pip install -e); "
                 "install it with `python -m pip install --no-build-isolation .`, or build it "
                 "with CMake and use PYTHONPATH=<build>/python")


def build_jobs():
    """`cmake --build` arguments for the parallel jobs: TESRAK_BUILD_JOBS,
    else CMake's own CMAKE_BUILD_PARALLEL_LEVEL, else the generator's default."""
    jobs = os.environ.get("TESRAK_BUILD_JOBS", "").strip()
    if not jobs:
        return []
    if not jobs.isdigit() or int(jobs) < 1:
        sys.exit(f"error: TESRAK_BUILD_JOBS={jobs!r} is not a positive integer")
    return ["-j", jobs]


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        # The install prefix is the top of the wheel: the folder that holds
        # the package folder of the extension.
        if self.inplace:
            sys.exit("error: tesrak cannot be built in place (build_ext --inplace): build it with "
                     "CMake and use PYTHONPATH=<build>/python, or install the wheel")
        prefix = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve().parents[ext.name.count(".")]
        # setuptools keeps its build folder between runs: start the wheel's
        # tree afresh, so that nothing of an earlier layout is packed.
        shutil.rmtree(prefix, ignore_errors=True)
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        cmake = os.environ.get("CMAKE", "cmake")
        configure = [
            cmake, "-S", str(HERE), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DCMAKE_INSTALL_PREFIX={prefix}",
            "-DCMAKE_INSTALL_LIBDIR=tesrak.libs",
            "-DCMAKE_INSTALL_DATADIR=tesrak.libs/share",
            "-DCMAKE_INSTALL_BINDIR=tesrak/bin",
            "-DTESRAK_BUILD_TOOLS=ON",
            "-DTESRAK_PYTHON_INSTALL_DIR=.",
            "-DTESRAK_PYTHON_WHEEL=ON",
            f"-DTESRAK_PYTHON_EXECUTABLE={sys.executable}",
            "-DTESRAK_BUILD_PYTHON=ON",
            "-DTESRAK_BUILD_TESTS=OFF",
            "-DTESRAK_BUILD_EXAMPLES=OFF",
            "-DTESRAK_BUILD_BENCHMARKS=OFF",
        ]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("TESRAK_CMAKE_ARGS", ""))
        subprocess.check_call(configure)
        subprocess.check_call([cmake, "--build", str(build), *build_jobs()])
        with_tools = "TESRAK_BUILD_TOOLS:BOOL=ON" in (build / "CMakeCache.txt").read_text()
        for component in ("Runtime", "Python") + (("Tools",) if with_tools else ()):
            subprocess.check_call([cmake, "--install", str(build), "--component", component])


refuse_editable_install()


setup(
    version=cmake_project_version(),
    # The package's files are installed by CMake with the extension (and no
    # search for packages under src/).
    packages=[],
    ext_modules=[CMakeExtension("tesrak._tesrak")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
