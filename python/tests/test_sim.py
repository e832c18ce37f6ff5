"""The physical track simulator from Python: options, sources, the batch
call on threads with the GIL released, ragged numpy columns, recombination."""
import math
import pathlib
import pickle
import re
import threading

import numpy as np
import pytest

import tesrak

# The column table of the library (include/tesrak/sim/TrackColumns.h).
POINT_COLUMNS = list(tesrak.TrackBatch.point_columns)
TRACK_COLUMNS = ["offsets", *tesrak.TrackBatch.track_columns]


def protons(**kw):
    return tesrak.TrackSimulator(tesrak.TrackOptions(species=4, step=0.5, **kw))


def spread():
    S = tesrak.TrackSource
    return S(energy=S.Energy.LogUniform, T_min=5.0, T_max=200.0, start=S.Start.Box,
             start_min=(-10, -10, 0), start_max=(10, 10, 50), direction=S.Direction.Isotropic)


def same(a, b):
    da, db = a.to_dict(), b.to_dict()
    assert sorted(da) == sorted(db)
    for k in da:
        assert da[k].dtype == db[k].dtype and np.array_equal(da[k], db[k]), k


def test_batch_is_the_same_on_any_number_of_threads():
    sim = protons()
    one = sim.simulate_batch(spread(), 200, seed=7, threads=1)
    for threads in (2, 7, 15):
        same(sim.simulate_batch(spread(), 200, seed=7, threads=threads), one)
    # Split runs give the same tracks: track i depends on (seed, i) only.
    part = sim.simulate_batch(spread(), 120, seed=7, threads=3)
    part.append(sim.simulate_batch(spread(), 80, first=120, seed=7, threads=2))
    same(part, one)


def test_blocks_streamed_put_together_are_the_batch():
    sim = protons()
    one = sim.simulate_batch(spread(), 200, first=5, seed=7, threads=3)
    blocks = []
    assert sim.simulate_blocks(spread(), 200, 30, blocks.append, first=5, seed=7, threads=4) == 200
    assert [np.count_nonzero(np.asarray(b.track_id) == 0) for b in blocks] == [30] * 6 + [20]  # with delta rays
    whole = blocks[0]
    for b in blocks[1:]:
        whole.append(b)
    same(whole, one)
    # False stops the run after that block; the sink's exceptions come out.
    seen = []
    assert sim.simulate_blocks(spread(), 200, 30, lambda b: seen.append(b) or len(seen) < 2, seed=7) == 60
    assert len(seen) == 2

    def full(_):
        raise OSError("disk full")
    with pytest.raises(OSError, match="disk full"):
        sim.simulate_blocks(spread(), 200, 30, full, seed=7, threads=2)
    with pytest.raises(ValueError, match="block"):
        sim.simulate_blocks(spread(), 200, 0, blocks.append)


def test_track_i_is_drawn_from_philox_stream_i():
    sim = protons()
    batch = sim.simulate_batch(spread(), 10, seed=11, threads=4)
    rng = tesrak.PhiloxRandom(11, 6)
    T, start, direction = spread().draw(6, rng)
    single = sim.simulate(T, start, direction, rng, index=6)
    track = batch.track(6)
    for k in POINT_COLUMNS:
        assert np.array_equal(track[k], getattr(single, k)), k
    assert track["index"] == 6 and track["T0"] == T


