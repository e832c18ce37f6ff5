#!/usr/bin/env python3
"""The time line of production.generate on a local Dask cluster: when the
shards start and end, when the merge starts and ends and its CPU time, and
the disk's write rate every quarter of a second.

usage: bench/production_timeline.py BUILD_DIR [--tracks 40000] [--shard 2000]
           [--workers 4] [--threads-per-worker 2] [--repeats 1] [--disk vda]

Muons of 300 MeV, as bench/production_vs_generate.py runs them. The two
programs are run through small shell wrappers that log their start and end
(and /usr/bin/time's CPU times for the merge); times are seconds from the
call of generate. --disk names the block device in /proc/diskstats whose
written sectors are sampled.
"""
import os
import pathlib
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from production_vs_generate import run_arguments  # noqa: E402

WRAP = """#!/bin/bash
s=$(date +%s.%N)
{time}"{exe}" "$@"
rc=$?
echo "{tag} $s $(date +%s.%N)" >> "{log}"
exit $rc
"""


def written(disk):
    for line in open("/proc/diskstats"):
        w = line.split()
        if w[2] == disk:
            return int(w[9]) * 512
    return 0


def main():
    ap = run_arguments(__doc__.split("\n\n")[0], repeats=1)
    ap.add_argument("--disk", default="vda")
    a = ap.parse_args()
    build = pathlib.Path(a.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import distributed
    from tesrak import production

    with tempfile.TemporaryDirectory() as tmp, \
            distributed.LocalCluster(n_workers=a.workers, threads_per_worker=a.threads_per_worker, processes=True,
                                     dashboard_address=None, host="127.0.0.1") as cluster, \
            distributed.Client(cluster) as client:
        tmp = pathlib.Path(tmp)
        log = tmp / "log"
        wrappers = {}
        for tag, exe, timed in (("gen", "tesrak-generate", False), ("mrg", "tesrak-merge", True)):
            wrappers[tag] = tmp / f"{tag}.sh"
            wrappers[tag].write_text(WRAP.format(
                exe=build / "bin" / exe, tag=tag, log=log,
                time=f'/usr/bin/time -f "cpu %U %S" -a -o "{log}" ' if timed else ""))
            wrappers[tag].chmod(0o755)
        for _ in range(a.repeats):
            log.write_text("")
            samples, stop = [], threading.Event()
            t0 = time.time()

            def sample():
                while not stop.is_set():
                    samples.append((time.time() - t0, written(a.disk)))
                    time.sleep(0.25)

            sampler = threading.Thread(target=sample)
            sampler.start()
            production.generate(client, a.tracks, a.shard, {"species": "muon", "T_min": 300.0}, 9, tmp,
                                output="run.h5", threads=1, executable=str(wrappers["gen"]),
                                merge_executable=str(wrappers["mrg"]), force=True)
            total = time.time() - t0
            stop.set()
            sampler.join()
            shards, merge, cpu = [], None, None
            for line in log.read_text().splitlines():
                w = line.split()
                if w[0] == "gen":
                    shards.append((float(w[1]) - t0, float(w[2]) - t0))
                elif w[0] == "mrg":
                    merge = (float(w[1]) - t0, float(w[2]) - t0)
                elif w[0] == "cpu":
                    cpu = (float(w[1]), float(w[2]))
            print(f"generate {total:.2f} s; {len(shards)} shards from {min(s[0] for s in shards):.2f} to "
                  f"{max(s[1] for s in shards):.2f} s, {sum(s[1] - s[0] for s in shards) / len(shards):.2f} s each; "
                  f"merge {merge[0]:.2f}-{merge[1]:.2f} s, {cpu[0]:.1f} s user, {cpu[1]:.1f} s system; "
                  f"load {os.getloadavg()[0]:.1f}")
            print("disk GB/s: " + " ".join(f"{b[0]:.1f}:{(b[1] - a_[1]) / (b[0] - a_[0]) / 1e9:.2f}"
                                           for a_, b in zip(samples, samples[1:])), flush=True)


if __name__ == "__main__":
    main()
