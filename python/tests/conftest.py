"""Shared helpers of the tesrak module tests.

The C++ side of every comparison is python/tests/cpp_reference.cxx, built by
CMake; CTest passes its path in TESRAK_CPP_REFERENCE and runs the tests from
the build folder, where input_data_files/ is copied.
"""
import os
import pathlib
import subprocess

import numpy as np
import pytest

import tesrak

TABLES = pathlib.Path("input_data_files").resolve()
PROTON_TABLE = TABLES / "proton_argon.dat"
ELECTRON_TABLE = TABLES / "electron_argon.dat"


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "fluctuations: needs the Landau and Vavilov code; skipped while the library "
        "still has placeholders that raise 'not implemented yet'")


def text(x):
    """A float as the reference program reads it back exactly."""
    return repr(float(x))


class Reference:
    def __init__(self, exe):
        self.exe = exe

    def run(self, lines):
        out = subprocess.run([self.exe], input="\n".join(lines) + "\n", capture_output=True,
                             text=True, check=True)
        results = out.stdout.splitlines()
        assert len(results) == len(lines)
        return results

    def values(self, lines):
        """Runs cases that each give one number; fails on any C++ exception."""
        results = self.run(lines)
        for line, r in zip(lines, results):
            assert not r.startswith(("error", "missing")), f"{line}: {r}"
        return np.array([float(r) for r in results])


@pytest.fixture(scope="session")
def reference():
    exe = os.environ.get("TESRAK_CPP_REFERENCE", "python/tests/tesrak_cpp_reference")
    if not os.path.exists(exe):
        pytest.fail(f"C++ reference program not found at {exe}; run the tests with ctest")
    return Reference(exe)


def same_bits(a, b):
    """Equal as doubles, NaN at the same places and the same signs of zero."""
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    return (a.shape == b.shape and np.array_equal(a, b, equal_nan=True)
            and np.array_equal(np.signbit(a), np.signbit(b)))


def placeholder_skip(call, *args, **kwargs):
    """Calls the library; skips the test if it reaches fluctuation code that is
    still a placeholder on this branch."""
    try:
        return call(*args, **kwargs)
    except RuntimeError as e:
        if "not implemented yet" in str(e):
            pytest.skip(f"fluctuation placeholder: {e}")
        raise


@pytest.fixture
def repeatable():
    """No automatic re-seeding for the test, restored afterwards."""
    tesrak.set_auto_reseed(False)
    yield
    tesrak.set_auto_reseed(True)
