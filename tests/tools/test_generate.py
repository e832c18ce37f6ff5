"""tesrak-generate and tesrak-merge: shards merged are one run bit for bit,
the layout h5py reads, bad arguments, interrupts and failures leave nothing."""
import itertools
import os
import pathlib
import random
import re
import resource
import signal
import subprocess
import sys
import time

import h5py
import numpy as np
import pytest

from conftest import RUN, assert_same_sample, leftovers, read_sample

# Shards and the whole of a run written by tesrak-generate in format
# version 1, before dx and t (see the README there).
VERSION_1 = pathlib.Path(__file__).parents[1] / "io" / "data" / "format_version_1"

TRACKS = 600


@pytest.fixture(scope="module")
def one_thread_run(tmp_path_factory, generate):
    path = tmp_path_factory.mktemp("reference") / "one.h5"
    r = generate(*RUN, "--tracks", TRACKS, "--threads", 1, "-o", path)
    assert r.returncode == 0, r.stderr
    return path


@pytest.mark.parametrize("threads", [1, 4, 15])
def test_shards_merged_equal_one_run(tmp_path, generate, merge, one_thread_run, threads):
    one = tmp_path / "one.h5"
    assert generate(*RUN, "--tracks", TRACKS, "--threads", threads, "--block", 97, "-o", one).returncode == 0
    # Shards of uneven sizes, given to the merge out of order.
    bounds = [0, 100, 350, TRACKS]
    shards = []
    for k, (a, b) in enumerate(zip(bounds, bounds[1:])):
        shards.append(tmp_path / f"shard{k}.h5")
        r = generate(*RUN, "--first", a, "--tracks", b - a, "--threads", threads, "-o", shards[-1])
        assert r.returncode == 0, r.stderr
    merged = tmp_path / "merged.h5"
    r = merge("-o", merged, shards[2], shards[0], shards[1])
    assert r.returncode == 0, r.stderr
    assert_same_sample(merged, one)
    assert_same_sample(one, one_thread_run)  # and the same whatever the threads


def documented_layout():
    """The README's file layout: its format version and, for each dataset,
    (per, type, unit)."""
    text = (pathlib.Path(__file__).parents[2] / "README.md").read_text()
    version = int(re.search(r"The file layout \(format version (\d+)", text).group(1))
    rows = text[text.index("| dataset | per | type | unit |"):].splitlines()[2:]
    layout = {}
    for row in itertools.takewhile(lambda r: r.startswith("|"), rows):
        cells = [c.strip() for c in row.strip("|").split("|")]
        for name in re.findall(r"`(\w+)`", cells[0]):
            layout[name] = tuple(cells[1:4])
    return version, layout


