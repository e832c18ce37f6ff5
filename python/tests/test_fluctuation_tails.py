"""The mean-conserving energy-loss draws and their switch, from Python."""
import math

import numpy as np
import pytest

import tesrak


@pytest.fixture
def design_draws():
    """The original draws for the test, the default restored afterwards."""
    tesrak.set_mean_conserving_fluctuations(False)
    yield
    tesrak.set_mean_conserving_fluctuations(True)


def test_switch_is_process_wide_and_on_by_default():
    assert tesrak.get_mean_conserving_fluctuations()
    try:
        tesrak.Eloss.set_mean_conserving_fluctuations(False)
        assert not tesrak.get_mean_conserving_fluctuations()
    finally:
        tesrak.set_mean_conserving_fluctuations(True)
    assert tesrak.Eloss.get_mean_conserving_fluctuations()


def test_an_objects_own_choice_overrides_the_process_wide_switch(design_draws):
    # 1 MeV protons in 1e-9 mm steps: the original Landau draws are negative
    # in 85 % of the steps, the mean-conserving ones never.
    own, follower = tesrak.Eloss(4), tesrak.Eloss(4)
    own.set_mean_conserving(True)
    assert own.get_mean_conserving() and not follower.get_mean_conserving()
    T = np.full(20000, 1.0)
    assert np.all(own.get_dEdx(T, 1e-9) >= 0)
    assert np.any(follower.get_dEdx(T, 1e-9) < 0)
    own.set_mean_conserving(False)
    tesrak.set_mean_conserving_fluctuations(True)
    assert not own.get_mean_conserving() and follower.get_mean_conserving()
    assert np.any(own.get_dEdx(T, 1e-9) < 0)


def test_thin_step_draws_average_to_the_bethe_mean(repeatable):
    # 300 MeV proton in 0.3 mm (kappa 0.009): 2e5 draws; 5 standard errors
    # from the sample itself.
    e = tesrak.Eloss(4)
    tesrak.set_seed(123)
    x = e.get_dEdx(np.full(200000, 300.0), 0.3)
    mean = e.get_mean_dEdx(300.0, 0.0)
    assert abs(x.mean() - mean) < 5 * x.std() / math.sqrt(x.size)


def test_design_draws_have_no_cut(repeatable, design_draws):
    e = tesrak.Eloss(3)
    tesrak.set_seed(5)
    kappa = float(e.get_kepa(1000.0, 3.0))
    beta2 = 1 - (e.mass / (1000.0 + e.mass)) ** 2
    lam_max = float(tesrak.landau_lambda_max(kappa, beta2))
    me, gamma = 0.510998918, 1 + 1000.0 / e.mass
    tmax = 2 * me * (gamma * gamma - 1) / (1 + 2 * gamma * me / e.mass + (me / e.mass) ** 2)
    x = e.get_dEdx(np.full(200000, 1000.0), 3.0) * 3.0
    # The unbounded Landau draw passes the cut in about 1 / lambda_max of the
    # steps (~150 of them here); the loss there exceeds xi lambda_max.
    assert x.max() > e.get_mean_dEdx(1000.0, 0.0) * 3.0 + kappa * tmax * lam_max


def test_truncated_landau_functions():
    lam_max = tesrak.landau_truncation_for_mean(5.5)
    assert 300 < lam_max < 450
    u = np.array([0.01, 0.5, 0.99, 1.0])
    q = tesrak.truncated_landau_quantile(u, lam_max)
    assert np.all(q <= lam_max)
    assert np.allclose(tesrak.truncated_landau_cdf(q, lam_max), u, atol=1e-10)
    assert tesrak.landau_lambda_max(1e-3, 0.5) == pytest.approx(
        tesrak.landau_truncation_for_mean(-(math.log(1e-3) + 0.5 + 0.422784)))


def test_full_vavilov_quantile_reaches_beyond_the_window():
    p = float(tesrak.vavilov_upper_tail_probability(0.01, 0.0))
    assert 0.01 < p < 0.02
    assert tesrak.vavilov_full_quantile(1 - p / 2, 0.01, 0.0) > 40
    assert tesrak.vavilov_full_quantile(0.5, 1.0, 0.5) == tesrak.vavilov_quantile(0.5, 1.0, 0.5)


@pytest.mark.parametrize("T, dx", [(1.0, 1e-9), (1.0, 1e-5)])
def test_thin_steps_lose_no_negative_energy(repeatable, T, dx):
    # 1 MeV protons in 1e-9 mm (Landau) and 1e-5 mm (Vavilov) steps: with
    # the design's draws 85 % and 6 % of the losses were negative.
    e = tesrak.Eloss(4)
    tesrak.set_seed(17)
    assert np.all(e.get_dEdx(np.full(100000, T), dx) >= 0)
    tesrak.set_mean_conserving_fluctuations(False)
    try:
        assert np.any(e.get_dEdx(np.full(100000, T), dx) < 0)
    finally:
        tesrak.set_mean_conserving_fluctuations(True)
