import multiprocessing
import os

import numpy as np
import pytest

import tesrak

WORKERS = 4
# A 1 GeV muon in 3 mm steps: Landau-Vavilov draws from the process-wide generator.
MUON = tesrak.Eloss(3)
T = np.full(8, 1000.0)

_barrier = None


def _hold(barrier):
    global _barrier
    _barrier = barrier


def _draws(_):
    # Every worker waits until all of them hold a task, so each of the tasks
    # runs in a different process.
    _barrier.wait(timeout=60)
    return os.getpid(), MUON.get_dEdx(T, 3.0).tolist()


def _pool_draws():
    ctx = multiprocessing.get_context("fork")
    barrier = ctx.Barrier(WORKERS)
    with ctx.Pool(WORKERS, initializer=_hold, initargs=(barrier,)) as pool:
        results = pool.map_async(_draws, range(WORKERS), chunksize=1).get(timeout=120)
    assert len({pid for pid, _ in results}) == WORKERS
    return [tuple(d) for _, d in results]


@pytest.fixture
def auto_reseed():
    saved = tesrak.get_auto_reseed()
    yield tesrak.set_auto_reseed
    tesrak.set_auto_reseed(saved)


def test_forked_pool_workers_draw_different_numbers(auto_reseed):
    auto_reseed(True)
    tesrak.set_seed(12345)
    draws = _pool_draws()
    # Independent automatic seeds: a repeat would need equal 32-bit seeds.
    assert len(set(draws)) == WORKERS


def test_forked_pool_workers_continue_the_parents_sequence_without_reseeding(auto_reseed):
    auto_reseed(False)
    tesrak.set_seed(12345)
    draws = _pool_draws()
    parent = tuple(MUON.get_dEdx(T, 3.0).tolist())
    assert all(d == parent for d in draws)