def test_layout_as_documented(one_thread_run):
    version, layout = documented_layout()
    data, attrs = read_sample(one_thread_run)
    assert attrs["format_version"] == version and attrs["format"] == "tesrak-tracks"
    assert sorted(data) == sorted(layout)
    n, p = attrs["tracks"], attrs["points"]
    # Each of the run's tracks is a tree: its primary, then its delta rays.
    primary = data["track_id"] == 0
    assert attrs["primaries"] == np.count_nonzero(primary) == TRACKS and n >= TRACKS and p == len(data["x"]) > 0
    size = {"point": p, "track": n, "track + 1": n + 1}
    with h5py.File(one_thread_run, "r") as f:
        for name, (per, dtype, unit) in layout.items():
            assert data[name].shape == (size[per],) and data[name].dtype == np.dtype(dtype), name
            assert f[name].attrs["units"] == unit, name
            d = f[name]
            assert d.chunks and d.compression == "gzip" and d.shuffle and d.maxshape == (None,), name
    assert data["offsets"][0] == 0 and data["offsets"][-1] == p
    assert np.all(np.diff(data["offsets"].astype(np.int64)) > 0)
    assert np.array_equal(data["index"][primary], np.arange(TRACKS, dtype=np.uint64))
    assert np.array_equal(data["index"], np.cumsum(primary).astype(np.uint64) - 1)
    assert np.all(data["species"][primary] == 4) and np.all(data["species"][~primary] == 5)
    assert np.all(data["parent_id"][primary] == -1) and np.all(data["parent_id"][~primary] < data["track_id"][~primary])
    # Each track starts at its start, inside the box, with energies in range.
    first_points = data["offsets"][:-1]
    assert np.array_equal(data["x"][first_points], data["start_x"])
    # Each track's steps add up to its length; a primary's time starts at 0.
    assert np.allclose(np.add.reduceat(data["dx"], first_points.astype(np.int64)), data["length"], rtol=1e-12)
    assert np.all(data["t"][first_points][primary] == 0)  # a delta ray's from when it was knocked on
    assert np.all(data["t"][first_points][~primary] > 0)
    assert np.all(np.abs(data["start_y"][primary]) <= 10)
    assert np.all((data["T0"][primary] >= 20) & (data["T0"][primary] <= 200))
    # The options and the source under their names in TrackOptions / TrackSource.
    assert attrs["species"] == 4 and attrs["step"] == 0.5 and attrs["scattering"] == np.True_
    assert attrs["energy"] == "LogUniform" and attrs["T_min"] == 20 and attrs["T_max"] == 200
    assert list(attrs["start_min"]) == [-10, -10, -10] and attrs["direction"] == "Cone"
    assert attrs["seed"] == 20261222 and attrs["first"] == 0 and attrs["recombination"] == "ModifiedBox"
    assert attrs["field"] == 0.5e-4 and attrs["field_kV_per_cm"] == 0.5  # internal units, and as typed
    assert "tesrak-generate" in attrs["command_line"] and attrs["tesrak_version"]


