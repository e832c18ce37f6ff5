#!/usr/bin/env python3
"""Runs bench_tesrak once and prints every figure as a multiple of one
gRandom->Rndm() measured in the same run.

usage: bench/ratios.py BUILD_DIR/bench/bench_tesrak [benchmark options...]
"""
import json
import subprocess
import sys


def main():
    exe, *extra = sys.argv[1:]
    out = subprocess.run([exe, "--benchmark_format=json", *extra], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    runs = json.loads(out)["benchmarks"]
    if any(b.get("run_type") == "aggregate" for b in runs):
        runs = [b for b in runs if b.get("aggregate_name") == "median"]
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

    def ns(b):
        return b["real_time"] * scale[b["time_unit"]]

    rndm = [ns(b) for b in runs if b["name"].startswith("BM_Rndm")]
    if not rndm:
        sys.exit("BM_Rndm must be part of the run")
    unit = min(rndm)
    print(f"{'benchmark':58} {'ns':>12} {'x Rndm':>10}")
    for b in runs:
        print(f"{b['name']:58} {ns(b):12.1f} {ns(b) / unit:10.1f}")
        if "per_step" in b:
            per_step = b["per_step"] * 1e9
            print(f"{'  per step':58} {per_step:12.1f} {per_step / unit:10.1f}")

    # The library's draws against its peers fed from the same uniform.
    by_name = {b["name"].removesuffix("_median"): ns(b) for b in runs}
    pairs = [("BM_LandauDraw", "BM_LandauClhep_SameUniform"),
             ("BM_LandauDraw", "BM_LandauGsl_SameUniform"),
             ("BM_Gaus", "BM_GausClhepZiggurat_SameUniform"),
             ("BM_NormalZiggurat", "BM_GausClhepZiggurat_SameUniform"),
             ("BM_Gaus", "BM_GausGslZiggurat_SameUniform")]
    shown = [(a, b) for a, b in pairs if a in by_name and b in by_name]
    if shown:
        print()
        for a, b in shown:
            print(f"{a + ' / ' + b:69} {by_name[a] / by_name[b]:10.2f}")

    # The chunk codec against the route through zlib it replaced.
    codec = [("BM_EncodeChunk/zlib_route0_own1:0", "BM_EncodeChunk/zlib_route0_own1:1")]
    codec += [(f"BM_DecodeChunk/zlib_route0_own1:0/of_zlib_route0_own1:{e}",
               f"BM_DecodeChunk/zlib_route0_own1:1/of_zlib_route0_own1:{e}") for e in (0, 1)]
    codec = [(a, b) for a, b in codec if a in by_name and b in by_name]
    if codec:
        print()
        for a, b in codec:
            print(f"{a + ' / own':69} {by_name[a] / by_name[b]:10.2f}")

    # The simulator's step against the floor of the same work.
    per_step = {b["name"].removesuffix("_median"): b["per_step"] for b in runs if "per_step" in b}
    floors = [(f"BM_SimStep_TrackSimulator/{t}", f"BM_StepFloor/{t}") for t in ("muon1GeV", "proton300MeV")]
    floors = [(a, b) for a, b in floors if a in per_step and b in per_step]
    if floors:
        print()
        for a, b in floors:
            print(f"{a + ' / ' + b + ' per step':69} {per_step[a] / per_step[b]:10.2f}")


if __name__ == "__main__":
    main()
