import pickle

import numpy as np
import pytest

import tesrak
from conftest import same_bits

# Random123's published known answer of Philox4x32-10 for counter 0, key 0
# (tests/kat_vectors): stream 0 of seed 0 starts with these four words.
ZERO_BLOCK = [0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8]


def test_seed_zero_stream_zero_starts_with_the_published_block():
    r = tesrak.PhiloxRandom(0, 0)
    assert same_bits(r.rndm(size=4), [(k + 0.5) / 2**32 for k in ZERO_BLOCK])
    assert r.position == 4


def test_same_seed_and_stream_repeat_and_others_differ():
    first = tesrak.PhiloxRandom(42, 7).rndm(size=100)
    assert same_bits(tesrak.PhiloxRandom(seed=42, stream=7).rndm(size=100), first)
    assert not np.array_equal(tesrak.PhiloxRandom(42, 8).rndm(size=100), first)
    assert not np.array_equal(tesrak.PhiloxRandom(43, 7).rndm(size=100), first)
    r = tesrak.PhiloxRandom(1, 1)
    r.set_seed(42)
    r.set_stream(7)
    assert (r.seed, r.stream) == (42, 7)
    assert same_bits(r.rndm(size=100), first)


@pytest.mark.parametrize("size,shape", [(None, None), (4, (4,)), ((2, 3), (2, 3)), (0, (0,))])
def test_draw_shapes_follow_the_module_functions(size, shape):
    r = tesrak.PhiloxRandom(3, 0)
    for draw in (r.rndm, r.gaus):
        out = draw(size=size)
        if shape is None:
            assert type(out) is float
        else:
            assert out.shape == shape and out.dtype == np.float64


def test_an_array_is_the_draws_one_at_a_time_in_c_order():
    a = tesrak.PhiloxRandom(5, 2).gaus(1.0, 2.0, size=(3, 2))
    r = tesrak.PhiloxRandom(5, 2)
    assert same_bits(a.ravel(), [r.gaus(1.0, 2.0) for _ in range(6)])


def test_pickle_and_discard_continue_the_stream():
    r = tesrak.PhiloxRandom(2**64 - 1, 2**63)
    r.rndm(size=7)
    copy = pickle.loads(pickle.dumps(r))
    assert (copy.seed, copy.stream, copy.position) == (2**64 - 1, 2**63, 7)
    skipped = tesrak.PhiloxRandom(2**64 - 1, 2**63)
    skipped.discard(7)
    expected = r.rndm(size=10)
    assert same_bits(copy.rndm(size=10), expected)
    assert same_bits(skipped.rndm(size=10), expected)


def test_is_a_generator_and_uniform_inside_the_unit_interval():
    r = tesrak.PhiloxRandom(2024, 1)
    assert isinstance(r, tesrak.TRandom)
    u = r.rndm(size=200000)
    assert u.min() > 0 and u.max() < 1
    # Mean of U(0, 1): standard error sqrt(1/12/n); 5 of them.
    assert abs(u.mean() - 0.5) < 5 * np.sqrt(1 / 12 / u.size)


@pytest.mark.parametrize("args", [(-1, 0), (0, -1), (2**64, 0), (0, 2**64), ("1", 0)])
def test_seeds_and_streams_outside_64_bits_are_refused(args):
    with pytest.raises(TypeError):
        tesrak.PhiloxRandom(*args)


def test_the_base_is_not_constructible():
    with pytest.raises(TypeError):
        tesrak.TRandom()
