#!/usr/bin/env python3
"""simulate_batch on N threads against N one-thread processes making the same
tracks: the throughput of the threads as a fraction of the processes'.

usage: bench/batch_vs_processes.py BUILD_DIR/bench/bench_batch_run
           [--per-thread TRACKS] [--repeats 5] [--threads 1,2,4,8,15]

For each N, one process makes N * TRACKS tracks on N threads, and N processes
make TRACKS tracks each (their share of the same indices) on one thread,
started together; the processes' wall time runs from the first start to the
last end. The runs are interleaved (all N once, then again, the order of
threads and processes alternating) and the medians taken, so that a change in
the machine's load falls on both alike. System time and minor page faults are
the sums over the processes, against the one process's.
"""
import argparse
import json
import os
import statistics
import subprocess


def run_together(exe, jobs):
    """Starts every (first, tracks, threads) job, lets them go at once when all
    are ready, and returns their JSON reports."""
    procs = [subprocess.Popen([exe, str(f), str(n), str(t)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True) for f, n, t in jobs]
    for p in procs:
        if p.stdout.readline().strip() != "ready":
            raise SystemExit(f"{exe} did not get ready")
    for p in procs:
        p.stdin.write("go\n")
        p.stdin.flush()
    reports = []
    for p in procs:
        out, _ = p.communicate()
        if p.returncode != 0:
            raise SystemExit(f"{exe} failed with {p.returncode}")
        reports.append(json.loads(out))
    return reports


def measure(exe, n, per_thread):
    """One run of each form: wall seconds, system seconds, page faults."""
    def summary(reports):
        wall = max(r["end"] for r in reports) - min(r["start"] for r in reports)
        return wall, sum(r["sys_s"] for r in reports), sum(r["minflt"] for r in reports), \
            sum(r["points"] for r in reports)

    threads = summary(run_together(exe, [(0, n * per_thread, n)]))
    procs = summary(run_together(exe, [(k * per_thread, per_thread, 1) for k in range(n)]))
    if threads[3] != procs[3]:
        raise SystemExit(f"N = {n}: {threads[3]} points on threads, {procs[3]} in processes")
    return threads, procs


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("exe")
    ap.add_argument("--per-thread", type=int, default=1536, help="tracks per thread (default 1536)")
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--threads", default=f"1,2,4,8,{os.cpu_count()}")
    args = ap.parse_args()
    ns = sorted({int(s) for s in args.threads.split(",")})

    print("load before:", open("/proc/loadavg").read().split()[:3])
    runs = {n: [] for n in ns}
    for rep in range(args.repeats):
        for n in ns:
            t, p = measure(args.exe, n, args.per_thread)
            runs[n].append((t, p))
    print("load after: ", open("/proc/loadavg").read().split()[:3])

    print(f"\n{args.per_thread} muons of 300 MeV per thread, medians of {args.repeats} interleaved runs")
    print(f"{'N':>3} {'threads s':>10} {'procs s':>10} {'ratio':>6} {'(min-max)':>11}"
          f" {'sys thr':>8} {'sys proc':>8} {'flt thr':>9} {'flt proc':>9}")
    for n in ns:
        ratios = [p[0] / t[0] for t, p in runs[n]]
        med = lambda k, form: statistics.median(r[form][k] for r in runs[n])  # noqa: E731
        print(f"{n:3d} {med(0, 0):10.3f} {med(0, 1):10.3f} {statistics.median(ratios):6.2f}"
              f" {min(ratios):5.2f}-{max(ratios):<5.2f} {med(1, 0):8.2f} {med(1, 1):8.2f}"
              f" {med(2, 0):9.0f} {med(2, 1):9.0f}")
    print("\nratio: throughput of N threads / throughput of N one-thread processes (target >= 0.9)")


if __name__ == "__main__":
    main()
