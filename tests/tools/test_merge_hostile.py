"""tesrak-merge given shards it must not trust: files that point elsewhere,
declare sizes they do not hold, contradict themselves, are damaged byte by
byte, or are no files at all. Each is refused quickly, in one line, with
exit status 1 and nothing written, in bounded memory."""
import concurrent.futures
import os
import shutil
import signal
import subprocess
import sys
import time

import h5py
import numpy as np
import pytest

from conftest import leftovers

FAST = ["--species", "proton", "--energy", "Uniform", "--T_min", "5", "--T_max", "10", "--seed", "7"]
# Seconds within which any shard is refused, and the merge's memory beyond
# that of a merge of a sound shard: four times the shard and one block of
# the default 10000 tracks (about 90 bytes of per-track values each).
REFUSED_WITHIN = 10
BLOCK_BYTES = 10000 * 90


GNU_TIME = "/usr/bin/time"
# Runs a command and prints its peak resident kilobytes (and those of the
# processes it started): a small interpreter of its own forks it, since the
# peak of a child counts the pages of the process it was forked from.
MEASURE = """
import resource, subprocess, sys
r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(r.returncode if r.returncode >= 0 else 128 - r.returncode)
"""


def merge_measured(exe, args, timeout=30):
    """Runs the merge; returns (exit status, stderr, seconds, peak resident
    kilobytes of it and of the processes it started). GNU time (Debian's
    time) measures it from a smaller process than the interpreter, when
    there is one."""
    start = time.monotonic()
    if os.path.exists(GNU_TIME):
        r = subprocess.run([GNU_TIME, "-q", "-f", "%M", "-o", "/dev/stdout", exe, *map(str, args)],
                           capture_output=True, text=True, timeout=timeout)
    else:
        r = subprocess.run([sys.executable, "-c", MEASURE, exe, *map(str, args)], capture_output=True, text=True,
                           timeout=timeout)
    return r.returncode, r.stderr, time.monotonic() - start, int(r.stdout.split()[-1])


@pytest.fixture(scope="module")
def merge_exe():
    return os.environ.get("TESRAK_MERGE", "bin/tesrak-merge")


@pytest.fixture(scope="module")
def base(tmp_path_factory, generate):
    """A sound shard of five tracks and the same run's empty one."""
    folder = tmp_path_factory.mktemp("base")
    paths = {"five": folder / "five.h5", "empty": folder / "empty.h5"}
    assert generate(*FAST, "--tracks", 5, "-q", "-o", paths["five"]).returncode == 0
    assert generate(*FAST, "--tracks", 0, "-q", "-o", paths["empty"]).returncode == 0
    return paths


@pytest.fixture(scope="module")
def sound_rss(base, merge_exe, tmp_path_factory):
    rc, err, _, rss = merge_measured(merge_exe, ["-q", "-o", tmp_path_factory.mktemp("sound") / "m.h5", base["five"]])
    assert rc == 0, err
    return rss


def replace(f, name, **kw):
    del f[name]
    f.create_dataset(name, **kw)


def external_storage(f, folder):
    n = f["x"].shape[0]
    del f["x"]
    f.create_dataset("x", (n,), "<f8", external=[("/etc/passwd", 0, 8 * n)])


def other_file(f, folder, name="other.h5"):
    path = folder / name
    with h5py.File(path, "w") as o:
        o["x"] = np.ones(f["x"].shape[0])
    return path


def external_link(f, folder):
    path = other_file(f, folder)
    del f["x"]
    f["x"] = h5py.ExternalLink(str(path), "/x")


def virtual(f, folder, missing=False):
    n = f["x"].shape[0]
    path = folder / "missing.h5" if missing else other_file(f, folder)
    layout = h5py.VirtualLayout((n,), "<f8")
    layout[:] = h5py.VirtualSource(str(path), "x", (n,))
    del f["x"]
    f.create_virtual_dataset("x", layout, fillvalue=0)


def soft_link(f, folder):
    del f["y"]
    f["y"] = h5py.SoftLink("/x")


def declared(points=None, tracks=None):
    """Sizes declared in the attributes, with datasets of those lengths of
    which only the first chunk is stored."""
    def change(f, folder):
        n = int(tracks if tracks is not None else f.attrs["tracks"])
        p = int(points if points is not None else f.attrs["points"])
        per_point = [k for k in f if f[k].shape == f["x"].shape]
        per_track = [k for k in f if k not in per_point and k != "offsets"]
        for names, size in ((per_point, p), (per_track, n)):
            for k in names:
                dtype = f[k].dtype
                replace(f, k, shape=(size,), dtype=dtype, chunks=(32768,), maxshape=(None,))
                f[k][:4] = 1
        offsets = np.zeros(min(n + 1, 1 << 16), "<u8")
        offsets[-1] = p
        replace(f, "offsets", shape=(n + 1,), dtype="<u8", chunks=(8192,), maxshape=(None,))
        f["offsets"][: offsets.size] = offsets
        f.attrs["tracks"], f.attrs["points"] = np.uint64(n), np.uint64(p)
    return change


