"""TrackBatch.segments(), trajectories() and vertices(): numpy arrays of the
dtypes of the edep-sim HDF5 conversion that larnd-sim reads, holding per track
the batch's deposits, charge and end points."""
import numpy as np
import pytest

import tesrak

from conversion_dtypes import SEGMENTS, TRAJECTORIES, VERTICES

MUON_PDG, ELECTRON_PDG = 13, 11
MUON, ELECTRON = 3, 5  # species codes
# PDG codes and the masses the tracks were simulated with (MeV), by species.
PDG = {MUON: MUON_PDG, ELECTRON: ELECTRON_PDG}
MASS = {s: tesrak.particle_of_species(s).mass for s in PDG}
MUON_MASS = MASS[MUON]
SPEED_OF_LIGHT = 29.9792458  # cm/ns


def cut_muons():
    """Scattered 300 MeV muons that max_length cuts at 40 cm."""
    cut = tesrak.TrackSimulator(tesrak.TrackOptions(species=3, max_length=400.0))
    return cut.simulate_batch(tesrak.TrackSource(T_min=300.0, axis=(1, 1, 0)), 3, first=2, seed=9)


def stopping_muons():
    """Scattered 60 MeV muons, stopping within 20 cm."""
    full = tesrak.TrackSimulator(tesrak.TrackOptions(species=3))
    return full.simulate_batch(tesrak.TrackSource(T_min=60.0), 3, first=5, seed=9)


@pytest.fixture(scope="module")
def muons():
    return cut_muons()


def test_arrays_have_exactly_the_conversions_dtypes(muons):
    assert muons.segments().dtype == SEGMENTS and muons.segments().dtype.itemsize == SEGMENTS.itemsize
    assert muons.trajectories().dtype == TRAJECTORIES and muons.vertices().dtype == VERTICES
    empty = tesrak.TrackBatch()
    assert empty.segments().shape == (0,) and empty.segments().dtype == SEGMENTS


@pytest.mark.parametrize("make", [cut_muons, stopping_muons])
def test_per_track_sums_and_end_points_are_the_batchs(make):
    muons = make()
    seg = muons.segments(first_segment=7, first_trajectory=3)
    traj, vert = muons.trajectories(first_trajectory=3), muons.vertices()
    sums = muons.track_sums()
    off = muons.offsets
    primary = muons.track_id == 0
    # A trajectory per track (the muons and their delta rays), a vertex per muon.
    assert len(seg) == muons.points() and len(traj) == muons.tracks() and len(vert) == primary.sum() == 3
    deltas = ~primary
    assert deltas.any() and (muons.species[deltas] == ELECTRON).all()
    assert (muons.parent_id[deltas] < muons.track_id[deltas]).all() and (muons.species[primary] == MUON).all()
    np.testing.assert_array_equal(seg["segment_id"], 7 + np.arange(len(seg)))
    np.testing.assert_array_equal(traj["file_traj_id"], 3 + np.arange(len(traj)))
    np.testing.assert_array_equal(traj["event_id"], muons.index)
    np.testing.assert_array_equal(traj["traj_id"], muons.track_id)
    np.testing.assert_array_equal(traj["parent_id"], muons.parent_id)
    np.testing.assert_array_equal(traj["primary"], primary)
    np.testing.assert_array_equal(traj["pdg_id"], [PDG[s] for s in muons.species])
    np.testing.assert_array_equal(vert["vertex_id"], muons.index[primary])
    for c, v in zip("xyz", ("x_vert", "y_vert", "z_vert")):
        np.testing.assert_allclose(vert[v], getattr(muons, f"start_{c}")[primary] / 10, rtol=1e-6, atol=1e-6)
    for j, track in enumerate(muons):
        rows = seg[off[j]:off[j + 1]]
        mass = MASS[track["species"]]
        assert (rows["file_traj_id"] == 3 + j).all() and (rows["event_id"] == track["index"]).all()
        assert (rows["traj_id"] == track["track_id"]).all() and (rows["pdg_id"] == PDG[track["species"]]).all()
        # float32 values: each within 2^-24 of itself, so their sum too.
        assert rows["dE"].astype(float).sum() == pytest.approx(sums["dE"][j], rel=1e-6)
        # n_electrons is each step's dQ to the nearest electron.
        assert abs(rows["n_electrons"].astype(float).sum() - sums["dQ"][j]) <= 0.5 * len(rows)
        np.testing.assert_allclose(rows["n_photons"], track["photons"], rtol=1e-6)
        np.testing.assert_allclose(rows["dEdx"], track["dE"] / (track["dx"] / 10), rtol=1e-6)
        for c in "xyz":
            np.testing.assert_allclose(rows[f"{c}_start"], track[c] / 10, rtol=1e-6, atol=1e-6)
            np.testing.assert_array_equal(rows[f"{c}_end"][:-1], rows[f"{c}_start"][1:])
            end = (track[c][-1] + track["dx"][-1] * track[f"dir{c}"][-1]) / 10
            assert rows[f"{c}_end"][-1] == pytest.approx(end, rel=1e-6, abs=1e-6)
        np.testing.assert_array_equal(traj["xyz_end"][j], [rows["x_end"][-1], rows["y_end"][-1], rows["z_end"][-1]])
        # Deposition times in microseconds; the last step takes dx / v.
        np.testing.assert_allclose(rows["t0_start"], track["t"] / 1000, rtol=1e-15)
        p = track["mom"][-1]
        beta = p / np.hypot(p, mass)
        last = (track["t"][-1] + track["dx"][-1] / 10 / (beta * SPEED_OF_LIGHT)) / 1000
        assert rows["t0_end"][-1] == pytest.approx(last, rel=1e-12)
        assert rows["t0_end"][-1] == traj["t_end"][j]
        assert traj["E_start"][j] == pytest.approx(track["T0"] + mass, rel=1e-6)
        assert traj["dist_travel"][j] == pytest.approx(track["length"] / 10, rel=1e-6)
        moving = np.linalg.norm(traj["pxyz_end"][j])
        if muons.options.max_length == 400.0 and primary[j]:  # cut: leaves with its last step's momentum
            assert track["length"] == pytest.approx(400.0, rel=1e-12)
            assert moving == pytest.approx(p, rel=1e-6)
        else:  # stopped: the muons of 60 MeV, and every delta ray
            assert moving == 0 and traj["E_end"][j] == pytest.approx(mass, rel=1e-6)


@pytest.mark.parametrize("column, value, message", [
    ("index", 2**32, "index 4294967296"),
    ("species", 42, "species 42"),
])
def test_values_beyond_the_tables_are_refused_naming_the_track(muons, column, value, message):
    columns = muons.to_dict()
    columns[column][1] = value
    bad = tesrak.TrackBatch.from_dict(columns)
    with pytest.raises(ValueError, match=message):
        bad.segments()