def test_columns_are_ragged_arrays_that_convert_to_a_dict():
    sim = protons()
    batch = sim.simulate_batch(np.array([10.0, 50.0, 100.0]), np.zeros((3, 3)),
                               np.array([[0, 0, 1.0], [0, 1, 0], [1, 0, 0]]), seed=1)
    d = batch.to_dict()
    assert list(d) == POINT_COLUMNS + TRACK_COLUMNS
    assert {"x", "dE", "dx", "t"} <= set(POINT_COLUMNS) and {"index", "T0", "length"} <= set(TRACK_COLUMNS)
    for k in POINT_COLUMNS:
        assert d[k].shape == (batch.points(),) and np.array_equal(getattr(batch, k), d[k]), k
    for k in TRACK_COLUMNS[1:]:
        assert d[k].shape == (len(batch),) and np.array_equal(getattr(batch, k), d[k]), k
    assert d["offsets"].dtype == np.uint64 and d["species"].dtype == np.int32
    assert len(batch) == 3 and d["offsets"][-1] == batch.points() == len(d["x"])
    tracks = np.split(d["dE"], d["offsets"][1:-1].astype(np.int64))
    # Heavy particles deposit all their energy.
    assert [t.sum() for t in tracks] == pytest.approx([10.0, 50.0, 100.0], rel=1e-9)
    assert list(d["index"]) == [0, 1, 2]
    # Views keep the batch alive; the dict holds copies.
    x = batch.x
    d["x"][0] = 99
    del batch
    assert x[0] == 0.0


def test_simulations_release_the_gil():
    sim = tesrak.TrackSimulator(tesrak.TrackOptions(species=3, step=0.3))
    ticks = 0
    worker = threading.Thread(
        target=lambda: sim.simulate_batch(tesrak.TrackSource(T_min=2000.0), 24, threads=2))
    worker.start()
    while worker.is_alive():
        ticks += 1
    worker.join()
    # With the GIL held for the whole batch (about a second) this thread
    # would hardly run at all.
    assert ticks > 1000


def test_progress_is_told_and_can_stop_the_batch():
    sim = protons()
    seen = []
    sim.simulate_batch(spread(), 300, threads=3, progress=lambda done: seen.append(done))
    assert seen and seen[-1] == 300 and seen == sorted(seen)
    with pytest.raises(tesrak.BatchCancelled):
        sim.simulate_batch(spread(), 3000, threads=2, progress=lambda done: False)

    def boom(done):
        raise KeyError("from the callback")

    with pytest.raises(KeyError, match="from the callback"):
        sim.simulate_batch(spread(), 3000, threads=2, progress=boom)


def test_bad_input_raises_value_error():
    with pytest.raises(ValueError, match="step"):
        tesrak.TrackSimulator(tesrak.TrackOptions(step=-1.0))
    with pytest.raises(TypeError, match="unknown field 'stepp'"):
        tesrak.TrackOptions(stepp=1.0)
    sim = protons()
    with pytest.raises(ValueError, match="kinetic energy"):
        sim.simulate(math.nan, (0, 0, 0), (0, 0, 1), tesrak.PhiloxRandom(1, 0))
    with pytest.raises(ValueError, match="threads"):
        sim.simulate_batch(spread(), 10, threads=0)
    with pytest.raises(ValueError, match=r"\(n, 3\)"):
        sim.simulate_batch(np.ones(2), np.zeros(3), np.zeros((2, 3)))
    with pytest.raises(ValueError, match="T_min"):
        sim.simulate_batch(tesrak.TrackSource(T_min=-1.0), 10)
    with pytest.raises(ValueError, match="PDG code 22"):
        tesrak.species_from_pdg(22)
    assert [tesrak.species_from_pdg(c) for c in (211, -321, 13, 2212, 11)] == [1, 2, 3, 4, 5]


def test_recombination_functions_are_the_published_fits():
    # ArgoNeuT (JINST 8 (2013) P08005) and ICARUS (NIM A 523 (2004) 275), with
    # dE/dx in MeV/cm, rho in g/cm^3 (1.928 - 0.00615 T), E in kV/cm.
    dEdx_cm = np.array([1.5, 2.1, 10.0, 30.0])
    E, T = 0.5, 87.8
    rho = 1.928 - 0.00615 * T
    xi = 0.212 * dEdx_cm / (rho * E)
    box = np.log(0.93 + xi) / xi
    birks = 0.8 / (1 + 0.0486 * dEdx_cm / (rho * E))
    field = E * tesrak.KV_PER_CM
    np.testing.assert_allclose(tesrak.recombination_modified_box(dEdx_cm / 10, field, T), box, rtol=1e-14)
    np.testing.assert_allclose(tesrak.recombination_birks(dEdx_cm / 10, field), birks, rtol=1e-14)
    lar = tesrak.LAr()
    np.testing.assert_allclose(lar.recombine_Birks(dEdx_cm / 10, T, field), birks, rtol=1e-14)
    assert tesrak.recombination_design(0.21) == lar.recombine_Birks(0.21 * 1.391, 88.0, 2.7300000000000003e-05)
    assert tesrak.scintillation_photons(1.0, 0.0) == pytest.approx(1 / tesrak.W_PH)


