"""tesrak-generate --segments: the steps as the segments, trajectories and
vertices a pixel-readout LArTPC simulation (larnd-sim) reads, checked with
h5py against the dtypes of the edep-sim conversion they mimic and against the
track file of the same run."""
import os
import signal
import sys
from pathlib import Path
import subprocess
import time

import numpy as np
import h5py
import pytest

from conftest import RUN, leftovers

# The dtypes of the edep-sim -> HDF5 conversion feeding larnd-sim, written out
# once beside the Python module's tests (with their source).
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python" / "tests"))
from conversion_dtypes import SEGMENTS, TRAJECTORIES, VERTICES  # noqa: E402

PROTON_PDG, PROTON_MASS = 2212, 938.272  # MeV (PDG 2024: 938.27209)
ELECTRON_PDG, ELECTRON_MASS = 11, 0.51099895  # MeV (PDG 2024)
PROTON, ELECTRON = 4, 5  # species codes of the track files
TRACKS = 40


@pytest.fixture(scope="module")
def run_with_segments(tmp_path_factory, generate):
    folder = tmp_path_factory.mktemp("segments")
    r = generate(*RUN, "--tracks", TRACKS, "--first", 5, "--block", 7, "--threads", 3, "--segments",
                 "-o", folder / "run.h5")
    assert r.returncode == 0, r.stderr
    assert leftovers(folder) == ["run.h5", "run.segments.h5"]
    return folder


def test_tables_have_the_conversions_dtypes_and_filters(run_with_segments):
    with h5py.File(run_with_segments / "run.segments.h5", "r") as f:
        assert sorted(f) == ["segments", "trajectories", "vertices"]
        for name, dtype in [("segments", SEGMENTS), ("trajectories", TRAJECTORIES), ("vertices", VERTICES)]:
            d = f[name]
            assert d.dtype == dtype, name
            assert d.dtype.itemsize == dtype.itemsize
            assert d.maxshape == (None,) and d.chunks is not None
            assert d.shuffle and d.compression == "gzip" and d.fletcher32, name


def test_per_track_deposits_charge_and_ends_are_the_track_files(run_with_segments):
    with h5py.File(run_with_segments / "run.h5", "r") as f:
        tr = {name: f[name][...] for name in f}
    with h5py.File(run_with_segments / "run.segments.h5", "r") as f:
        seg, traj, vert = (f[name][...] for name in ("segments", "trajectories", "vertices"))
    off = tr["offsets"]
    rows_of_tracks = len(tr["index"])  # the protons and their delta rays
    primary = tr["track_id"] == 0
    assert len(traj) == rows_of_tracks and len(vert) == primary.sum() == TRACKS  # a vertex per proton
    deltas = ~primary
    assert deltas.any() and (tr["species"][deltas] == ELECTRON).all() and (tr["species"][primary] == PROTON).all()
    assert (tr["parent_id"][deltas] < tr["track_id"][deltas]).all()
    assert len(seg) == off[-1]  # one segment per step
    np.testing.assert_array_equal(seg["segment_id"], np.arange(len(seg)))
    np.testing.assert_array_equal(traj["event_id"], tr["index"])
    np.testing.assert_array_equal(traj["file_traj_id"], np.arange(rows_of_tracks))
    np.testing.assert_array_equal(traj["traj_id"], tr["track_id"])
    np.testing.assert_array_equal(traj["parent_id"], tr["parent_id"])
    np.testing.assert_array_equal(traj["primary"], primary)
    np.testing.assert_array_equal(vert["vertex_id"], tr["index"][primary])
    np.testing.assert_array_equal(vert["vertex_id"], 5 + np.arange(TRACKS))
    pdg = np.where(primary, PROTON_PDG, ELECTRON_PDG)
    assert (traj["pdg_id"] == pdg).all() and (seg["pdg_id"] == np.repeat(pdg, np.diff(off.astype(np.int64)))).all()
    mass = np.where(primary, PROTON_MASS, ELECTRON_MASS)
    np.testing.assert_allclose(traj["E_start"], tr["T0"] + mass, rtol=1e-6)
    # Stopping protons and delta rays: all momentum gone at the end.
    assert (traj["pxyz_end"] == 0).all()
    # Fields the library does not model hold the conversion's zeros.
    for name in ("t_start", "t_end", "t", "long_diff", "tran_diff", "pixel_plane"):
        assert (seg[name] == 0).all(), name

    # Rounding of a value to float32: 2^-24 of it, here 1e-7 relative.
    for j in range(rows_of_tracks):
        rows = seg[off[j]:off[j + 1]]
        assert (rows["file_traj_id"] == j).all() and (rows["event_id"] == tr["index"][j]).all()
        assert (rows["traj_id"] == tr["track_id"][j]).all()
        points = slice(off[j], off[j + 1])
        np.testing.assert_allclose(rows["dE"].astype(float).sum(), tr["dE"][points].sum(), rtol=1e-6)
        # n_electrons: dQ rounded to whole electrons, each at most 1/2 off.
        assert abs(rows["n_electrons"].astype(float).sum() - tr["dQ"][points].sum()) <= 0.5 * len(rows)
        for c in "xyz":
            start = tr[c][points] / 10  # cm
            np.testing.assert_allclose(rows[f"{c}_start"], start, rtol=1e-6, atol=1e-6)
            np.testing.assert_array_equal(rows[f"{c}_end"][:-1], rows[f"{c}_start"][1:])
            end = (tr[c][points][-1] + tr["dx"][points][-1] * tr[f"dir{c}"][points][-1]) / 10
            np.testing.assert_allclose(rows[f"{c}_end"][-1], end, rtol=1e-6, atol=1e-6)
        np.testing.assert_array_equal(traj["xyz_end"][j], [rows["x_end"][-1], rows["y_end"][-1], rows["z_end"][-1]])
        np.testing.assert_allclose(traj["xyz_start"][j], [tr["start_x"][j] / 10, tr["start_y"][j] / 10,
                                                          tr["start_z"][j] / 10], rtol=1e-6, atol=1e-6)
        np.testing.assert_allclose(rows["t0_start"], tr["t"][points] / 1000)  # microseconds
        assert traj["t_end"][j] == rows["t0_end"][-1]
        np.testing.assert_allclose(traj["dist_travel"][j], tr["length"][j] / 10, rtol=1e-6)


