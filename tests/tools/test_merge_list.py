"""tesrak-merge --shard-list: shards named one a line as they come (a pipe
whose writer is slow, or a file), merged as each arrives; the same file as
the shards given on the command line; a list cut short, out of order or
naming a bad shard leaves nothing."""
import os
import signal
import subprocess
import time

import pytest

from conftest import RUN, assert_same_sample, leftovers

BOUNDS = [0, 40, 70, 130]


@pytest.fixture(scope="module")
def shards(tmp_path_factory, generate):
    folder = tmp_path_factory.mktemp("shards")
    paths = []
    for k, (a, b) in enumerate(zip(BOUNDS, BOUNDS[1:])):
        paths.append(folder / f"s{k}.h5")
        r = generate(*RUN, "--first", a, "--tracks", b - a, "-o", paths[-1])
        assert r.returncode == 0, r.stderr
    return paths


@pytest.fixture(scope="module")
def positional(tmp_path_factory, merge, shards):
    out = tmp_path_factory.mktemp("positional") / "merged.h5"
    r = merge("-o", out, *shards)
    assert r.returncode == 0, r.stderr
    return out


@pytest.fixture
def merge_exe():
    return os.environ.get("TESRAK_MERGE", "bin/tesrak-merge")


def start(merge_exe, out, *args):
    return subprocess.Popen([merge_exe, "-q", "-o", str(out), "--shard-list", "-", *map(str, args)],
                            stdin=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def feed(p, lines, gap=0.0):
    for line in lines:
        p.stdin.write(f"{line}\n")
        p.stdin.flush()
        time.sleep(gap)


def test_a_slow_pipe_gives_the_file_of_the_command_line(tmp_path, merge_exe, shards, positional):
    # Long gaps between the lines: the merge waits for each.
    out = tmp_path / "merged.h5"
    p = start(merge_exe, out)
    feed(p, shards, gap=0.7)
    assert p.poll() is None and not out.exists()
    feed(p, [""])
    p.stdin.close()
    assert p.wait(timeout=60) == 0, p.stderr.read()
    assert_same_sample(out, positional)


def test_a_list_file(tmp_path, merge, shards, positional):
    listing = tmp_path / "shards.txt"
    listing.write_text("".join(f"{s}\n" for s in shards) + "\n")
    out = tmp_path / "merged.h5"
    r = merge("-o", out, "--shard-list", listing)
    assert r.returncode == 0, r.stderr
    assert_same_sample(out, positional)


@pytest.mark.parametrize("case", ["no end line", "cut in a path", "no line"])
def test_a_list_cut_short_publishes_nothing(tmp_path, merge_exe, shards, case):
    out = tmp_path / "merged.h5"
    p = start(merge_exe, out)
    if case == "no end line":
        feed(p, shards)
    elif case == "cut in a path":
        feed(p, shards[:1])
        p.stdin.write(str(shards[1])[:-3])
    p.stdin.close()
    err = p.stderr.read()
    assert p.wait(timeout=60) == 1, err
    assert err.count("\n") == 1 and err.startswith("tesrak-merge: error: "), err
    assert "the shard list on standard input ended before its closing empty line" in err, err
    assert f"nothing written to {out}" in err, err
    assert leftovers(tmp_path) == []


def test_an_empty_list_is_refused(tmp_path, merge, shards):
    r = merge("-o", tmp_path / "merged.h5", "--shard-list", "-", input="\n")
    assert r.returncode == 1 and "the shard list standard input is empty" in r.stderr, r.stderr
    assert leftovers(tmp_path) == []


@pytest.mark.parametrize("order, named, message", [
    ([0, 2, 1], 2, "holds the tracks from 70, the list's next are from 40"),
    ([0, 1, 1], 1, "holds the tracks from 40, the list's next are from 70"),
    ([1, 0], 0, "holds the tracks from 0, the list's next are from 70"),
])
def test_a_list_out_of_index_order_is_refused(tmp_path, merge_exe, shards, order, named, message):
    out = tmp_path / "merged.h5"
    p = start(merge_exe, out)
    feed(p, [shards[k] for k in order] + [""])
    p.stdin.close()
    err = p.stderr.read()
    assert p.wait(timeout=60) == 1, err
    assert f"{shards[named]} {message}" in err and "index order" in err and err.count("\n") == 1, err
    assert leftovers(tmp_path) == []


def test_a_bad_shard_in_the_list_is_refused_by_name(tmp_path, merge_exe, shards):
    junk = tmp_path / "junk.h5"
    junk.write_text("not a sample")
    out = tmp_path / "merged.h5"
    p = start(merge_exe, out)
    feed(p, [shards[0], junk, shards[1], ""])
    p.stdin.close()
    err = p.stderr.read()
    assert p.wait(timeout=60) == 1, err
    assert str(junk) in err and err.count("\n") == 1, err
    assert leftovers(tmp_path) == ["junk.h5"]


@pytest.mark.parametrize("signo", [signal.SIGTERM, signal.SIGINT])
def test_a_signal_while_waiting_for_a_line_removes_the_file(tmp_path, merge_exe, shards, signo):
    out = tmp_path / "merged.h5"
    p = start(merge_exe, out)
    feed(p, shards[:2])
    # The first shards merged, the temporary file there: the merge now waits.
    deadline = time.monotonic() + 30
    while not leftovers(tmp_path) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert leftovers(tmp_path), "the merge did not start on the first shard"
    time.sleep(1.0)
    t = time.monotonic()
    p.send_signal(signo)
    assert p.wait(timeout=10) is not None  # the list still open
    err = p.stderr.read()
    assert time.monotonic() - t < 2, err
    assert p.returncode == 128 + signo, err
    assert f"stopped by signal {signo}" in err, err
    assert leftovers(tmp_path) == []


@pytest.mark.parametrize("args", [["--shard-list", "-", "SHARD"], []])
def test_shards_come_one_way(tmp_path, merge, shards, args):
    r = merge("-o", tmp_path / "merged.h5", *[shards[0] if a == "SHARD" else a for a in args], input="")
    assert r.returncode == 2, r.stderr
    assert ("exclude each other" if args else "no shards") in r.stderr
    assert leftovers(tmp_path) == []
