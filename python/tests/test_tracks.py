import gc
import os
import signal
import threading
import time

import numpy as np
import pytest

import tesrak
from conftest import placeholder_skip, same_bits, text

LISTS = ["x", "y", "z", "dirx", "diry", "dirz", "mom", "dQ"]


def parse_track(line):
    assert not line.startswith(("error", "missing")), line
    words = line.split()
    record, i = {"N": int(words[0])}, 1
    for name in LISTS:
        n = int(words[i])
        record[name] = np.array([float(w) for w in words[i + 1:i + 1 + n]])
        i += 1 + n
    return record


def cpp_track(reference, seed, case):
    return parse_track(reference.run([f"seed {seed}", case])[1])


def words(*values):
    return " ".join(text(v) for v in values)


# name, C++ case, Python call on a fresh record
TRACKS = [
    pytest.param("toy", "toy " + words(1, 2, 3, 0, 0, 2) + " 7 0.5 3",
     lambda t: tesrak.LineToyTrackSim(t, (1, 2, 3), (0, 0, 2), 7, 0.5, 3), id="toy"),
    pytest.param("line proton", "line 4 " + words(10, 0, 0, 0, 0, 0, 3, 1.0),
     lambda t: tesrak.LineTrackSim(t, 4, 10.0, (0, 0, 0), (0, 0, 3), 1.0), id="line proton"),
    pytest.param("mcs proton", "mcs 4 " + words(10, 5, -2, 1, 0.3, 0.4, 0.5, 1.0),
     lambda t: tesrak.MCSTrackSim(t, 4, 10.0, (5, -2, 1), (0.3, 0.4, 0.5), 1.0), id="mcs proton"),
    pytest.param("multiscatt", "multiscatt 40 " + words(1, 2, 3, 0.4, -1.2),
     lambda t: tesrak.MultiScattSim(t, 40, [1, 2, 3], [0.4, -1.2]), id="multiscatt"),
    pytest.param("mcs muon", "mcs 3 " + words(300, 0, 0, 0, 0, 0, 1, 5.0),
                 lambda t: tesrak.MCSTrackSim(t, 3, 300.0, (0, 0, 0), (0, 0, 1), 5.0),
                 marks=pytest.mark.fluctuations, id="mcs muon"),
    pytest.param("line pion", "line 1 " + words(150, 0, 0, 0, 1, 0, 0, 2.0),
                 lambda t: tesrak.LineTrackSim(t, 1, 150.0, (0, 0, 0), (1, 0, 0), 2.0),
                 marks=pytest.mark.fluctuations, id="line pion"),
]


@pytest.mark.parametrize("name,case,simulate", TRACKS)
def test_tracks_equal_the_cpp_tracks_bit_for_bit(reference, repeatable, name, case, simulate):
    line = reference.run(["seed 21", case])[1]
    if line.startswith("error logic") and "not implemented yet" in line:
        pytest.skip(f"fluctuation placeholder: {line}")
    expected = parse_track(line)
    tesrak.set_seed(21)
    track = tesrak.MCStrack()
    simulate(track)
    assert track.N == expected["N"] > 0
    filled = LISTS[:3] if name == "multiscatt" else LISTS
    for list_name in LISTS:
        view = getattr(track, list_name)
        assert len(view) == (track.N if list_name in filled else 0)
        assert same_bits(view, expected[list_name]), list_name


def test_the_point_count_is_printed_unless_silenced(capsys):
    assert tesrak.get_print_point_count()
    tesrak.LineTrackSim(tesrak.MCStrack(), 4, 10.0, (0, 0, 0), (0, 0, 1), 1.0)
    assert capsys.readouterr().out == "2\n"
    tesrak.set_print_point_count(False)
    try:
        tesrak.LineTrackSim(tesrak.MCStrack(), 4, 10.0, (0, 0, 0), (0, 0, 1), 1.0)
        tesrak.simulate_track(4, 10.0, start=(0, 0, 0), dir=(0, 0, 1), step=1.0)
        assert capsys.readouterr().out == ""
    finally:
        tesrak.set_print_point_count(True)


