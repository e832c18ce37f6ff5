#!/usr/bin/python3
"""Vectorised Eloss.get_mean_dEdx over 10^6 energies from Python against the
same loop in C++ (BM_MeanDEdxLoop1e6 of bench_tesrak), measured in one run.

    PYTHONPATH=build/release/python /usr/bin/python3 python/bench/bench_vectorised.py \\
        --cpp build/release/bench/bench_tesrak

Prints both times (best of the repetitions) and their ratio; nothing is asserted.
"""
import argparse
import json
import subprocess
import time

import numpy as np

import tesrak

N = 1_000_000


def python_seconds(repetitions):
    T = np.logspace(-1.0, 4.0, N)       # MeV, as in the C++ benchmark
    eloss = tesrak.Eloss(3)
    eloss.get_mean_dEdx(T, 0.0)         # warm up
    best = float("inf")
    for _ in range(repetitions):
        start = time.perf_counter()
        eloss.get_mean_dEdx(T, 0.0)
        best = min(best, time.perf_counter() - start)
    return best


def cpp_seconds(exe, repetitions):
    out = subprocess.run([exe, "--benchmark_filter=^BM_MeanDEdxLoop1e6$", "--benchmark_format=json",
                          f"--benchmark_repetitions={repetitions}"],
                         capture_output=True, text=True, check=True)
    runs = [b for b in json.loads(out.stdout)["benchmarks"] if b.get("run_type") == "iteration"]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    return min(b["real_time"] * scale[b["time_unit"]] for b in runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpp", default="build/release/bench/bench_tesrak", help="bench_tesrak program")
    parser.add_argument("--repetitions", type=int, default=10)
    args = parser.parse_args()

    py = python_seconds(args.repetitions)
    cpp = cpp_seconds(args.cpp, args.repetitions)
    print(f"get_mean_dEdx over {N} energies (muon, 0.1 MeV .. 10 GeV, best of {args.repetitions})")
    print(f"  C++ loop          {cpp * 1e3:8.2f} ms  ({cpp / N * 1e9:6.1f} ns per energy)")
    print(f"  Python vectorised {py * 1e3:8.2f} ms  ({py / N * 1e9:6.1f} ns per energy)")
    print(f"  ratio Python / C++ {py / cpp:.3f}")


if __name__ == "__main__":
    main()
