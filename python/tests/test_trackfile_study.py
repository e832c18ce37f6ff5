"""The README's study ("Reading samples back"): muons and protons made by
tesrak-generate, read back batch by batch with tesrak.TrackFile, told apart by
a chi-square of their dQ/dx near the end against the simulator's expectation
for each species; and the memory of such a loop, bounded by the batch and not
by the file."""
import os
import subprocess
import sys

import numpy as np
import pytest

import tesrak

pytestmark = pytest.mark.skipif(not hasattr(tesrak, "TrackFile") or not os.environ.get("TESRAK_GENERATE"),
                                reason="the module or the build has no reader of track files (HDF5)")


def generate(path, *args):
    subprocess.run([os.environ["TESRAK_GENERATE"], *args, "--threads", "2", "--quiet", "-o", str(path)],
                   check=True)
    return path


@pytest.fixture(scope="module")
def samples(tmp_path_factory):
    """100 muons and 100 protons of 100 MeV to 1 GeV in all directions; two
    seeds, so that the two samples are independent (one seed would give both
    the same starts and random streams)."""
    folder = tmp_path_factory.mktemp("study")
    run = ["--energy", "Uniform", "--T_min", "100", "--T_max", "1000", "--direction", "Isotropic", "--tracks", "100"]
    return {"muon": generate(folder / "muons.h5", "--species", "muon", "--seed", "1", *run),
            "proton": generate(folder / "protons.h5", "--species", "proton", "--seed", "2", *run)}


def measured_residual_range(batch):
    """Per point: the path from its step's middle to the track's end, along the
    midpoints, as a detector would measure it from the deposits' positions."""
    mx, my, mz = batch.midpoints()
    R = np.empty(batch.points())
    off = batch.offsets.astype(np.int64)
    for a, e in zip(off, off[1:]):
        if a == e:
            continue
        hops = np.sqrt(np.diff(mx[a:e]) ** 2 + np.diff(my[a:e]) ** 2 + np.diff(mz[a:e]) ** 2)
        R[a:e] = 0.5 * batch.dx[e - 1] + np.append(np.cumsum(hops[::-1])[::-1], 0.0)
    return R


# dQ/dx of a 1 mm step scatters by about 20 % around its mean (the collision
# loss's fluctuations): the resolution of the chi-square, deposits 2 mm to
# 15 cm from the end (where the two species differ most).
RESOLUTION = 0.2
WINDOW = (2.0, 150.0)


def chi2_per_track(path, hypotheses, batch_size=25):
    """Per primary of the file, the chi-square per point of its dQ/dx under
    each hypothesis (a TrackSimulator), read batch_size tracks at a time (a
    batch may end inside a tree: its delta rays come in the next)."""
    chi2 = {name: [] for name in hypotheses}
    with tesrak.TrackFile(path) as f:
        # Per tree, the energy its tracks deposit or radiate away, and its
        # primary's T0.
        spent, T0 = np.zeros(f.primaries), np.zeros(f.primaries)
        for batch in f.batches(batch_size):
            tree = batch.index.astype(np.int64) - f.first_index
            np.add.at(spent, tree, batch.track_sums()["dE"] + batch.radiated)
            primary = batch.track_id == 0
            T0[tree[primary]] = batch.T0[primary]
            R = measured_residual_range(batch)
            true_R = batch.residual_range() - batch.dx / 2
            dQdx = batch.dQ / batch.dx
            expected = {name: sim.expected_dQdx(np.maximum(R, 1e-3)) for name, sim in hypotheses.items()}
            off = batch.offsets.astype(np.int64)
            for j in np.flatnonzero(primary):  # the particles told apart; their delta rays are electrons
                a, e = off[j], off[j + 1]
                near_end = (R[a:e] > WINDOW[0]) & (R[a:e] < WINDOW[1])
                assert near_end.sum() > 50
                # The measured residual range follows the true one: scattering
                # shortens it by a few per cent at most. Besides, the last
                # steps of a slow muon are displaced sideways by up to half a
                # millimetre (chords up to 1.5 times their 1 mm paths,
                # measured), which a residual range of 2 to 5 mm feels: 0.5 mm
                # more, whatever the range.
                assert np.all(np.abs(R[a:e] - true_R[a:e])[near_end] < 0.08 * true_R[a:e][near_end] + 0.5)
                for name in hypotheses:
                    want = expected[name][a:e][near_end]
                    chi2[name].append(np.mean(((dQdx[a:e][near_end] - want) / (RESOLUTION * want)) ** 2))
        # Every tree whole in the file's batches together: its stopping
        # tracks deposit the primary's kinetic energy but what bremsstrahlung
        # carried off, to rounding.
        assert np.allclose(spent, T0, rtol=1e-9, atol=0)
    return {name: np.array(v) for name, v in chi2.items()}