@pytest.mark.parametrize("deflate", [0, 1, 6])
def test_checksums_are_hdf5s(tmp_path, generate, merge, deflate):
    """The chunks the writer and the merge encode themselves carry the
    Fletcher32 HDF5 checks: h5py reads them, and refuses one changed byte."""
    shards = [tmp_path / "a.h5", tmp_path / "b.h5"]
    for k, path in enumerate(shards):
        r = generate(*RUN, "--first", 150 * k, "--tracks", 150, "--threads", 4, "--deflate", deflate, "-o", path)
        assert r.returncode == 0, r.stderr
    merged = tmp_path / "merged.h5"
    assert merge("-o", merged, "--deflate", deflate, *shards).returncode == 0
    for path in (shards[0], merged):
        data, _ = read_sample(path)  # every chunk read, its checksum checked
        with h5py.File(path, "r") as f:
            d = f["dE"]
            assert d.fletcher32 and (d.compression == "gzip") == (deflate > 0)
            info = d.id.get_chunk_info(d.id.get_num_chunks() - 1)
        damaged = tmp_path / ("damaged-" + path.name)
        raw = bytearray(path.read_bytes())
        raw[info.byte_offset + info.size // 2] ^= 0x01
        damaged.write_bytes(raw)
        with h5py.File(damaged, "r") as f:
            with pytest.raises(OSError):
                f["dE"][...]
            assert np.array_equal(f["x"][...], data["x"])  # the other datasets untouched


def test_every_option_of_a_file_is_on_the_command_line(one_thread_run, generate):
    # Both come from one description of the fields: each option attribute
    # is an option of the same name, its default shown.
    _, attrs = read_sample(one_thread_run)
    of_the_file = {"format", "format_version", "tesrak_version", "units", "command_line", "seed", "first",
                   "tracks", "primaries", "points", "energies_file", "energies_count", "energies_digest", "field_kV_per_cm"}
    help_text = generate("--help").stdout
    for name in sorted(set(attrs) - of_the_file) + ["energies"]:
        assert f"--{name} " in help_text, name
    assert "--field FLOAT=0.5 " in help_text and "kV/cm" in help_text


def test_drift_direction_sets_the_ellipsoid_box_angle(tmp_path, generate):
    # Muons along z: along a drift field along z (given with any length)
    # they keep less charge than across one along x, the same losses drawn.
    # Without delta rays: they go every way and bring the ratio nearer 1.
    common = ["--T_min", "1000", "--tracks", "3", "--seed", "5", "--recombination", "EllipsoidModifiedBox",
              "--delta_rays", "off"]
    along, across = tmp_path / "along.h5", tmp_path / "across.h5"
    assert generate(*common, "--drift_direction", "0,0,2", "-o", along).returncode == 0
    assert generate(*common, "-o", across).returncode == 0
    (a, a_attrs), (c, c_attrs) = read_sample(along), read_sample(across)
    assert list(a_attrs["drift_direction"]) == [0, 0, 2] and list(c_attrs["drift_direction"]) == [1, 0, 0]
    assert a_attrs["recombination"] == "EllipsoidModifiedBox"
    assert np.array_equal(a["dE"], c["dE"])
    assert 0.95 < a["dQ"].sum() / c["dQ"].sum() < 0.99


def test_energies_from_a_file(tmp_path, generate, merge):
    energies = tmp_path / "energies.txt"
    values = [25.0 + 7.5 * k for k in range(40)]
    energies.write_text("# kinetic energies, MeV\n" + "\n".join(f"{v}," for v in values) + "\n")
    common = [*RUN, "--energies", energies]
    assert generate(*common, "--tracks", 40, "-o", tmp_path / "one.h5").returncode == 0
    assert generate(*common, "--tracks", 15, "-o", tmp_path / "a.h5").returncode == 0
    assert generate(*common, "--first", 15, "--tracks", 25, "-o", tmp_path / "b.h5").returncode == 0
    assert merge("-o", tmp_path / "m.h5", tmp_path / "a.h5", tmp_path / "b.h5").returncode == 0
    assert_same_sample(tmp_path / "m.h5", tmp_path / "one.h5")
    data, attrs = read_sample(tmp_path / "one.h5")
    assert np.array_equal(data["T0"][data["track_id"] == 0], values) and attrs["energy"] == "List" and attrs["energies_count"] == 40
    r = generate(*common, "--first", 30, "--tracks", 11, "-o", tmp_path / "c.h5")
    assert r.returncode == 2 and "--energies" in r.stderr


def test_species_by_name_code_or_pdg_code(tmp_path, generate):
    # The deuteron by its name (any case), its species code and its PDG code:
    # the same tracks, recorded as species 6.
    common = ["--T_min", "40", "--tracks", "5", "--seed", "3", "--step", "0.5"]
    samples = []
    for i, species in enumerate(["deuteron", "Deuteron", "6", "1000010020"]):
        out = tmp_path / f"d{i}.h5"
        r = generate("--species", species, *common, "-o", out)
        assert r.returncode == 0, r.stderr
        samples.append(read_sample(out))
    for data, attrs in samples:
        assert attrs["species"] == 6 and np.all(data["species"] == 6)
        assert np.array_equal(data["dE"], samples[0][0]["dE"])


@pytest.mark.parametrize("args, named", [
    (["--tracks", "ten"], "--tracks"),
    (["--tracks", "-5"], "--tracks"),
    (["--first", "-1"], "--first"),
    (["--species", "gluon"], "--species"),
    (["--species", "22"], "22"),            # a PDG code the simulator does not know (photon)
    (["--species", "0"], "PDG code 0"),     # neither a species code nor a PDG code
    (["--species", "-1000010020"], "-1000010020"),  # the antideuteron would annihilate
    (["--step", "0"], "--step"),
    (["--field", "-1"], "--field: -1 kV/cm is not positive and finite"),  # in the unit given, not internal
    (["--field", "0"], "--field: 0 kV/cm"),
    (["--temperature", "50"], "--temperature: temperature 50"),
    (["--threads", "0"], "--threads"),
    (["--energy", "Gaussian"], "--energy"),
    (["--scattering", "maybe"], "--scattering"),
    (["--axis", "1,2"], "--axis"),
    (["--drift_direction", "1,2"], "--drift_direction"),
    (["--drift_direction", "0,0,0"], "--drift_direction: drift_direction (0, 0, 0) is zero or not finite"),
    (["--deflate", "12"], "--deflate"),
    (["--energy", "List"], "--energies"),
    (["--energies", "/no/such/file"], "--energies"),
    (["--frobnicate"], "--frobnicate"),
    # Integers outside their type: never clamped or wrapped around.
    (["--seed", str(2**64)], "--seed"),
    (["--seed", "1" + "0" * 30], "--seed"),
    (["--tracks", str(2**64)], "--tracks"),
    (["--max_points", str(2**64)], "--max_points"),
    (["--deflate", str(2**32 + 1)], "--deflate"),
    (["--first", str(2**64 - 1), "--tracks", "2"], "--first"),  # the last index overflows
    (["--species", str(2**32 + 13)], "--species"),              # not PDG 13 (muon) modulo 2^32
    (["--species", str(-2**31)], "--species"),
    # Switches: on/off, true/false, 1/0 only.
    (["--scattering", "2"], "--scattering"),
    (["--scattering", "0.5"], "--scattering"),
    (["--midpoint_energy", "-1"], "--midpoint_energy"),
    # Energies whose range the simulator cannot follow.
    (["--T_min", "1e-300"], "--T_min"),
    (["--T_min", "1e300"], "--T_min"),
    (["--energy", "Uniform", "--T_min", "1", "--T_max", "1e300"], "--T_max"),
    # Empty arguments (CLI11 alone would loop forever on one followed by another).
    (["--scattering", ""], "--scattering"),
    (["--tracks", "", "--seed", "1"], "--tracks"),
    ([""], "is empty"),
])
def test_bad_arguments(tmp_path, generate, args, named):
    base = {"--tracks": "10", "--seed": "1", "-o": str(tmp_path / "out.h5")}
    for k in args[::2]:
        base.pop(k, None)
    cmd = [x for kv in base.items() for x in kv] + args
    r = generate(*cmd)
    assert r.returncode == 2, r.stderr
    assert r.stderr.count("\n") == 1 and r.stderr.startswith("tesrak-generate: error:"), r.stderr
    assert named in r.stderr
    assert leftovers(tmp_path) == []


@pytest.mark.parametrize("program", ["generate", "merge"])
def test_leading_empty_argument(tmp_path, request, program):
    r = request.getfixturevalue(program)("", "-o", tmp_path / "x.h5", "--tracks", 1, timeout=30)
    assert r.returncode == 2 and "argument 1 is empty" in r.stderr, r.stderr


@pytest.mark.parametrize("value, on", [("on", True), ("TRUE", True), ("1", True),
                                       ("Off", False), ("false", False), ("0", False)])
def test_switch_spellings(tmp_path, generate, value, on):
    out = tmp_path / "s.h5"
    r = generate("--scattering", value, "--T_min", 50, "--tracks", 1, "--seed", 1, "-o", out)
    assert r.returncode == 0, r.stderr
    assert bool(read_sample(out)[1]["scattering"]) is on


@pytest.mark.parametrize("content, message", [
    (b"100\0garbage\n", "NUL byte"),
    (b"100 " + b" " * (1 << 20), "longer than 1048576 bytes"),  # a line without end
    (None, "NUL byte"),                                         # /dev/zero
], ids=["nul", "endless_line", "dev_zero"])
def test_energies_files_that_are_not_text(tmp_path, generate, content, message):
    path = "/dev/zero"
    if content is not None:
        path = tmp_path / "energies.txt"
        path.write_bytes(content)
    r = generate("--energies", path, "--tracks", 1, "--seed", 1, "-o", tmp_path / "x.h5", timeout=30)
    assert r.returncode == 2 and "--energies" in r.stderr and message in r.stderr, r.stderr
    assert not (tmp_path / "x.h5").exists()


@pytest.mark.parametrize("length", [200, 255])
def test_long_output_names(tmp_path, generate, length):
    out = tmp_path / ("t" * (length - 3) + ".h5")
    r = generate("--tracks", 2, "--seed", 1, "-o", out)
    assert r.returncode == 0, r.stderr
    assert leftovers(tmp_path) == [out.name]


@pytest.mark.parametrize("program", ["generate", "merge"])
def test_version_alone(request, program):
    # Without any other argument, as a user checks what is installed.
    r = request.getfixturevalue(program)("--version")
    assert r.returncode == 0, r.stderr
    version = (pathlib.Path(__file__).parents[2] / "CMakeLists.txt").read_text()
    version = re.search(r"project\(\s*Tesrak\s+VERSION\s+(\S+)", version).group(1)
    assert r.stdout == f"tesrak-{program} {version}\n"


def test_missing_required_options(tmp_path, generate):
    r = generate("--tracks", 10, "-o", tmp_path / "x.h5")
    assert r.returncode == 2 and "--seed" in r.stderr and r.stderr.count("\n") == 1


def test_existing_output_is_kept_without_force(tmp_path, generate):
    out = tmp_path / "out.h5"
    out.write_bytes(b"precious")
    r = generate(*RUN, "--tracks", 5, "-o", out)
    assert r.returncode == 1 and "--force" in r.stderr and out.read_bytes() == b"precious"
    r = generate(*RUN, "--tracks", 5, "-o", out, "--force")
    assert r.returncode == 0 and h5py.is_hdf5(out)
    assert leftovers(tmp_path) == ["out.h5"]


def limit_file_size():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a failing write, not a killed process
    resource.setrlimit(resource.RLIMIT_FSIZE, (256 * 1024, 256 * 1024))


def test_write_failure_leaves_nothing(tmp_path, generate):
    """A file-size limit fails the writes as a full disk would."""
    r = generate(*RUN, "--tracks", 300, "-o", tmp_path / "out.h5", preexec_fn=limit_file_size)
    assert r.returncode == 1, r.stderr
    assert r.stderr.count("\n") == 1 and "File too large" in r.stderr, r.stderr
    assert leftovers(tmp_path) == []


def test_unwritable_folder(tmp_path, generate):
    r = generate(*RUN, "--tracks", 5, "-o", tmp_path / "missing" / "out.h5")
    assert r.returncode == 1 and "missing" in r.stderr
    assert leftovers(tmp_path) == []


LONG_RUN = ["--species", "muon", "--energy", "LogUniform", "--T_min", "10", "--T_max", "2000",
            "--seed", "5", "--tracks", "3000", "--threads", "2", "--block", "50"]


def start_long_run(generate_exe, out):
    return subprocess.Popen([generate_exe, *LONG_RUN, "-o", str(out)], stderr=subprocess.PIPE, text=True)


@pytest.fixture
def generate_exe():
    return os.environ.get("TESRAK_GENERATE", "bin/tesrak-generate")


@pytest.mark.parametrize("reader_gone", [False, True], ids=["stderr_read", "stderr_reader_gone"])
def test_stop_while_writing_leaves_nothing(tmp_path, generate_exe, reader_gone):
    """SIGTERM once the temporary file exists: certainly in the middle of the
    run. Also when nobody reads standard error any more (its reader was
    killed, as a job runner may be): the message that it stopped then finds a
    closed pipe, which must not end the program before it cleans up."""
    out = tmp_path / "out.h5"
    p = start_long_run(generate_exe, out)
    deadline = time.monotonic() + 60
    while not leftovers(tmp_path) and time.monotonic() < deadline and p.poll() is None:
        time.sleep(0.01)
    assert leftovers(tmp_path) and not out.exists(), "the run ended before it could be stopped"
    if reader_gone:
        p.stderr.close()
    p.send_signal(signal.SIGTERM)
    if reader_gone:
        p.wait(timeout=60)
    else:
        _, err = p.communicate(timeout=60)
        assert "stopped by signal" in err
    assert p.returncode == 128 + signal.SIGTERM
    assert leftovers(tmp_path) == []


def test_killed_parent_stops_the_run(tmp_path, generate_exe):
    """--stop-with-parent: a parent killed outright (SIGKILL) while it reads
    the run's output leaves no file behind."""
    out = tmp_path / "out.h5"
    parent = subprocess.Popen([sys.executable, "-c", (
        "import subprocess, sys; "
        "subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, capture_output=True)"),
        generate_exe, *LONG_RUN, "--stop-with-parent", "--quiet", "-o", str(out)])
    deadline = time.monotonic() + 60
    while not leftovers(tmp_path) and time.monotonic() < deadline and parent.poll() is None:
        time.sleep(0.01)
    assert leftovers(tmp_path) and not out.exists(), "the run ended before it could be stopped"
    parent.kill()
    assert parent.wait(timeout=10) == -signal.SIGKILL
    while leftovers(tmp_path) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert leftovers(tmp_path) == []


# A parent of many threads, one of which starts the runs, as a job runner's
# worker does: when it is killed, the kernel hands each run over from thread
# to thread as they die and sends the parent-death signal at every step, so
# that a run sees it several times, often while it is still starting.
THREADED_PARENT = """
import subprocess, sys, threading
stop = threading.Event()
for _ in range(16):
    threading.Thread(target=stop.wait, daemon=True).start()
out, cmd = sys.argv[1], sys.argv[2:]
runs = [threading.Thread(target=subprocess.run, args=(cmd + ["-o", f"{out}-{k}.h5"],),
                         kwargs={"stdin": subprocess.DEVNULL, "capture_output": True}) for k in range(4)]
for r in runs:
    r.start()
stop.wait()
"""


def test_killed_threaded_parent_leaves_nothing(tmp_path, generate_exe):
    """A many-threaded parent killed at moments spread over its runs' start:
    however often each run is told of it, none leaves a file."""
    run = ["--species", "muon", "--energy", "LogUniform", "--T_min", "20", "--T_max", "600", "--seed", "5",
           "--tracks", "200", "--stop-with-parent", "--quiet"]
    parents = []
    for attempt in range(24):
        folder = tmp_path / f"attempt{attempt}"
        folder.mkdir()
        parent = subprocess.Popen([sys.executable, "-c", THREADED_PARENT, str(folder / "out"), generate_exe, *run])
        parents.append((folder, parent, time.monotonic() + 0.03 + 0.01 * attempt))
    for _, parent, moment in parents:
        time.sleep(max(0.0, moment - time.monotonic()))
        parent.kill()
    for _, parent, _ in parents:
        parent.wait(timeout=30)
    deadline = time.monotonic() + 60
    left = lambda: [f"{folder.name}/{n}" for folder, _, _ in parents for n in leftovers(folder) if n.startswith(".")]
    while left() and time.monotonic() < deadline:
        time.sleep(0.05)
    assert left() == []


@pytest.mark.parametrize("attempt", range(4))
def test_sigint_at_a_random_moment(tmp_path, generate_exe, attempt):
    """Whenever SIGINT comes, there is either a complete file and success, or
    no file and a non-zero status. The moment is printed on failure."""
    moment = random.Random().uniform(0.0, 2.0)
    out = tmp_path / "out.h5"
    p = start_long_run(generate_exe, out)
    time.sleep(moment)
    p.send_signal(signal.SIGINT)
    _, err = p.communicate(timeout=60)
    if p.returncode == 0:
        assert h5py.File(out, "r").attrs["primaries"] == 3000, f"SIGINT at {moment:.3f} s"
        assert leftovers(tmp_path) == ["out.h5"]
    else:
        assert p.returncode in (128 + signal.SIGINT, -signal.SIGINT), f"SIGINT at {moment:.3f} s: {err}"
        assert leftovers(tmp_path) == [], f"SIGINT at {moment:.3f} s"


@pytest.fixture(scope="module")
def shards(tmp_path_factory, generate):
    folder = tmp_path_factory.mktemp("shards")

    def make(name, first, tracks, *change):
        path = folder / name
        args = list(RUN)
        for option, value in zip(change[::2], change[1::2]):
            if option in args:
                args[args.index(option) + 1] = str(value)
            else:
                args += [option, str(value)]
        r = generate(*args, "--first", first, "--tracks", tracks, "-o", path)
        assert r.returncode == 0, r.stderr
        return path
    return {
        "a": make("a.h5", 0, 20), "b": make("b.h5", 20, 20), "c": make("c.h5", 40, 20),
        "b_seed": make("b_seed.h5", 20, 20, "--seed", 7),
        "b_step": make("b_step.h5", 20, 20, "--step", 0.25),
        "b_cone": make("b_cone.h5", 20, 20, "--cone_half_angle", 0.2),
        "b_no_delta_rays": make("b_no_delta_rays.h5", 20, 20, "--delta_rays", "off"),
        "b_cut": make("b_cut.h5", 20, 20, "--delta_ray_cut", 0.5),
        "overlap": make("overlap.h5", 30, 20),
    }


@pytest.mark.parametrize("names, message", [
    (["a", "b_seed"], "seed"),
    (["a", "b_step"], "step"),
    (["a", "b_cone"], "cone_half_angle"),
    (["a", "b_no_delta_rays"], "delta_rays"),
    (["a", "b_cut"], "delta_ray_cut"),
    (["a", "c"], "tracks 20 to 39 are missing"),
    (["a", "b", "overlap"], "tracks 30 to 39 are in both"),
    (["a", "b", "b"], "tracks 20 to 39 are in both"),
])
def test_merge_refuses(tmp_path, merge, shards, names, message):
    out = tmp_path / "merged.h5"
    r = merge("-o", out, *[shards[n] for n in names])
    assert r.returncode == 1, r.stderr
    assert message in r.stderr and r.stderr.count("\n") == 1, r.stderr
    assert leftovers(tmp_path) == []


def test_merge_refuses_what_is_not_a_sample(tmp_path, merge, shards):
    junk = tmp_path / "junk.h5"
    junk.write_text("not a sample")
    r = merge("-o", tmp_path / "merged.h5", shards["a"], junk)
    assert r.returncode == 1 and "junk.h5" in r.stderr
    assert leftovers(tmp_path) == ["junk.h5"]


def test_merge_of_version_1_shards_is_that_of_version_1(tmp_path, merge):
    merged = tmp_path / "merged.h5"
    r = merge("-o", merged, VERSION_1 / "shard1.h5", VERSION_1 / "shard0.h5")
    assert r.returncode == 0, r.stderr
    # As the merge of these shards made before dx and t were added, which is
    # the one run, down to the version that made the tracks.
    assert_same_sample(merged, VERSION_1 / "one.h5")


def test_merge_refuses_shards_of_two_format_versions(tmp_path, generate, merge):
    # Track 2 on of the run of the version 1 shards, in today's format.
    run = [*RUN]
    run[run.index("--T_max") + 1] = "40"
    shard1 = tmp_path / "shard1.h5"
    assert generate(*run, "--first", 2, "--tracks", 4, "-o", shard1).returncode == 0
    r = merge("-o", tmp_path / "merged.h5", VERSION_1 / "shard0.h5", shard1)
    assert r.returncode == 1, r.stderr
    assert "format_version is 3 and 1" in r.stderr and r.stderr.count("\n") == 1, r.stderr
    assert leftovers(tmp_path) == ["shard1.h5"]
