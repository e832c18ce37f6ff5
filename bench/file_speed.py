#!/usr/bin/env python3
"""Files at the machine's speed: tesrak-merge of many shards against another
build's (main's, say), and the peak memory of tesrak-generate against one
block's payload.

usage: bench/file_speed.py merge BASE_BUILD NEW_BUILD [--shards 20] [--tracks 40000] [--repeats 3] [--shards-by base]
       bench/file_speed.py memory BUILD [--threads 8] [--tracks 8192]

merge: makes the shards once (muons of 300 MeV, NEW_BUILD's tesrak-generate on
4 threads, or BASE_BUILD's with --shards-by base: for a base that cannot read
the new build's file format version), then runs the two tesrak-merge programs on them by turns, the
order alternating, and prints the medians of their wall times, the ratio
base / new, and whether the two merged files hold the same values (hashes of
bench/dataset_hashes.py).

memory: runs tesrak-generate under /usr/bin/time -v and prints its peak
resident memory over the payload of one block (--block's default, 64 tracks
a thread: the block's tracks times the bytes of a track's values, from the
file's mean).
"""
import argparse
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

import h5py

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from dataset_hashes import file_hash  # noqa: E402

RUN = ["--species", "muon", "--T_min", "300", "--seed", "7"]


def load():
    return open("/proc/loadavg").read().split()[0]


def merge(a):
    base = pathlib.Path(a.base) / "bin" / "tesrak-merge"
    new = pathlib.Path(a.new) / "bin" / "tesrak-merge"
    gen = pathlib.Path(a.base if a.shards_by == "base" else a.new) / "bin" / "tesrak-generate"
    with tempfile.TemporaryDirectory(dir=a.scratch) as tmp:
        tmp = pathlib.Path(tmp)
        per = a.tracks // a.shards
        shards = []
        for k in range(a.shards):
            shards.append(str(tmp / f"shard{k:02d}.h5"))
            subprocess.run([str(gen), *RUN, "--first", str(k * per), "--tracks", str(per), "--threads", "4",
                            "--quiet", "-o", shards[-1]], check=True)
        points = sum(h5py.File(s, "r").attrs["points"] for s in shards)
        times = {"base": [], "new": []}
        print(f"{a.shards} shards, {a.shards * per} muons of 300 MeV, {points / 1e6:.1f} M points; load {load()}")
        for rep in range(a.repeats):
            order = ["base", "new"] if rep % 2 == 0 else ["new", "base"]
            for name in order:
                exe = base if name == "base" else new
                t = time.perf_counter()
                subprocess.run([str(exe), "-o", str(tmp / f"{name}.h5"), "--force", "--quiet", *shards], check=True)
                times[name].append(time.perf_counter() - t)
        same = file_hash(tmp / "base.h5") == file_hash(tmp / "new.h5")
        mb, mn = statistics.median(times["base"]), statistics.median(times["new"])
        ratios = [b / n for b, n in zip(times["base"], times["new"])]
        print(f"base {mb:.2f} s ({points / mb / 1e6:.1f} Mpoints/s), new {mn:.2f} s ({points / mn / 1e6:.1f} Mpoints/s);"
              f" base / new {statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f}) over {a.repeats} runs;"
              f" same values: {same}; load {load()}")


def memory(a):
    gen = pathlib.Path(a.build) / "bin" / "tesrak-generate"
    with tempfile.TemporaryDirectory(dir=a.scratch) as tmp:
        out = pathlib.Path(tmp) / "run.h5"
        r = subprocess.run(["/usr/bin/time", "-v", str(gen), *RUN, "--tracks", str(a.tracks), "--threads",
                            str(a.threads), "--quiet", "-o", str(out)], capture_output=True, text=True, check=True)
        rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1)) * 1024
        with h5py.File(out, "r") as f:
            tracks, points = f.attrs["tracks"], f.attrs["points"]
            per_point = sum(f[n].dtype.itemsize for n in f if f[n].shape[0] == points)
            per_track = sum(f[n].dtype.itemsize for n in f if f[n].shape[0] in (tracks, tracks + 1))
            primaries = f.attrs.get("primaries", tracks)  # a block is of primaries, each with its delta rays
        block = 64 * a.threads
        payload = block * (points * per_point + tracks * per_track) / primaries
        print(f"tesrak-generate --threads {a.threads}, {a.tracks} muons of 300 MeV: peak RSS {rss / 2**20:.0f} MiB,"
              f" block of {block} tracks {payload / 2**20:.1f} MiB; peak / block {rss / payload:.2f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = ap.add_subparsers(dest="what", required=True)
    m = sub.add_parser("merge")
    m.add_argument("base")
    m.add_argument("new")
    m.add_argument("--shards", type=int, default=20)
    m.add_argument("--tracks", type=int, default=40000)
    m.add_argument("--repeats", type=int, default=3)
    m.add_argument("--scratch", default=None)
    m.add_argument("--shards-by", choices=["new", "base"], default="new")
    r = sub.add_parser("memory")
    r.add_argument("build")
    r.add_argument("--threads", type=int, default=8)
    r.add_argument("--tracks", type=int, default=8192)
    r.add_argument("--scratch", default=None)
    a = ap.parse_args()
    merge(a) if a.what == "merge" else memory(a)


if __name__ == "__main__":
    main()