def test_ellipsoid_box_is_the_published_fit_and_its_option_round_trips():
    # ICARUS, arXiv:2407.12969: beta(phi) = beta_90 / sqrt(sin^2 phi + cos^2 phi / R^2),
    # alpha = 0.904, beta_90 = 0.204 (kV/cm)(g/cm^2)/MeV, R = 1.25, phi the angle
    # between the track and the drift field.
    dEdx_cm = np.array([[1.5], [2.1], [10.0], [30.0]])
    phi = np.radians([0.0, 30.0, 60.0, 90.0, 150.0])
    E, T = 0.5, 87.8
    rho = 1.928 - 0.00615 * T
    beta = 0.204 / np.sqrt(np.sin(phi) ** 2 + np.cos(phi) ** 2 / 1.25**2)
    xi = beta * dEdx_cm / (rho * E)
    emb = np.log(0.904 + xi) / xi
    got = tesrak.recombination_ellipsoid_box(dEdx_cm / 10, np.cos(phi), E * tesrak.KV_PER_CM, T)
    np.testing.assert_allclose(got, emb, rtol=1e-14)
    with pytest.raises(ValueError, match="cos_phi"):
        tesrak.recombination_ellipsoid_box(0.2, 1.5, E * tesrak.KV_PER_CM)
    model = tesrak.RecombinationModel.EllipsoidModifiedBox
    assert "EllipsoidModifiedBox : ICARUS, arXiv:2407.12969" in type(model).__doc__

    # Without delta rays, every deposit recombines at the angle of the track
    # to the field; delta rays go every way and the soft column recombines at
    # the restricted loss, which brings the along/across ratio nearer 1.
    o = tesrak.TrackOptions(recombination=model, drift_direction=(0, 0, 2), scattering=False, delta_rays=False)
    assert o.drift_direction == tesrak.TVector3(0, 0, 2) and tesrak.TrackOptions().drift_direction == tesrak.TVector3(1, 0, 0)
    assert "drift_direction=tesrak.TVector3(0, 0, 2)" in repr(o)
    assert repr(eval(repr(o))) == repr(o) and repr(pickle.loads(pickle.dumps(o))) == repr(o)
    sim = tesrak.TrackSimulator(o)
    along = sim.simulate_batch([1000.0], [(0, 0, 0)], [(0, 0, 1)], seed=2)
    across = sim.simulate_batch([1000.0], [(0, 0, 0)], [(1, 0, 0)], seed=2)
    # The same losses, less charge along the field.
    assert np.array_equal(along.dE, across.dE) and 0.95 < along.dQ.sum() / across.dQ.sum() < 0.99
    same(pickle.loads(pickle.dumps(sim)).simulate_batch([1000.0], [(0, 0, 0)], [(0, 0, 1)], seed=2), along)
    with pytest.raises(ValueError, match=r"drift_direction \(0, 0, 0\) is zero or not finite"):
        tesrak.TrackSimulator(tesrak.TrackOptions(drift_direction=(0, 0, 0)))


def test_options_and_sources_round_trip():
    o = tesrak.TrackOptions(species=5, step=0.2, recombination=tesrak.RecombinationModel.Birks,
                            field=0.3 * tesrak.KV_PER_CM, temperature=89.0, scattering=False)
    sim = tesrak.TrackSimulator(o)
    assert sim.options.species == 5 and sim.options.recombination == tesrak.RecombinationModel.Birks
    assert "species=5" in repr(o)
    s = tesrak.TrackSource(energy=tesrak.TrackSource.Energy.List, energies=[1.0, 2.0])
    assert s.draw(1, tesrak.PhiloxRandom(1, 1))[0] == 2.0
    assert np.all(np.diff(sim.csda_range(np.array([1.0, 10.0, 100.0]))) > 0)


