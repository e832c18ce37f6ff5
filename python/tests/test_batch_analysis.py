"""The analysis helpers of a batch and the simulator's expectations from
Python: the same numbers as the library's, numpy in and out."""
import numpy as np
import pytest

import tesrak


def protons():
    return tesrak.TrackSimulator(tesrak.TrackOptions(species=4, step=1.0, scattering=False))


def test_residual_range_midpoints_and_sums_describe_the_tracks():
    sim = protons()
    batch = sim.simulate_batch(tesrak.TrackSource(T_min=100.0), 5, seed=3, threads=2)
    R = batch.residual_range()
    x, y, z = batch.midpoints()
    sums = batch.track_sums()
    assert R.shape == x.shape == (batch.points(),)
    for j, track in enumerate(batch):
        a, e = batch.offsets[j], batch.offsets[j + 1]
        # Straight along z from the origin: the end at z = length.
        np.testing.assert_allclose(R[a:e], track["length"] - track["z"], rtol=0, atol=1e-9)
        np.testing.assert_allclose(z[a:e], track["z"] + track["dx"] / 2, rtol=0, atol=1e-12)
        # A stopping proton deposits all its kinetic energy.
        assert sums["dE"][j] == pytest.approx(track["T0"], rel=1e-9)
        assert sums["dQ"][j] == pytest.approx(track["dQ"].sum(), rel=1e-12)
    assert batch[-1]["index"] == 4 and len(list(batch)) == 5
    with pytest.raises(IndexError):
        batch[5]


def test_options_travel_with_the_batch():
    sim = protons()
    batch = sim.simulate_batch(tesrak.TrackSource(T_min=50.0), 2, seed=1)
    assert batch.options.step == 1.0 and batch.options.species == 4
    other = tesrak.TrackSimulator(tesrak.TrackOptions(species=3))
    batch.append(other.simulate_batch(tesrak.TrackSource(T_min=50.0), 1, seed=1))
    assert batch.options is None  # tracks of different options
    assert tesrak.TrackBatch().options is None


def test_expectations_are_the_inverse_range_and_its_losses():
    sim = protons()
    R = np.array([0.5, 3.0, 10.0, 100.0])
    T = sim.energy_at_residual_range(R)
    np.testing.assert_allclose(sim.csda_range(T), R, rtol=1e-12)
    dEdx = sim.expected_dEdx(R)
    np.testing.assert_allclose(dEdx, tesrak.Eloss(4).get_mean_dEdx(T, 0), rtol=1e-4)
    # Modified Box (ArgoNeuT, JINST 8 (2013) P08005) at 0.5 kV/cm and 87.8 K.
    xi = 0.212 * dEdx * 10 / ((1.928 - 0.00615 * 87.8) * 0.5)
    np.testing.assert_allclose(sim.expected_dQdx(R), np.log(0.93 + xi) / xi * dEdx / 23.6e-6, rtol=1e-12)
    with pytest.raises(ValueError):
        sim.expected_dEdx(0.0)


def test_most_probable_loss_is_the_library_one_and_below_bichsel_at_large_kappa():
    e = tesrak.Eloss(4)
    T = np.array([10.0, 20.0, 300.0])
    assert np.array_equal(e.most_probable_dEdx(T, 1.0), [e.most_probable_dEdx(t, 1.0) for t in T])
    # kappa = 21 at 10 MeV in 1 mm: the draws are Gaussian, their mode the mean.
    assert e.most_probable_dEdx(10.0, 1.0) == pytest.approx(e.get_mean_dEdx(10.0, 0), rel=1e-15)
    assert e.get_MPV_dEdx(10.0, 1.0) > 1.3 * e.most_probable_dEdx(10.0, 1.0)
