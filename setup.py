"""Builds the tesrak extension module with the project's own CMake.

The wheel holds, beside the module, the shared libraries it links and the
stopping-power tables, laid out as `cmake --install` lays out a prefix:

    tesrak/                           the package: __init__.py, the extension
                                      _tesrak.cpython-*.so (RPATH $ORIGIN/../tesrak.libs),
                                      the pure-Python submodules and type stubs
    tesrak.libs/libtesrak*.so         the libraries
    tesrak.libs/share/tesrak/input_data_files/   the tables, for tesrak.data_dir()

Environment: CMAKE (the cmake program), TESRAK_CMAKE_ARGS (extra arguments,
split at blanks), CMAKE_BUILD_PARALLEL_LEVEL (jobs).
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


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        # The install prefix is the top of the wheel: the folder that holds
        # the package folder of the extension.
        if self.inplace:
            raise RuntimeError("in-place (editable) builds are not supported: build with CMake and "
                               "use PYTHONPATH=<build>/python, or install the wheel")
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
        subprocess.check_call([cmake, "--build", str(build)])
        for component in ("Runtime", "Python"):
            subprocess.check_call([cmake, "--install", str(build), "--component", component])


setup(
    version=cmake_project_version(),
    # The package's files are installed by CMake with the extension (and no
    # search for packages under src/).
    packages=[],
    ext_modules=[CMakeExtension("tesrak._tesrak")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