def float32_column(f, folder):
    replace(f, "x", data=f["x"][...].astype("<f4"))


def signed_offsets(f, folder):
    o = f["offsets"][...].astype("<i8")
    o[1] = -7
    replace(f, "offsets", data=o)


def species_against_attribute(f, folder):
    f["species"][0] = 11


def extra_object(f, folder):
    f.create_group("extra")


def signed_seed(f, folder):
    f.attrs["seed"] = np.int64(f.attrs["seed"])


def flipped_bit_raw(f, folder):
    pass  # made on the bytes, see hostile_shard


HOSTILE = {
    "external storage": (external_storage, "stored in another file"),
    "external link": (external_link, "dataset x is a link"),
    "virtual dataset": (virtual, "virtual"),
    "virtual over a missing file": (lambda f, d: virtual(f, d, missing=True), "virtual"),
    "soft link": (soft_link, "dataset y is a link"),
    "2^27 points in one track": (declared(points=1 << 27), "lacks chunks"),
    "2^28 tracks": (declared(tracks=1 << 28), "lacks chunks"),
    "2^62 points": (declared(points=1 << 62), "lacks chunks"),
    "2^62 tracks": (declared(tracks=1 << 62), "lacks chunks"),
    "float32 column": (float32_column, "dataset x is not a 1-D column of the expected type"),
    "signed offsets": (signed_offsets, "dataset offsets is not a 1-D column of the expected type"),
    "species against the attribute": (species_against_attribute, "species holds 11 at track 0"),
    "another object in the root": (extra_object, "the root holds extra"),
    "signed seed": (signed_seed, "attribute seed is not of the expected kind"),
}


def assert_refused(rc, err, seconds, shard, message, folder, keep):
    assert rc == 1, err
    assert err.count("\n") == 1 and err.startswith("tesrak-merge: error: "), err
    assert message in err and str(shard) in err, err
    assert seconds < REFUSED_WITHIN, (seconds, err)
    assert leftovers(folder) == sorted(keep)


@pytest.mark.parametrize("case", HOSTILE)
def test_hostile_shard_is_refused(tmp_path, base, merge_exe, sound_rss, case):
    change, message = HOSTILE[case]
    shard = tmp_path / "shard.h5"
    shutil.copy(base["five"], shard)
    with h5py.File(shard, "a") as f:
        change(f, tmp_path)
    keep = [p.name for p in tmp_path.iterdir()]
    rc, err, seconds, rss = merge_measured(merge_exe, ["-q", "-o", tmp_path / "merged.h5", shard])
    print(f"{case}: {seconds:.3f} s, {rss} kB: {err.strip()}")
    assert_refused(rc, err, seconds, shard, message, tmp_path, keep)
    assert rss < sound_rss + (4 * os.path.getsize(shard) + BLOCK_BYTES) / 1024, rss


def test_fifo_is_refused_without_opening_it(tmp_path, base, merge_exe):
    fifo = tmp_path / "fifo.h5"
    os.mkfifo(fifo)
    rc, err, seconds, _ = merge_measured(merge_exe, ["-q", "-o", tmp_path / "merged.h5", base["five"], fifo])
    assert_refused(rc, err, seconds, fifo, "not a regular file", tmp_path, ["fifo.h5"])


def test_flipped_bit_of_an_uncompressed_chunk_is_refused(tmp_path, generate, merge_exe):
    shard = tmp_path / "raw.h5"
    assert generate(*FAST, "--tracks", 3, "--deflate", 0, "-q", "-o", shard).returncode == 0
    with h5py.File(shard, "r") as f:
        at = f["x"].id.get_chunk_info(0).byte_offset + 9
    data = bytearray(shard.read_bytes())
    data[at] ^= 0x10
    shard.write_bytes(bytes(data))
    rc, err, seconds, _ = merge_measured(merge_exe, ["-q", "-o", tmp_path / "merged.h5", shard])
    assert_refused(rc, err, seconds, shard, "dataset x", tmp_path, ["raw.h5"])


def damaged_copies(source, folder, name, damage):
    """(offset, path) of copies of the file with damage(bytes, offset) applied."""
    data = source.read_bytes()
    for offset in range(0, len(data) - 16, 23):
        copy = bytearray(data)
        damage(copy, offset)
        path = folder / f"{name.replace(' ', '_')}{offset}.h5"
        path.write_bytes(bytes(copy))
        yield offset, path


@pytest.fixture(scope="module")
def swept(base, merge_exe, tmp_path_factory):
    """Every 23rd byte of an empty shard inverted, and two bytes 16 apart
    zeroed, each merged: (offset, damage, exit status, stderr, seconds)."""
    folder = tmp_path_factory.mktemp("sweep")
    damages = {"inverted": lambda d, k: d.__setitem__(k, d[k] ^ 0xFF),
               "two zeroed": lambda d, k: (d.__setitem__(k, 0), d.__setitem__(k + 16, 0))}

    def one(item):
        name, (offset, path) = item
        out = folder / f"merged{name[0]}{offset}.h5"
        rc, err, seconds, _ = merge_measured(merge_exe, ["-q", "-o", out, path])
        path.unlink()
        return offset, name, rc, err, seconds, out.exists()

    items = [(name, c) for name, d in damages.items() for c in damaged_copies(base["empty"], folder, name, d)]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(one, items))
    return results