def test_chi_square_tells_muons_from_protons(samples):
    hypotheses = {}
    for name, path in samples.items():
        with tesrak.TrackFile(path) as f:
            assert f.primaries == 100 and len(f) > 100 and f.options.species == tesrak.species_from_name(name)
            hypotheses[name] = tesrak.TrackSimulator(f.options)
    for truth, path in samples.items():
        chi2 = chi2_per_track(path, hypotheses)
        other = "proton" if truth == "muon" else "muon"
        right = np.mean(chi2[truth] < chi2[other])
        # Measured (seeds 1 and 2, with delta rays): every primary right; the
        # median chi-square per point 1.3 (muons) and 0.49 (protons) under
        # their own species, 5.3 and 15 under the other. At least 95 of 100 right leaves room for
        # other samples of the same sizes.
        assert right >= 0.95, (truth, right)
        assert np.median(chi2[truth]) < 2 and np.median(chi2[other]) > 4, (truth, np.median(chi2[truth]))


# The peak is the process's own VmHWM (kB): ru_maxrss would carry the peak of
# the parent (a large pytest process) over the fork and exec.
CHILD = r"""
import sys
import numpy as np
import tesrak
def peak():
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
path, mode, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
f = tesrak.TrackFile(path)
def study(b):
    R = b.residual_range() - b.dx / 2
    b.midpoints()
    return float(np.sum(b.dQ / b.dx * (R < 100))) + float(b.track_sums()["dE"].sum())
study(f.read(0, 1))  # the first allocations of numpy, HDF5 and the library
before = peak()
if mode == "batches":
    sum(study(b) for b in f.batches(size))
else:
    study(f.read(0, len(f)))
print(peak() - before)
"""


def peak_growth_kB(path, mode, size=8):
    """Growth of the peak resident memory of a new process over the loop (kB)."""
    out = subprocess.run([sys.executable, "-c", CHILD, str(path), mode, str(size)], check=True,
                         capture_output=True, text=True, env=os.environ)
    return int(out.stdout)


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="needs Linux's /proc/self/status (VmHWM)")
def test_memory_is_bounded_by_the_batch_not_the_file(tmp_path):
    # 1 GeV muons along z, about 4400 points each (0.4 MB in memory): 40 and
    # 160 of them, read 8 at a time and whole.
    small = generate(tmp_path / "small.h5", "--species", "muon", "--T_min", "1000", "--tracks", "40", "--seed", "3")
    large = generate(tmp_path / "large.h5", "--species", "muon", "--T_min", "1000", "--tracks", "160", "--seed", "3")
    extra_bytes = (tesrak.TrackFile(large).points - tesrak.TrackFile(small).points) * 8 * len(tesrak.TrackBatch.point_columns)
    batches = {name: peak_growth_kB(path, "batches") for name, path in (("small", small), ("large", large))}
    whole = {name: peak_growth_kB(path, "whole") for name, path in (("small", small), ("large", large))}
    # Measured: batches of 8 18 and 20 MB (HDF5's chunk caches, up to 1 MB
    # per dataset, most of it; the batch kept and the one being read), whole
    # 33 and 100 MB. The whole reads grow with the file (the measure sees
    # it); the batches do not.
    assert whole["large"] - whole["small"] > 0.5 * extra_bytes / 1024, (whole, extra_bytes)
    assert batches["large"] - batches["small"] < 0.1 * (whole["large"] - whole["small"]), (batches, whole)
    assert batches["large"] < 0.4 * whole["large"], (batches, whole)
