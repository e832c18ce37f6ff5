"""tesrak-generate --segments: the steps as the segments, trajectories and
vertices a pixel-readout LArTPC simulation (larnd-sim) reads, checked with
h5py against the dtypes of the edep-sim conversion they mimic and against the
track file of the same run."""
import os
import signal
import subprocess
import time

import numpy as np
import h5py
import pytest

from conftest import RUN, leftovers

# The dtypes of the edep-sim -> HDF5 conversion feeding larnd-sim:
# DUNE/ND_Production, run-convert2h5/convert_edepsim_roottoh5.py, commit
# eb89be07cc809955d57f8653fa5011e59eabf30b (segments_dtype,
# trajectories_dtype, vertices_dtype), copied field by field.
SEGMENTS = np.dtype([("event_id", "u4"), ("vertex_id", "u8"), ("segment_id", "u4"),
                     ("z_end", "f4"), ("traj_id", "u4"), ("file_traj_id", "u4"), ("tran_diff", "f4"),
                     ("z_start", "f4"), ("x_end", "f4"),
                     ("y_end", "f4"), ("n_electrons", "u4"),
                     ("pdg_id", "i4"), ("x_start", "f4"),
                     ("y_start", "f4"), ("t_start", "f8"),
                     ("t0_start", "f8"), ("t0_end", "f8"), ("t0", "f8"),
                     ("dx", "f4"), ("long_diff", "f4"),
                     ("pixel_plane", "i4"), ("t_end", "f8"),
                     ("dEdx", "f4"), ("dE", "f4"), ("t", "f8"),
                     ("y", "f4"), ("x", "f4"), ("z", "f4"),
                     ("n_photons", "f4")], align=True)
TRAJECTORIES = np.dtype([("event_id", "u4"), ("vertex_id", "u8"),
                         ("traj_id", "u4"), ("file_traj_id", "u4"), ("parent_id", "i4"), ("primary", "?"),
                         ("E_start", "f4"), ("pxyz_start", "f4", (3,)),
                         ("xyz_start", "f4", (3,)), ("t_start", "f8"),
                         ("E_end", "f4"), ("pxyz_end", "f4", (3,)),
                         ("xyz_end", "f4", (3,)), ("t_end", "f8"),
                         ("pdg_id", "i4"), ("start_process", "u4"),
                         ("start_subprocess", "u4"), ("end_process", "u4"),
                         ("end_subprocess", "u4"), ("dist_travel", "f4")], align=True)
VERTICES = np.dtype([("event_id", "u4"), ("vertex_id", "u8"),
                     ("x_vert", "f4"), ("y_vert", "f4"), ("z_vert", "f4"),
                     ("t_vert", "f8"), ("t_event", "f8")], align=True)

PROTON_PDG, PROTON_MASS = 2212, 938.272  # MeV (PDG 2024: 938.27209)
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
    assert len(traj) == len(vert) == TRACKS  # one row per track
    assert len(seg) == off[-1]  # one segment per step
    np.testing.assert_array_equal(seg["segment_id"], np.arange(len(seg)))
    np.testing.assert_array_equal(traj["event_id"], tr["index"])
    np.testing.assert_array_equal(traj["file_traj_id"], np.arange(TRACKS))
    assert (traj["parent_id"] == -1).all() and traj["primary"].all() and (traj["traj_id"] == 0).all()
    assert (traj["pdg_id"] == PROTON_PDG).all() and (seg["pdg_id"] == PROTON_PDG).all()
    np.testing.assert_allclose(traj["E_start"], tr["T0"] + PROTON_MASS, rtol=1e-6)
    # Stopping protons: all momentum gone at the end.
    assert (traj["pxyz_end"] == 0).all()
    # Fields the library does not model hold the conversion's zeros.
    for name in ("t_start", "t_end", "t", "long_diff", "tran_diff", "pixel_plane"):
        assert (seg[name] == 0).all(), name

    # Rounding of a value to float32: 2^-24 of it, here 1e-7 relative.
    for j in range(TRACKS):
        rows = seg[off[j]:off[j + 1]]
        assert (rows["file_traj_id"] == j).all() and (rows["event_id"] == tr["index"][j]).all()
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
