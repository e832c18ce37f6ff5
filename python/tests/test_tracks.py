import gc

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


def test_the_point_count_is_printed(capsys):
    tesrak.LineTrackSim(tesrak.MCStrack(), 4, 10.0, (0, 0, 0), (0, 0, 1), 1.0)
    assert capsys.readouterr().out == "2\n"


def test_lists_are_views_of_the_record_that_keep_it_alive():
    track = tesrak.MCStrack()
    tesrak.LineToyTrackSim(track, (0, 0, 0), (0, 0, 1), 5, 1.0, 2)
    z = track.z
    assert z.base is track and np.shares_memory(z, track.z)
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
