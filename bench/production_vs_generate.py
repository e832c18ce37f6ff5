#!/usr/bin/env python3
"""production.generate on a local Dask cluster against one tesrak-generate on
as many threads, for the same run: the cluster's wall time over the one
program's (aim: at most 1.3), and the merge task's share of it.

usage: bench/production_vs_generate.py BUILD_DIR [--tracks 40000] [--shard 2000]
           [--workers 4] [--threads-per-worker 2] [--repeats 2] [--shard-dir /dev/shm]

Muons of 300 MeV. The cluster runs shards of --shard tracks, one thread each,
--threads-per-worker at a time on each of --workers worker processes, then
merges them (tesrak-merge, its own --threads default); the program runs
--workers x --threads-per-worker threads. --shard-dir puts the shards there
(production.generate's shard_dir: a folder in memory spares the disk their
copy) instead of beside the output. The runs alternate, the medians are
printed, and the two files' values are compared (bench/dataset_hashes.py).
"""
import argparse
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from dataset_hashes import file_hash  # noqa: E402


def run_arguments(description, repeats):
    """The run both production timing scripts make: the build, the muons,
    the shards and the cluster."""
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("build")
    ap.add_argument("--tracks", type=int, default=40000)
    ap.add_argument("--shard", type=int, default=2000)
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--threads-per-worker", type=int, default=2)
    ap.add_argument("--repeats", type=int, default=repeats)
    return ap


def main():
    ap = run_arguments(__doc__.split("\n\n")[0], repeats=2)
    ap.add_argument("--scratch", default=None)
    ap.add_argument("--shard-dir", default=None)
    a = ap.parse_args()
    build = pathlib.Path(a.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import distributed
    from tesrak import production

    gen, mrg = build / "bin" / "tesrak-generate", build / "bin" / "tesrak-merge"
    threads = a.workers * a.threads_per_worker
    options = {"species": "muon", "T_min": 300.0}
    times = {"cluster": [], "program": []}
    with tempfile.TemporaryDirectory(dir=a.scratch) as tmp, \
            distributed.LocalCluster(n_workers=a.workers, threads_per_worker=a.threads_per_worker, processes=True,
                                     dashboard_address=None, host="127.0.0.1") as cluster, \
            distributed.Client(cluster) as client:
        tmp = pathlib.Path(tmp)
        for rep in range(a.repeats):
            for what in (["cluster", "program"] if rep % 2 == 0 else ["program", "cluster"]):
                t = time.perf_counter()
                if what == "cluster":
                    production.generate(client, a.tracks, a.shard, options, 9, tmp, output="cluster.h5", threads=1,
                                        executable=str(gen), merge_executable=str(mrg), force=True,
                                        shard_dir=a.shard_dir)
                else:
                    subprocess.run([str(gen), *production.command_options(options), "--seed", "9", "--tracks",
                                    str(a.tracks), "--threads", str(threads), "--quiet", "--force", "-o",
                                    str(tmp / "program.h5")], check=True)
                times[what].append(time.perf_counter() - t)
                print(f"{what}: {times[what][-1]:.2f} s", flush=True)
        same = file_hash(tmp / "cluster.h5") == file_hash(tmp / "program.h5")
    c, p = statistics.median(times["cluster"]), statistics.median(times["program"])
    print(f"{a.tracks} muons of 300 MeV: cluster of {a.workers} x {a.threads_per_worker} {c:.2f} s, "
          f"tesrak-generate --threads {threads} {p:.2f} s; cluster / program {c / p:.2f}; same values: {same}")


if __name__ == "__main__":
    main()
