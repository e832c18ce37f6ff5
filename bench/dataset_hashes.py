#!/usr/bin/env python3
"""A hash of every dataset's values, for a table of runs made by the
tesrak-generate and tesrak-merge of one or more builds: the same runs of two
builds (main's and this one, say) must give the same hashes.

usage: bench/dataset_hashes.py BUILD_DIR [BUILD_DIR ...] [--scratch DIR]

Each run is made with BUILD_DIR/bin/tesrak-generate (and, for the merged
runs, shards of it merged by BUILD_DIR/bin/tesrak-merge). The hash of a file
is SHA-256 over each dataset's name, type, length and raw little-endian
values, in name order (the attributes that name the command line and the
library version are not of the values). Prints one row per run, one
column per build, and whether they agree.
"""
import argparse
import hashlib
import os
import pathlib
import subprocess
import tempfile

import h5py
import numpy as np

# (name, arguments, threads, shard sizes or None, merge arguments)
RUNS = [
    ("muon 300 MeV, 1 thread", ["--species", "muon", "--T_min", "300", "--tracks", "300"], 1, None, []),
    ("muon 300 MeV, 8 threads", ["--species", "muon", "--T_min", "300", "--tracks", "300"], 8, None, []),
    ("proton log-uniform, 4 threads, deflate 0",
     ["--species", "proton", "--energy", "LogUniform", "--T_min", "10", "--T_max", "2000", "--tracks", "400",
      "--deflate", "0"], 4, None, []),
    ("electron 50 MeV, 15 threads, deflate 6", ["--species", "electron", "--T_min", "50", "--tracks", "300",
                                                "--deflate", "6"], 15, None, []),
    ("pion straight, Birks, block 7", ["--species", "pion", "--T_min", "500", "--tracks", "200", "--scattering", "off",
                                       "--recombination", "Birks", "--block", "7"], 3, None, []),
    ("muon 300 MeV merged from 20 shards", ["--species", "muon", "--T_min", "300"], 2, [15] * 20, []),
    ("proton merged from 5 uneven shards",
     ["--species", "proton", "--energy", "Uniform", "--T_min", "50", "--T_max", "800"], 4, [1, 77, 0, 130, 92], []),
    ("muon shards at deflate 0 merged at deflate 1", ["--species", "muon", "--T_min", "1000", "--deflate", "0"], 4,
     [64, 64, 100], ["--deflate", "1"]),
    ("kaon merged at deflate 0", ["--species", "kaon", "--T_min", "400"], 4, [50, 70], ["--deflate", "0"]),
]


def file_hash(path):
    h = hashlib.sha256()
    with h5py.File(path, "r") as f:
        for name in sorted(f):
            v = np.ascontiguousarray(f[name][()])
            h.update(f"{name}:{v.dtype.str}:{v.size};".encode())
            h.update(v.astype(v.dtype.newbyteorder("<"), copy=False).tobytes())
    return h.hexdigest()[:16]


def make(build, run, folder):
    name, args, threads, shards, merge_args = run
    gen = str(pathlib.Path(build) / "bin" / "tesrak-generate")
    mrg = str(pathlib.Path(build) / "bin" / "tesrak-merge")
    common = [*args, "--seed", "2024", "--threads", str(threads), "--quiet", "--force"]
    out = folder / "out.h5"
    if shards is None:
        subprocess.run([gen, *common, "-o", str(out)], check=True, stderr=subprocess.DEVNULL)
        return file_hash(out)
    paths, first = [], 0
    for k, n in enumerate(shards):
        paths.append(str(folder / f"shard{k}.h5"))
        subprocess.run([gen, *common, "--first", str(first), "--tracks", str(n), "-o", paths[-1]], check=True,
                       stderr=subprocess.DEVNULL)  # the warning of shards of one seed in one folder
        first += n
    subprocess.run([mrg, "-o", str(out), "--quiet", "--force", *merge_args, *reversed(paths)], check=True)
    return file_hash(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("builds", nargs="+")
    ap.add_argument("--scratch", default=None)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory(dir=a.scratch) as tmp:
        print("| run | " + " | ".join(os.path.basename(os.path.normpath(b)) for b in a.builds) + " | same |")
        print("|---" * (len(a.builds) + 2) + "|")
        all_same = True
        for run in RUNS:
            hashes = []
            for k, b in enumerate(a.builds):
                folder = pathlib.Path(tmp) / f"{k}"
                folder.mkdir(exist_ok=True)
                hashes.append(make(b, run, folder))
            same = len(set(hashes)) == 1
            all_same &= same
            print(f"| {run[0]} | " + " | ".join(f"`{h}`" for h in hashes) + f" | {'yes' if same else 'NO'} |", flush=True)
    raise SystemExit(0 if all_same else 1)


if __name__ == "__main__":
    main()