def test_lists_are_views_of_the_record_that_keep_it_alive():
    track = tesrak.MCStrack()
    tesrak.LineToyTrackSim(track, (0, 0, 0), (0, 0, 1), 5, 1.0, 2)
    z = track.z
    assert np.shares_memory(z, track.z)  # no copy
    z[0] = 42.0                          # writes go to the record
    assert track.z[0] == 42.0 and track.to_dict()["z"][0] == 42.0
    copies = track.to_dict()
    assert not any(np.shares_memory(copies[n], getattr(track, n)) for n in LISTS)
    del track
    gc.collect()
    assert list(z) == [42.0, -1.0, -2.0, -3.0, -4.0]


def test_assigning_a_list_replaces_its_content():
    track = tesrak.MCStrack()
    track.mom = np.arange(4.0)
    track.N = 4
    assert list(track.mom) == [0, 1, 2, 3] and track.N == 4 and len(track.x) == 0


def test_a_reused_record_keeps_the_earlier_points_in_front():
    track = tesrak.MCStrack()
    tesrak.LineToyTrackSim(track, (0, 0, 0), (0, 0, 1), 3, 1.0, 1)
    tesrak.LineToyTrackSim(track, (0, 0, 10), (0, 0, 1), 2, 1.0, 7)
    assert track.N == 2 and list(track.z) == [0, -1, -2, 10, 9] and list(track.dQ) == [1, 1, 1, 7, 7]


@pytest.mark.parametrize("start,dir", [
    (tesrak.TVector3(1, 2, 3), tesrak.TVector3(0, 1, 1)),
    ((1, 2, 3), [0, 1, 1]),
    (np.array([1.0, 2.0, 3.0]), np.array([0, 1, 1])),
])
def test_vectors_may_be_given_as_tvector3_sequence_or_array(start, dir):
    track = tesrak.MCStrack()
    tesrak.LineToyTrackSim(track, start, dir, 3, 2.0, 1)
    s = 1 / np.sqrt(2)
    assert same_bits(track.y, [2.0, 2.0 - 2.0 * s, 2.0 - 2.0 * s - 2.0 * s])


@pytest.mark.parametrize("call", [
    lambda t: tesrak.LineToyTrackSim(t, (0, 0), (0, 0, 1), 3, 1.0, 1),
    lambda t: tesrak.LineToyTrackSim(t, "abc", (0, 0, 1), 3, 1.0, 1),
    lambda t: tesrak.LineToyTrackSim(t, (0, 0, 0), (0, 0, 1), -1, 1.0, 1),
    lambda t: tesrak.LineTrackSim(t, 4, float("inf"), (0, 0, 0), (0, 0, 1), 1.0),
    lambda t: tesrak.MCSTrackSim(t, 9, 10.0, (0, 0, 0), (0, 0, 1), 1.0),
    lambda t: tesrak.MultiScattSim(t, 5, [0, 0], [0, 0]),
    lambda t: tesrak.MultiScattSim(t, 5, [0, 0, 0], [0]),
])
def test_rejected_inputs_raise_value_error(call):
    with pytest.raises(ValueError):
        call(tesrak.MCStrack())


def test_seeded_tracks_repeat_with_auto_reseed_off(repeatable):
    tesrak.set_seed(1)
    first = tesrak.simulate_track(4, 10.0, step=1.0)
    tesrak.set_seed(1)
    second = tesrak.simulate_track(4, 10.0, step=1.0)
    assert first["N"] == len(first["x"]) > 0
    assert all(same_bits(first[n], second[n]) for n in LISTS)
    straight = tesrak.simulate_track(4, 10.0, scattering=False)
    assert np.all(straight["x"] == 0) and np.all(straight["z"] <= 0)


