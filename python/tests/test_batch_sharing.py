"""A TrackBatch's numpy views and its use from several threads, and a
generator shared by threads: refused with a clear error, never a crash."""
import threading

import numpy as np
import pytest

import tesrak


def small_batch(n=3, first=0):
    sim = tesrak.TrackSimulator(tesrak.TrackOptions(species=4, step=0.5))
    return sim.simulate_batch(tesrak.TrackSource(T_min=60.0), n, first=first, seed=5)


def long_call(sim, rng, out):
    # A 300 MeV proton in 2e-4 mm steps: about two million points, a second or so.
    return threading.Thread(target=lambda: sim.simulate(300.0, (0, 0, 0), (0, 0, 1), rng, out=out))


def slow_simulator():
    # One track, without delta rays: the call is one long track.
    return tesrak.TrackSimulator(tesrak.TrackOptions(species=4, step=2e-4, delta_rays=False))


def started(worker, probe, error):
    """Starts worker and returns once probe() raises error (the call is under way)."""
    worker.start()
    while worker.is_alive():
        try:
            probe()
        except error:
            return True
    return False


MOVING_CALLS = {
    "append": lambda b: b.append(small_batch(2)),
    "clear": lambda b: b.clear(),
    "simulate": lambda b: tesrak.TrackSimulator().simulate(50.0, (0, 0, 0), (0, 0, 1),
                                                           tesrak.PhiloxRandom(1), out=b),
}
VIEWS = {
    "point_column": lambda b: b.x,
    "slice_of_a_view": lambda b: b.dE[1:][::2],
    "track_column": lambda b: b.T0,
    "offsets": lambda b: b.offsets,
}


@pytest.mark.parametrize("view", VIEWS.values(), ids=VIEWS.keys())
@pytest.mark.parametrize("call", MOVING_CALLS.values(), ids=MOVING_CALLS.keys())
def test_calls_that_may_move_the_columns_wait_for_the_views(view, call):
    b = small_batch()
    before = b.to_dict()
    v = view(b)
    with pytest.raises(BufferError, match="numpy view"):
        call(b)
    after = b.to_dict()
    assert all(np.array_equal(before[k], after[k]) for k in before)   # unchanged
    v[...] = 0                                                         # still its memory
    del v
    call(b)                                                            # no view left: allowed


def test_a_batch_appended_to_itself_gets_one_copy():
    b = small_batch()
    one = b.to_dict()
    b.append(b)
    two = b.to_dict()
    assert len(b) == 6 and b.points() == 2 * len(one["x"])
    for k in tesrak.TrackBatch.point_columns:
        assert np.array_equal(two[k], np.concatenate([one[k], one[k]])), k
    assert np.array_equal(two["offsets"], np.concatenate([one["offsets"], one["offsets"][1:] + one["offsets"][-1]]))


def test_a_batch_being_filled_is_refused_to_other_threads():
    sim, out, other = slow_simulator(), tesrak.TrackBatch(), small_batch()
    worker = long_call(sim, tesrak.PhiloxRandom(3), out)
    assert started(worker, lambda: len(out), BufferError), "the call ended before it was seen"
    touches = {
        "column": lambda: out.x, "len": lambda: len(out), "points": lambda: out.points(),
        "to_dict": lambda: out.to_dict(), "track": lambda: out.track(0), "repr": lambda: repr(out),
        "append_to_it": lambda: out.append(other), "append_it": lambda: other.append(out),
        "clear": lambda: out.clear(), "pickle": lambda: out.__getstate__(),
        "simulate_into_it": lambda: sim.simulate(1.0, (0, 0, 0), (0, 0, 1), tesrak.PhiloxRandom(4), out=out),
    }
    seen = {}
    for name, touch in touches.items():
        try:
            touch()
            seen[name] = "ok"
        except BufferError:
            seen[name] = "busy"
    worker.join(timeout=120)
    assert not worker.is_alive()
    assert seen == {name: "busy" for name in touches}
    assert len(out) == 1 and out.points() > 1_000_000 and len(other) == 3


def test_six_threads_filling_one_batch():
    """Each call either fills the batch or is refused at once: the batch holds
    exactly the tracks of the calls that ran, each whole."""
    sim, out = tesrak.TrackSimulator(tesrak.TrackOptions(species=4, step=0.01)), tesrak.TrackBatch()
    outcomes = []

    def fill(k):
        for j in range(20):
            try:
                sim.simulate(100.0, (0, 0, 0), (0, 0, 1), tesrak.PhiloxRandom(k, j), out=out, index=100 * k + j)
                outcomes.append(100 * k + j)
            except BufferError:
                pass

    workers = [threading.Thread(target=fill, args=(k,)) for k in range(6)]
    for w in workers:
        w.start()
    for w in workers:
        w.join(timeout=120)
    assert len(out) == len(outcomes) > 0
    assert sorted(out.index) == sorted(outcomes)
    assert np.all(np.diff(out.offsets) > 0)


def test_a_generator_drawn_from_by_another_thread_is_refused():
    sim, rng = slow_simulator(), tesrak.PhiloxRandom(3)
    worker = long_call(sim, rng, tesrak.TrackBatch())
    assert started(worker, lambda: rng.position, RuntimeError), "the call ended before it was seen"
    uses = {
        "rndm": lambda: rng.rndm(), "rndm_array": lambda: rng.rndm(size=10), "gaus": lambda: rng.gaus(),
        "landau": lambda: rng.landau(), "set_seed": lambda: rng.set_seed(1), "set_stream": lambda: rng.set_stream(2),
        "discard": lambda: rng.discard(5), "position": lambda: rng.position, "repr": lambda: repr(rng),
        "pickle": lambda: rng.__getstate__(), "draw": lambda: tesrak.TrackSource().draw(0, rng),
        "simulate": lambda: sim.simulate(1.0, (0, 0, 0), (0, 0, 1), rng),
    }
    seen = {}
    for name, use in uses.items():
        try:
            use()
            seen[name] = "ok"
        except RuntimeError as e:
            assert "not thread-safe" in str(e)
            seen[name] = "refused"
    worker.join(timeout=120)
    assert not worker.is_alive()
    assert seen == {name: "refused" for name in uses}
    # The refused uses drew nothing: the generator stands where the call alone leaves it.
    alone = tesrak.PhiloxRandom(3)
    sim.simulate(300.0, (0, 0, 0), (0, 0, 1), alone)
    assert rng.position == alone.position > 0


def test_threads_are_capped():
    with pytest.raises(ValueError, match="4096"):
        tesrak.TrackSimulator().simulate_batch(tesrak.TrackSource(), 1, threads=4097)
