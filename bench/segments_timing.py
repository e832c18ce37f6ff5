#!/usr/bin/env python3
"""What tesrak-generate --segments costs: the same run with and without the
segments file, alternated, timed on the wall clock and in user CPU, reported
as ratios of the medians (the machine is shared: runs taken side by side
hold where absolute times drift), with the files' sizes.

    /usr/bin/python3 bench/segments_timing.py build/release/bin/tesrak-generate \\
        [--tracks 600] [--threads 3] [--repeats 3] [--deflate 1] [--folder DIR]
"""
import argparse
import os
import resource
import statistics
import subprocess
import tempfile
import time


def run(exe, out, args, segments):
    cmd = [exe, "--species", "muon", "--T_min", "1000", "--seed", "1", "--tracks", str(args.tracks),
           "--threads", str(args.threads), "--deflate", str(args.deflate), "--force", "-q", "-o", out]
    if segments:
        cmd.append("--segments")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(cmd, check=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, after.ru_utime - before.ru_utime


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("exe")
    p.add_argument("--tracks", type=int, default=600)
    p.add_argument("--threads", type=int, default=3)
    p.add_argument("--repeats", type=int, default=3)
    p.add_argument("--deflate", type=int, default=1)
    p.add_argument("--folder", default=None, help="where the files go (default: a temporary folder)")
    args = p.parse_args()
    with tempfile.TemporaryDirectory(dir=args.folder) as folder:
        out = os.path.join(folder, "run.h5")
        times = {False: [], True: []}
        for _ in range(args.repeats):
            for segments in (False, True):
                times[segments].append(run(args.exe, out, args, segments))
        track_bytes = os.path.getsize(out)
        segment_bytes = os.path.getsize(os.path.join(folder, "run.segments.h5"))
    wall = {s: statistics.median(t[0] for t in times[s]) for s in times}
    user = {s: statistics.median(t[1] for t in times[s]) for s in times}
    print(f"{args.tracks} muons of 1 GeV, {args.threads} threads, --deflate {args.deflate}, "
          f"medians of {args.repeats}")
    print(f"without --segments: {wall[False]:.3g} s wall, {user[False]:.3g} s user")
    print(f"with --segments:    {wall[True]:.3g} s wall, {user[True]:.3g} s user")
    print(f"ratio with/without: {wall[True] / wall[False]:.2f} wall, {user[True] / user[False]:.2f} user")
    print(f"track file {track_bytes / 1e6:.1f} MB, segments file {segment_bytes / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