def test_rotate_uz_as_in_cpp():
    v = tesrak.TVector3(1, 2, 3)
    w = tesrak.RotateUz((0, 0, -5), v)
    assert w == v == tesrak.TVector3(-1, 2, -3)          # a TVector3 is rotated in place too
    u = tesrak.TVector3(1, 2, 3)
    u.RotateUz(tesrak.TVector3(3, 0, 4).Unit())
    assert tesrak.RotateUz([3, 0, 4], np.array([1.0, 2.0, 3.0])) == u
    assert same_bits(np.asarray(u), [u.x, u.y, u.z])


def snapshot(track):
    return {"N": track.N, **{n: np.array(getattr(track, n)) for n in LISTS}}


def same_record(track, snap):
    return track.N == snap["N"] and all(same_bits(getattr(track, n), snap[n]) for n in LISTS)


# Calls that may move the storage of the list named, on a record of 5 points.
MOVING = [
    pytest.param("z", lambda t: tesrak.LineToyTrackSim(t, (0, 0, 0), (0, 0, 1), 50, 1.0, 3), id="toy again"),
    pytest.param("mom", lambda t: tesrak.LineTrackSim(t, 4, 50.0, (0, 0, 0), (0, 0, 1), 0.5), id="line again"),
    pytest.param("dQ", lambda t: tesrak.MCSTrackSim(t, 4, 50.0, (0, 0, 0), (0, 0, 1), 0.5), id="mcs again"),
    pytest.param("x", lambda t: tesrak.MultiScattSim(t, 50, [0, 0, 0], [0, 0]), id="walk"),
    pytest.param("y", lambda t: setattr(t, "y", np.arange(100.0)), id="assign"),
]


@pytest.mark.parametrize("name,move", MOVING)
@pytest.mark.parametrize("keep", [lambda v: v, lambda v: v[1:3], lambda v: v.reshape(1, -1)],
                         ids=["view", "slice", "reshape"])
def test_views_never_dangle_calls_that_would_move_their_list_raise_buffer_error(name, move, keep):
    track = tesrak.MCStrack()
    tesrak.LineToyTrackSim(track, (0, 0, 0), (0, 0, 1), 5, 1.0, 2)
    before = snapshot(track)
    view = keep(getattr(track, name))
    kept = np.array(view)
    with pytest.raises(BufferError, match=f"'{name}'"):
        move(track)
    assert same_record(track, before)
    assert same_bits(view, kept)          # still the record's memory, still valid
    del view
    gc.collect()
    move(track)                           # no views left: the call goes through
    assert len(track.x) > 5 or len(track.y) == 100


def test_in_place_arithmetic_on_a_list_works():
    track = tesrak.MCStrack()
    tesrak.LineToyTrackSim(track, (0, 0, 0), (0, 0, 1), 3, 1.0, 2)
    track.dQ += 1.0
    track.z *= 2
    assert list(track.dQ) == [3.0] * 3 and list(track.z) == [0.0, -2.0, -4.0]


def test_a_call_that_cannot_move_the_viewed_list_goes_through():
    track = tesrak.MCStrack()
    tesrak.LineToyTrackSim(track, (0, 0, 0), (0, 0, 1), 5, 1.0, 2)
    mom = track.mom
    tesrak.MultiScattSim(track, 8, [0, 0, 0], [0, 0])  # x, y and z only
    track.x = [1.0, 2.0]
    assert list(mom) == [2.0] * 5 and len(track.z) == 8 and list(track.x) == [1.0, 2.0]


@pytest.fixture
def max_points():
    saved = tesrak.get_max_points()
    yield tesrak.set_max_points
    tesrak.set_max_points(saved)