def test_ctrl_c_stops_a_batch():
    import os
    import signal
    import time
    sim = tesrak.TrackSimulator(tesrak.TrackOptions(species=3, step=0.1, max_length=100.0))
    timer = threading.Timer(0.2, lambda: os.kill(os.getpid(), signal.SIGINT))
    start = time.monotonic()
    timer.start()
    try:
        # About 3 s of work on two threads, interrupted after 0.2 s.
        with pytest.raises(KeyboardInterrupt):
            sim.simulate_batch(tesrak.TrackSource(T_min=1000.0), 10000, threads=2)
    finally:
        timer.cancel()
    assert time.monotonic() - start < 1.5


def test_ctrl_c_stops_one_long_track_and_leaves_the_batch():
    import os
    import signal
    import time
    # A 1 GeV muon in 0.2 um steps: about 2e7 points, seconds of work.
    sim = tesrak.TrackSimulator(tesrak.TrackOptions(species=3, step=2e-4))
    out = tesrak.TrackBatch()
    sim.simulate(50.0, (0, 0, 0), (0, 0, 1), tesrak.PhiloxRandom(1, 0), out=out)
    before = {k: v.copy() for k, v in out.to_dict().items()}
    timer = threading.Timer(0.2, lambda: os.kill(os.getpid(), signal.SIGINT))
    start = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            sim.simulate(1000.0, (0, 0, 0), (0, 0, 1), tesrak.PhiloxRandom(1, 1), out=out)
    finally:
        timer.cancel()
    assert time.monotonic() - start < 5
    after = out.to_dict()
    assert after.keys() == before.keys()
    assert all(np.array_equal(after[k], before[k]) for k in before)


def test_options_sources_simulators_and_batches_pickle():
    # Dask and multiprocessing ship them to other processes.
    import pickle
    o = tesrak.TrackOptions(species=1, step=0.7, recombination=tesrak.RecombinationModel.Design,
                            max_length=500.0, scattering=False)
    o2 = pickle.loads(pickle.dumps(o))
    assert repr(o2) == repr(o)
    s = spread()
    s.energies = [1.0, 2.0]
    s2 = pickle.loads(pickle.dumps(s))
    assert s2.energy == s.energy and s2.start_max == s.start_max and list(s2.energies) == [1.0, 2.0]
    sim = tesrak.TrackSimulator(o)
    sim2 = pickle.loads(pickle.dumps(sim))
    a = sim.simulate_batch(s, 20, seed=4, threads=2)
    same(sim2.simulate_batch(s2, 20, seed=4, threads=3), a)
    same(pickle.loads(pickle.dumps(a)), a)
    same(tesrak.TrackBatch.from_dict(a.to_dict()), a)
    broken = a.to_dict()
    broken["offsets"] = broken["offsets"][:-1]
    with pytest.raises(ValueError, match="offsets"):
        tesrak.TrackBatch.from_dict(broken)
    # The columns of a file of format version 1 lack dx and t.
    old = a.to_dict()
    del old["dx"], old["t"]
    with pytest.raises(KeyError, match="dx"):
        tesrak.TrackBatch.from_dict(old)


def test_the_stub_lists_every_column():
    # The stubs are written by hand: the TrackBatch class there must name
    # exactly the columns of the table, in its order.
    stub = (pathlib.Path(tesrak.__file__).parent / "_tesrak.pyi").read_text()
    body = re.search(r"^class TrackBatch:\n((?:    .*\n|\n)*)", stub, re.M).group(1)
    views = re.findall(r"^    (\w+): np\.ndarray$", body, re.M)
    assert views == POINT_COLUMNS + TRACK_COLUMNS
