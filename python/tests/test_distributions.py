import numpy as np
import pytest

import tesrak
from conftest import placeholder_skip, same_bits, text

LAMBDAS = np.array([-3.5, -0.22278, 0.0, 1.5, 10.0, 120.0])
PROBABILITIES = np.array([1e-6, 0.01, 0.3, 0.5, 0.9, 0.999])
KAPPAS = np.array([0.01, 0.2, 1.0, 6.0])
BETA2 = np.array([0.05, 0.5, 0.9])

# name, arguments broadcast against each other
FUNCTIONS = [
    ("landau_pdf", (LAMBDAS,)),
    ("landau_cdf", (LAMBDAS,)),
    ("landau_quantile", (PROBABILITIES,)),
    ("vavilov_pdf", (LAMBDAS[:, None, None], KAPPAS[:, None], BETA2)),
    ("vavilov_cdf", (LAMBDAS[:, None, None], KAPPAS[:, None], BETA2)),
    ("vavilov_restricted_cdf", (LAMBDAS[:, None, None], KAPPAS[:, None], BETA2)),
    ("vavilov_quantile", (PROBABILITIES[:, None, None], KAPPAS[:, None], BETA2)),
]


@pytest.mark.fluctuations
@pytest.mark.parametrize("name,args", FUNCTIONS, ids=[f[0] for f in FUNCTIONS])
def test_distributions_equal_the_cpp_results_bit_for_bit(reference, name, args):
    if not hasattr(tesrak, name):
        pytest.skip(f"{name}: the library does not provide it yet")
    f = getattr(tesrak, name)
    got = placeholder_skip(f, *args)
    grid = np.broadcast_arrays(*[np.asarray(a, dtype=float) for a in args])
    cases = list(zip(*[g.ravel() for g in grid]))
    expected = reference.values([name + " " + " ".join(text(v) for v in case) for case in cases])
    assert isinstance(got, np.ndarray) and got.shape == grid[0].shape
    assert same_bits(got, expected.reshape(grid[0].shape))
    assert same_bits([f(*case) for case in cases], expected)


@pytest.mark.parametrize("name", [f[0] for f in FUNCTIONS])
def test_distributions_are_bound_and_vectorised(name):
    if name.startswith("vavilov") and not hasattr(tesrak, name):
        pytest.skip(f"{name}: the library does not provide it yet")
    f = getattr(tesrak, name)
    args = (np.full((2, 3), 0.5),) + (np.full(3, 0.5),) * (2 if name.startswith("vavilov") else 0)
    try:
        out = f(*args)
    except RuntimeError as e:
        assert "not implemented yet" in str(e)   # the placeholder, reached through the array call
        return
    assert out.shape == (2, 3) and type(f(*[0.5] * len(args))) is float
