#!/usr/bin/env python3
"""Draws the demo's pictures from the CSV files that tesrak_demo wrote.

usage: /usr/bin/python3 examples/plot_demo.py OUTPUT_DIR
Needs matplotlib and numpy (Debian: python3-matplotlib, python3-numpy).
"""
import csv
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

SPECIES = ["pion", "kaon", "muon", "proton", "electron"]
COLOURS = dict(zip(SPECIES, ["tab:blue", "tab:orange", "tab:green", "tab:red", "tab:purple"]))


def read(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    return {k: np.array([r[k] for r in rows]) for k in rows[0]} if rows else {}


def column(data, key):
    return data[key].astype(float)


def plot_dedx(out):
    curves = read(os.path.join(out, "dedx_curves.csv"))
    tables = read(os.path.join(out, "dedx_tables.csv"))
    fig, ax = plt.subplots(figsize=(9, 6.5))
    for s in SPECIES:
        sel = curves["species"] == s
        T = column(curves, "T_MeV")[sel]
        c = COLOURS[s]
        ax.plot(T, column(curves, "mean_MeV_per_mm")[sel], color=c, lw=1.8, label=f"{s}: mean")
        ax.plot(T, column(curves, "restricted_MeV_per_mm")[sel], color=c, lw=1.2, ls="--",
                label=f"{s}: restricted (T_cut = 1 MeV)")
        # The most probable loss is a thin-step quantity: drawn where kappa < 1.
        thin = column(curves, "kappa1mm")[sel] < 1
        ax.plot(T[thin], column(curves, "mpv1mm_MeV_per_mm")[sel][thin], color=c, lw=1.2, ls=":",
                label=f"{s}: most probable, 1 mm (κ < 1)")
    for s, key, marker, what in [("proton", "total_MeV_per_mm", "o", "PSTAR total"),
                                 ("electron", "ionisation_MeV_per_mm", "s", "ESTAR collision"),
                                 ("electron", "total_MeV_per_mm", "^", "ESTAR total")]:
        sel = tables["species"] == s
        ax.plot(column(tables, "T_MeV")[sel], column(tables, key)[sel], marker, ms=3.5, mfc="none",
                color=COLOURS[s], label=f"{s}: {what} (table)")
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlim(1e-2, 1e5)
    ax.set_ylim(0.08, 200)
    ax.set_xlabel("kinetic energy T (MeV)")
    ax.set_ylabel("dE/dx (MeV/mm)")
    ax.set_title("Energy loss in liquid argon (1.388 g/cm³)")
    ax.grid(True, which="both", alpha=0.25)
    ax.legend(fontsize=6.5, ncol=2, loc="upper right")
    fig.tight_layout()
    fig.savefig(os.path.join(out, "dedx.png"), dpi=130)
    plt.close(fig)


def plot_fluctuations(out):
    panels = [("landau", "Landau: muon 300 MeV, 1 mm step"),
              ("vavilov", "Vavilov (restricted): proton 100 MeV, 1 mm"),
              ("gauss", "Gauss: proton 10 MeV, 1 mm")]
    fig, axes = plt.subplots(1, 3, figsize=(14, 4.5))
    for ax, (regime, title) in zip(axes, panels):
        samples = column(read(os.path.join(out, f"samples_{regime}.csv")), "dEdx_MeV_per_mm")
        density = read(os.path.join(out, f"density_{regime}.csv"))
        x = column(density, "dEdx_MeV_per_mm")
        f = column(density, "density_per_MeV_per_mm")
        lo, hi = x[0], x[-1]
        inside = samples[(samples >= lo) & (samples <= hi)]
        # Normalised to all samples, so that the histogram and the density
        # share one scale even where the tail runs past the plotted range.
        weights = np.full(inside.size, 1.0 / samples.size)
        counts, edges = np.histogram(inside, bins=120, range=(lo, hi), weights=weights)
        ax.stairs(counts / np.diff(edges), edges, fill=True, alpha=0.45, color="tab:blue",
                  label=f"{samples.size} samples")
        ax.plot(x, f, color="black", lw=1.3, label="density")
        ax.set_title(title, fontsize=10)
        ax.set_xlabel("sampled dE/dx (MeV/mm)")
        ax.set_ylabel("probability density (per MeV/mm)")
        ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(out, "fluctuations.png"), dpi=130)
    plt.close(fig)


TRACKS = [("muon_1GeV", "muon 1 GeV, scattered"), ("proton_300MeV", "proton 300 MeV, scattered"),
          ("electron_50MeV", "electron 50 MeV, scattered"),
          ("proton_300MeV_straight", "proton 300 MeV, straight")]


def plot_tracks(out):
    fig, axes = plt.subplots(1, 4, figsize=(16, 5.5))
    for ax, (name, title) in zip(axes, TRACKS):
        t = read(os.path.join(out, f"track_{name}.csv"))
        x, z, dq = column(t, "x_mm"), column(t, "z_mm"), column(t, "dQ_electrons")
        sc = ax.scatter(z, x, c=dq, s=3, cmap="viridis")
        fig.colorbar(sc, ax=ax, label="charge per step (electrons)")
        ax.set_title(title, fontsize=10)
        ax.set_xlabel("z (mm)")
        ax.set_ylabel("x (mm)")
    fig.suptitle("Simulated tracks in the x–z plane, coloured by collected charge", fontsize=11)
    fig.tight_layout()
    fig.savefig(os.path.join(out, "tracks.png"), dpi=130)
    plt.close(fig)


def plot_bragg(out):
    fig, ax = plt.subplots(figsize=(8, 5))
    for name, title in TRACKS:
        if not name.startswith("proton"):
            continue
        t = read(os.path.join(out, f"track_{name}.csv"))
        x, y, z = column(t, "x_mm"), column(t, "y_mm"), column(t, "z_mm")
        dq = column(t, "dQ_electrons")
        steps = np.hypot(np.hypot(np.diff(x), np.diff(y)), np.diff(z))
        steps = np.append(steps, 1.0)  # the last step has the nominal length
        residual = np.cumsum(steps[::-1])[::-1]
        ax.plot(residual, dq / steps, lw=1.0, label=title)
    ax.set_xlabel("residual range (mm)")
    ax.set_ylabel("collected charge per mm (electrons/mm)")
    ax.set_title("Bragg peak: charge per millimetre of 300 MeV protons")
    ax.set_xlim(left=0)
    ax.grid(True, alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(os.path.join(out, "bragg.png"), dpi=130)
    plt.close(fig)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "demo_output"
    plot_dedx(out)
    plot_fluctuations(out)
    plot_tracks(out)
    plot_bragg(out)
    print(f"plots written to {out}/: dedx.png fluctuations.png tracks.png bragg.png")


if __name__ == "__main__":
    main()
