"""The console scripts tesrak-generate and tesrak-merge of the wheel.

pip puts them on the environment's PATH; each replaces itself by the program
of the same name shipped inside the package (tesrak/bin/), which finds the
bundled library through its RPATH. Arguments, exit status, signals and the
standard streams are the program's own.
"""
import os
import pathlib
import sys

BIN = pathlib.Path(__file__).resolve().parent / "bin"


def _run(name):
    program = BIN / name
    if not os.access(program, os.X_OK):
        sys.exit(f"{name}: error: this installation of tesrak has no {program} "
                 "(a wheel built with -DTESRAK_BUILD_TOOLS=OFF, or the module of a build tree: "
                 "use <build>/bin/" + name + ")")
    os.execv(program, [sys.argv[0], *sys.argv[1:]])


def generate():
    """Runs tesrak-generate with this process's arguments."""
    _run("tesrak-generate")


def merge():
    """Runs tesrak-merge with this process's arguments."""
    _run("tesrak-merge")
