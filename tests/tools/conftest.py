"""Helpers of the command-line tool tests.

CTest passes the programs' paths in TESRAK_GENERATE and TESRAK_MERGE. Every
test writes into its own pytest tmp_path.
"""
import os
import pathlib
import subprocess

import h5py
import numpy as np
import pytest

# Small, quick runs: protons of 20 to 200 MeV (ranges up to about 20 cm)
# from a box, in a cone, with scattering, at a half-millimetre step.
RUN = ["--species", "proton", "--energy", "LogUniform", "--T_min", "20", "--T_max", "200",
       "--start", "Box", "--start_min=-10,-10,-10", "--start_max", "10,10,10",
       "--direction", "Cone", "--axis", "0,1,1", "--cone_half_angle", "0.3", "--step", "0.5",
       "--seed", "20261222"]
# Attributes that name the command, not the run.
NOT_OF_THE_RUN = {"command_line"}


def tool(env_name, default):
    path = os.environ.get(env_name, default)
    if not os.path.exists(path):
        pytest.fail(f"{path} not found; run the tests with ctest (it sets {env_name})")
    return path


@pytest.fixture(scope="session")
def generate():
    exe = tool("TESRAK_GENERATE", "bin/tesrak-generate")
    return lambda *args, **kw: run([exe, *map(str, args)], **kw)


@pytest.fixture(scope="session")
def merge():
    exe = tool("TESRAK_MERGE", "bin/tesrak-merge")
    return lambda *args, **kw: run([exe, *map(str, args)], **kw)


def run(cmd, **kw):
    kw.setdefault("capture_output", True)
    kw.setdefault("text", True)
    kw.setdefault("timeout", 120)
    return subprocess.run(cmd, **kw)


def read_sample(path):
    """Every dataset of a track file as a numpy array, and its attributes."""
    with h5py.File(path, "r") as f:
        data = {name: f[name][...] for name in f}
        attrs = dict(f.attrs)
    return data, attrs


def assert_same_sample(a, b, ignore=()):
    """The same datasets, bit for bit, and the same run attributes (but
    those in ignore)."""
    (da, aa), (db, ab) = read_sample(a), read_sample(b)
    assert sorted(da) == sorted(db)
    for name in da:
        assert da[name].dtype == db[name].dtype, name
        assert da[name].shape == db[name].shape, name
        assert np.array_equal(da[name].view(np.uint8), db[name].view(np.uint8)), name
    keys = set(aa) - NOT_OF_THE_RUN - set(ignore)
    assert keys == set(ab) - NOT_OF_THE_RUN - set(ignore)
    for k in keys:
        assert np.array_equal(np.asarray(aa[k]), np.asarray(ab[k])), k


def leftovers(folder, keep=()):
    return sorted(p.name for p in pathlib.Path(folder).iterdir() if p.name not in keep)


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "dask: starts a local dask.distributed scheduler and workers (bounded in time)")