def test_damaged_metadata_never_crashes_or_hangs_the_merge(swept):
    crashes = sum("crashed HDF5" in r[3] for r in swept)
    loops = sum("took over" in r[3] for r in swept)
    print(f"{len(swept)} damaged files: {crashes} crashed HDF5, {loops} looped in it, slowest "
          f"{max(r[4] for r in swept):.2f} s")
    # A damaged byte is either refused in one line or (padding, free space)
    # harmless; never a crash, a hang or a half-written output.
    bad = [r for r in swept if not (
        (r[2] == 1 and r[3].count("\n") == 1 and r[3].startswith("tesrak-merge: error: ") and not r[5])
        or (r[2] == 0 and r[3] == "" and r[5])) or r[4] >= REFUSED_WITHIN]
    assert bad == []


def test_signal_during_a_hung_check_stops_the_merge(swept, base, merge_exe, tmp_path):
    looping = [r for r in swept if "took over" in r[3]]
    if not looping:
        pytest.skip("no damaged byte of this layout makes HDF5 loop")
    offset, name = looping[0][:2]
    shard = tmp_path / "looping.h5"
    data = bytearray(base["empty"].read_bytes())
    if name == "inverted":
        data[offset] ^= 0xFF
    else:
        data[offset] = data[offset + 16] = 0
    shard.write_bytes(bytes(data))
    for signo in (signal.SIGINT, signal.SIGTERM):
        p = subprocess.Popen([merge_exe, "-q", "-o", tmp_path / "merged.h5", shard], stderr=subprocess.PIPE, text=True)
        time.sleep(0.5)
        start = time.monotonic()
        p.send_signal(signo)
        err = p.communicate(timeout=10)[1]
        assert p.returncode == 128 + signo, err
        assert time.monotonic() - start < 1, err
        assert f"stopped by signal {signo}" in err and err.count("\n") == 1, err
        assert leftovers(tmp_path) == ["looping.h5"]


def test_shards_of_an_older_version_keep_it(tmp_path, base, merge_exe, generate):
    shards = [tmp_path / "a.h5", tmp_path / "b.h5"]
    assert generate(*FAST, "--tracks", 2, "-q", "-o", shards[0]).returncode == 0
    assert generate(*FAST, "--first", 2, "--tracks", 3, "-q", "-o", shards[1]).returncode == 0
    for s in shards:
        with h5py.File(s, "a") as f:
            f.attrs["tesrak_version"] = "0.0.1"
    merged = tmp_path / "merged.h5"
    rc, err, _, _ = merge_measured(merge_exe, ["-q", "-o", merged, *shards])
    assert rc == 0, err
    with h5py.File(merged, "r") as f:
        assert f.attrs["tesrak_version"] == "0.0.1"
    with h5py.File(shards[1], "a") as f:
        f.attrs["tesrak_version"] = "0.0.2"
    rc, err, seconds, _ = merge_measured(merge_exe, ["-q", "-o", tmp_path / "again.h5", *shards])
    assert_refused(rc, err, seconds, shards[1], "tesrak_version is 0.0.2 and 0.0.1", tmp_path,
                   ["a.h5", "b.h5", "merged.h5"])


SHARDS, OPEN_FILES = 1100, 256


def test_many_shards_within_few_file_descriptors(tmp_path, generate, merge_exe):
    paths = [tmp_path / f"s{k}.h5" for k in range(SHARDS)]

    def make(k):
        return generate(*FAST, "--first", k, "--tracks", 1, "-q", "-o", paths[k]).returncode

    # Every core: under the sanitizers each run takes a second or more.
    with concurrent.futures.ThreadPoolExecutor(min(os.cpu_count() or 4, 16)) as pool:
        assert set(pool.map(make, range(SHARDS))) == {0}
    merged = tmp_path / "merged.h5"

    def limit_open_files():
        import resource
        resource.setrlimit(resource.RLIMIT_NOFILE, (OPEN_FILES, OPEN_FILES))

    r = subprocess.run([merge_exe, "-q", "-o", merged, *paths], capture_output=True, text=True, timeout=900,
                       preexec_fn=limit_open_files)
    assert r.returncode == 0, r.stderr
    with h5py.File(merged, "r") as f:
        assert np.array_equal(f["index"][...], np.arange(SHARDS))


@pytest.mark.parametrize("level", [0, 1, 9])
def test_files_carry_checksums_at_every_level(tmp_path, generate, level):
    path = tmp_path / "s.h5"
    assert generate(*FAST, "--tracks", 2, "--deflate", level, "-q", "-o", path).returncode == 0
    # Superblock version 3 (HDF5 1.10's format): checksummed metadata.
    assert path.read_bytes()[:9] == b"\x89HDF\r\n\x1a\n\x03"
    with h5py.File(path, "r") as f:
        assert all(f[k].fletcher32 for k in f)