def test_segments_are_the_same_whatever_the_threads_and_blocks(tmp_path, generate, run_with_segments):
    r = generate(*RUN, "--tracks", TRACKS, "--first", 5, "--threads", 1, "--segments", "-o", tmp_path / "one.h5")
    assert r.returncode == 0, r.stderr
    with h5py.File(tmp_path / "one.segments.h5", "r") as a, \
            h5py.File(run_with_segments / "run.segments.h5", "r") as b:
        for name in ("segments", "trajectories", "vertices"):
            assert a[name][...].tobytes() == b[name][...].tobytes(), name


def test_an_existing_segments_file_is_kept_and_nothing_written(tmp_path, generate):
    (tmp_path / "run.segments.h5").write_bytes(b"keep")
    r = generate(*RUN, "--tracks", 3, "--segments", "-o", tmp_path / "run.h5")
    assert r.returncode != 0 and "run.segments.h5" in r.stderr
    assert leftovers(tmp_path) == ["run.segments.h5"]
    assert (tmp_path / "run.segments.h5").read_bytes() == b"keep"
    r = generate(*RUN, "--tracks", 3, "--segments", "--force", "-o", tmp_path / "run.h5")
    assert r.returncode == 0, r.stderr
    assert leftovers(tmp_path) == ["run.h5", "run.segments.h5"]


@pytest.mark.parametrize("signals", [1, 2], ids=["stop", "hurry"])
def test_a_stopped_run_leaves_neither_file(tmp_path, signals):
    """SIGTERM once both temporary files exist; a second one at once makes the
    program remove them itself and leave without cleaning up."""
    exe = os.environ.get("TESRAK_GENERATE", "bin/tesrak-generate")
    p = subprocess.Popen([exe, "--species", "muon", "--T_min", "2000", "--seed", "5", "--tracks", "3000",
                          "--threads", "2", "--block", "20", "--segments", "-q", "-o", str(tmp_path / "run.h5")],
                         stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while len(leftovers(tmp_path)) < 2 and time.monotonic() < deadline and p.poll() is None:
        time.sleep(0.01)
    assert len(leftovers(tmp_path)) == 2 and p.poll() is None, "the run ended before it could be stopped"
    for _ in range(signals):
        p.send_signal(signal.SIGTERM)
    p.communicate(timeout=60)
    assert p.returncode == 128 + signal.SIGTERM
    assert leftovers(tmp_path) == []


def test_indices_beyond_event_id_are_refused_before_anything_is_written(tmp_path, generate):
    r = generate(*RUN, "--first", 2**32 - 2, "--tracks", 3, "--segments", "-o", tmp_path / "run.h5")
    assert r.returncode == 2 and "--segments" in r.stderr and "4294967296" in r.stderr, r.stderr
    assert leftovers(tmp_path) == []
    r = generate(*RUN, "--first", 2**32 - 2, "--tracks", 2, "--segments", "-o", tmp_path / "run.h5")
    assert r.returncode == 0, r.stderr