def test_failed_calls_leave_the_record_as_it_was(max_points):
    track = tesrak.MCStrack()
    tesrak.LineToyTrackSim(track, (0, 0, 0), (0, 0, 1), 3, 1.0, 2)
    before = snapshot(track)
    assert tesrak.get_max_points() == 10**8
    max_points(1000)
    calls = [
        lambda: tesrak.LineTrackSim(track, 3, 1000.0, (0, 0, 0), (0, 0, 1), 1.0),   # about 4400 points
        lambda: tesrak.MCSTrackSim(track, 3, 1000.0, (0, 0, 0), (0, 0, 1), 1.0),
        lambda: tesrak.LineToyTrackSim(track, (0, 0, 0), (0, 0, 1), 1001, 1.0, 1),
        lambda: tesrak.MultiScattSim(track, 1001, [0, 0, 0], [0, 0]),
        lambda: tesrak.LineTrackSim(track, 3, 7e-15, (0, 0, 0), (0, 0, 1), 0.0),      # could never end
        lambda: tesrak.MCSTrackSim(track, 1, 5.44e67, (0, 0, 0), (0, 0, 1), 2.5e262),
    ]
    for call in calls:
        with pytest.raises(ValueError):
            call()
        assert same_record(track, before)


def max_gap_while(call):
    """Runs call in a thread; returns its duration and the longest pause of
    this thread meanwhile (about the call's duration if it holds the GIL)."""
    worker = threading.Thread(target=call)
    last, gap = time.perf_counter(), 0.0
    start = last
    worker.start()
    while worker.is_alive():
        now = time.perf_counter()
        gap, last = max(gap, now - last), now
    return time.perf_counter() - start, gap


LONG_CALLS = [
    pytest.param(lambda: tesrak.LineTrackSim(tesrak.MCStrack(), 4, 300.0, (0, 0, 0), (0, 0, 1), 2e-4), id="track"),
    pytest.param(lambda: tesrak.simulate_track(4, 300.0, step=2e-4), id="simulate_track"),
    pytest.param(lambda: tesrak.Eloss(3).get_dEdx(np.full(2_000_000, 1e3), 1.0), id="get_dEdx",
                 marks=pytest.mark.fluctuations),
    pytest.param(lambda: tesrak.Eloss(3).get_mean_dEdx(np.linspace(1, 1e4, 4_000_000)), id="get_mean_dEdx"),
    pytest.param(lambda: tesrak.rndm(size=20_000_000), id="rndm"),
    pytest.param(lambda: tesrak.vavilov_pdf(np.linspace(-4, 30, 400_000), 0.5, 0.5), id="vavilov_pdf",
                 marks=pytest.mark.fluctuations),
]


@pytest.mark.parametrize("call", LONG_CALLS)
def test_long_calls_release_the_gil(call, repeatable, capsys):
    tesrak.set_seed(8)                    # tracks of a known length
    duration, gap = max_gap_while(call)
    assert duration > 0.1, "too short to tell"
    assert gap < duration / 3, (gap, duration)


def test_a_record_being_filled_is_not_touched_from_another_thread(repeatable, capsys):
    tesrak.set_seed(8)
    track = tesrak.MCStrack()
    worker = threading.Thread(target=lambda: tesrak.LineTrackSim(track, 4, 300.0, (0, 0, 0), (0, 0, 1), 2e-4))
    worker.start()
    while worker.is_alive():              # until the call has started
        try:
            track.N
        except BufferError:
            break
    seen = []
    for touch in (lambda: track.x, lambda: track.N, lambda: track.to_dict(), lambda: setattr(track, "x", [1.0])):
        try:
            touch()
            seen.append("ok")
        except BufferError:
            seen.append("busy")
    worker.join()
    assert seen == ["busy"] * 4
    assert track.N == len(track.x) > 1_000_000


def test_ctrl_c_stops_a_long_track_and_leaves_the_record(repeatable, capsys):
    tesrak.set_seed(8)
    track = tesrak.MCStrack()
    tesrak.LineToyTrackSim(track, (0, 0, 0), (0, 0, 1), 3, 1.0, 2)
    before = snapshot(track)
    timer = threading.Timer(0.2, lambda: os.kill(os.getpid(), signal.SIGINT))
    start = time.perf_counter()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        # 1 GeV muons in 1e-4 mm steps: about 4e7 points, tens of seconds.
        tesrak.LineTrackSim(track, 3, 1000.0, (0, 0, 0), (0, 0, 1), 1e-4)
    timer.join()
    assert time.perf_counter() - start < 5
    assert same_record(track, before)
