"""tesrak.TrackFile: the files of tesrak-generate read back by ranges and
batches. Track i of a run depends only on the seed, i and the options, so the
file must hold, bit for bit, what simulate_batch makes of its own description."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

import tesrak

pytestmark = pytest.mark.skipif(not hasattr(tesrak, "TrackFile") or not os.environ.get("TESRAK_GENERATE"),
                                reason="the module or the build has no reader of track files (HDF5)")

VERSION_1 = pathlib.Path(__file__).resolve().parents[2] / "tests" / "io" / "data" / "format_version_1"


def generate(path, *args):
    subprocess.run([os.environ["TESRAK_GENERATE"], *args, "--quiet", "-o", str(path)], check=True)
    return path


@pytest.fixture(scope="module")
def sample(tmp_path_factory):
    """40 protons from a box in a cone, tracks 10 .. 49 of run 5 (a shard)."""
    return generate(tmp_path_factory.mktemp("trackfile") / "protons.h5", "--species", "proton", "--energy",
                    "LogUniform", "--T_min", "20", "--T_max", "300", "--start", "Box", "--start_min=-5,-5,-5",
                    "--start_max", "5,5,5", "--direction", "Cone", "--axis", "0,1,1", "--cone_half_angle", "0.4",
                    "--first", "10", "--tracks", "40", "--seed", "5")


def same_columns(got, want, columns):
    """got a TrackBatch; want one or a dict of its columns."""
    for name in ["offsets", *columns]:
        a, b = getattr(got, name), want[name] if isinstance(want, dict) else getattr(want, name)
        assert a.dtype == b.dtype and np.array_equal(a, b), name


def rows(batch, first, n):
    """Tracks first .. first + n - 1 of a batch, as a dict of its columns."""
    off = batch.offsets
    a, e = off[first], off[first + n]
    out = {name: getattr(batch, name)[a:e] for name in tesrak.TrackBatch.point_columns}
    out.update({name: getattr(batch, name)[first:first + n] for name in tesrak.TrackBatch.track_columns})
    out["offsets"] = off[first:first + n + 1] - a
    return out


ALL = [*tesrak.TrackBatch.point_columns, *tesrak.TrackBatch.track_columns]


def test_the_file_is_what_its_run_simulates(sample):
    with tesrak.TrackFile(sample) as f:
        want = tesrak.TrackSimulator(f.options).simulate_batch(f.source, 40, first=10, seed=f.seed)
        # 40 protons, each followed by its delta rays: len(f) counts them all.
        assert (f.primaries, f.seed, f.first_index) == (40, 5, 10) and f.version >= 3  # the newest version
        assert len(f) == want.tracks() > 40
        assert f.options.species == tesrak.species_from_name("proton")
        assert f.source.energy == tesrak.TrackSource.Energy.LogUniform and f.source.T_max == 300.0
        assert f.columns == tuple(ALL)
        assert f.library_version == tesrak.__version__
        assert f.points == want.points()
        rows_of_tracks = len(f)
        whole = f.read(0, rows_of_tracks)
        deltas = whole.track_id > 0
        assert (whole.species[deltas] == tesrak.species_from_name("electron")).all()
        assert (whole.parent_id[deltas] < whole.track_id[deltas]).all()
        # A tree's rows share the index of its primary: first_index, first_index + 1, ...
        assert np.array_equal(whole.index, f.first_index + np.cumsum(whole.track_id == 0) - 1)
        # Ranges of rows, whether or not they cut a tree.
        for first, n in [(0, rows_of_tracks), (0, 1), (rows_of_tracks - 1, 1), (7, 20), (12, 0), (rows_of_tracks, 0)]:
            got = f.read(first, n)
            assert repr(got.options) == repr(f.options)  # the file's options, on every batch
            same_columns(got, rows(want, first, n), ALL)
        # Whole trees from the middle of the run: what the run simulates of
        # those primaries alone (track i depends on the seed and i only).
        starts = np.flatnonzero(want.track_id == 0)
        got = f.read(starts[7], starts[27] - starts[7])
        same_columns(got, tesrak.TrackSimulator(f.options).simulate_batch(f.source, 20, first=17, seed=f.seed), ALL)

        joined = tesrak.TrackBatch()
        sizes = []
        for b in f.batches(7):
            sizes.append(len(b))
            joined.append(b)
        assert sizes == [7] * (rows_of_tracks // 7) + ([rows_of_tracks % 7] if rows_of_tracks % 7 else [])
        same_columns(joined, want, ALL)
        assert len(f.batches(7)) == len(sizes)


def test_reads_the_columns_asked_for(sample):
    f = tesrak.TrackFile(os.fsencode(sample))  # a path as bytes
    whole = f.read(0, len(f))
    part = f.read(3, 9, columns=["dQ", "length"])
    assert (len(part), part.points()) == (9, whole.offsets[12] - whole.offsets[3])
    a, e = whole.offsets[3], whole.offsets[12]
    assert np.array_equal(part.dQ, whole.dQ[a:e]) and np.array_equal(part.x, whole.x[a:e])
    assert np.array_equal(part.length, whole.length[3:12]) and np.array_equal(part.index, whole.index[3:12])
    assert part.dE.size == 0 and part.T0.size == 0
    assert set(part.track(0)) == {"x", "dQ", "index", "length"}
    with pytest.raises(ValueError, match="dx"):
        part.residual_range()  # the analysis needs a column left out
    sums = [b.track_sums()["dQ"] for b in f.batches(16, columns=["dQ", "dE", "photons"])]
    assert np.array_equal(np.concatenate(sums), whole.track_sums()["dQ"])


def test_reads_files_of_format_version_1():
    # Written by tesrak-generate 0.2.1 (tests/io/data/format_version_1/README.md).
    one = tesrak.TrackFile(VERSION_1 / "one.h5")
    assert (one.version, len(one), one.primaries, one.seed) == (1, 6, 6, 20261222)  # every track a primary
    assert "dx" not in one.columns and "t" not in one.columns
    whole = one.read(0, 6)
    assert whole.dx.size == 0 and whole.dQ.size == whole.points()
    joined = tesrak.TrackBatch()
    for name in ("shard0.h5", "shard1.h5"):
        with tesrak.TrackFile(VERSION_1 / name) as shard:
            for b in shard.batches(3):
                joined.append(b)
    same_columns(joined, whole, one.columns)
    with pytest.raises(ValueError, match="format version 1, which has no column dx"):
        one.read(0, 1, columns=["dx"])


def test_names_what_is_wrong(sample, tmp_path):
    with pytest.raises(tesrak.TrackFileError, match="missing"):
        tesrak.TrackFile(tmp_path / "missing.h5")
    (tmp_path / "text.h5").write_text("not HDF5\n")
    with pytest.raises(OSError, match="not an HDF5 file"):
        tesrak.TrackFile(tmp_path / "text.h5")
    f = tesrak.TrackFile(sample)
    with pytest.raises(IndexError, match=f"3 tracks from position {len(f) - 2}"):
        f.read(len(f) - 2, 3)
    with pytest.raises(TypeError):
        f.read(-1, 2)
    with pytest.raises(ValueError, match="'energy'"):
        f.read(0, 1, columns=["energy"])
    with pytest.raises(ValueError, match="batch size of 0"):
        f.batches(0)
    batches = f.batches(10)
    next(batches)
    f.close()
    f.close()
    assert f.closed and "closed" in repr(f)
    for call in (lambda: len(f), lambda: f.read(0, 1), lambda: next(batches), lambda: f.options):
        with pytest.raises(ValueError, match="closed"):
            call()
