import numpy as np
import pytest

import tesrak
from conftest import placeholder_skip, same_bits


def test_seed_is_reported_and_repeats_the_sequence():
    tesrak.set_seed(123)
    assert tesrak.get_seed() == 123
    first = tesrak.rndm(size=5)
    tesrak.set_seed(123)
    assert same_bits([tesrak.rndm() for _ in range(5)], first)
    assert np.all((first > 0) & (first < 1))
    tesrak.set_seed(0)
    assert tesrak.get_seed() != 0


@pytest.mark.parametrize("draw", [tesrak.rndm, tesrak.gaus,
                                  pytest.param(tesrak.landau, marks=pytest.mark.fluctuations)])
@pytest.mark.parametrize("size,shape", [(None, None), (4, (4,)), ((2, 3), (2, 3)), (0, (0,))])
def test_draw_shapes(draw, size, shape):
    out = placeholder_skip(draw, size=size) if size is not None else placeholder_skip(draw)
    if shape is None:
        assert type(out) is float
    else:
        assert out.shape == shape and out.dtype == np.float64


def test_gaus_matches_one_draw_at_a_time():
    tesrak.set_seed(9)
    a = tesrak.gaus(2.0, 0.5, size=(3, 2))
    tesrak.set_seed(9)
    assert same_bits(a.ravel(), [tesrak.gaus(2.0, 0.5) for _ in range(6)])


@pytest.mark.parametrize("size,error", [
    ("3", TypeError), (b"3", TypeError), ((2, "3"), TypeError), (2.5, TypeError), ([None], TypeError),
    (-1, ValueError), ((2, -3), ValueError),
])
def test_bad_sizes_raise_type_or_value_error(size, error):
    with pytest.raises(error, match="size"):
        tesrak.rndm(size=size)


def test_sizes_may_be_numpy_integers_and_lists():
    assert tesrak.rndm(size=np.int64(3)).shape == (3,)
    assert tesrak.gaus(size=[2, np.int32(2)]).shape == (2, 2)


@pytest.mark.parametrize("seed", [2**32 + 5, 2**64, -1])
def test_seeds_outside_32_bits_raise_overflow_error(seed):
    tesrak.set_seed(17)
    with pytest.raises(OverflowError):
        tesrak.set_seed(seed)
    assert tesrak.get_seed() == 17


def test_the_largest_seed_is_kept():
    tesrak.set_seed(2**32 - 1)
    assert tesrak.get_seed() == 2**32 - 1
