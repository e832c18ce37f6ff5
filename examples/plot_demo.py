#!/usr/bin/env python3
"""Draws the demo's pictures from the CSV files that tesrak_demo wrote.

usage: /usr/bin/python3 examples/plot_demo.py OUTPUT_DIR
Needs matplotlib and numpy (Debian: python3-matplotlib, python3-numpy).
Reads nothing but the CSV files in OUTPUT_DIR and writes dedx.png,
fluctuations.png, tracks.png, bragg.png and range.png beside them.
"""
import csv
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.colors import LogNorm, Normalize  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402

DPI = 130
# The CSV files hold the library's units, MeV/mm; the pictures show dE/dx in
# MeV/cm and charge per cm, as detector papers quote them.
MM_PER_CM = 10.0
# Okabe and Ito's colour-blind-safe palette, in the order of the particle
# table (pion, kaon, muon, proton, electron, deuteron): the species drawn
# together (pions and muons above all) get hues far apart.
PALETTE = ["#0072B2", "#D55E00", "#E69F00", "#009E73", "#56B4E9", "#CC79A7", "#000000"]


def read(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    return {k: np.array([r[k] for r in rows]) for k in rows[0]} if rows else {}


def column(data, key):
    return data[key].astype(float)


def select(data, key, value):
    sel = data[key] == value
    return {k: v[sel] for k, v in data.items()}


def species_in(data):
    """The species named in a CSV file, in the order the demo wrote them
    (that of the library's particle table)."""
    names = list(data["species"])
    return sorted(set(names), key=names.index)


def species_colours(out):
    """One colour per species, in the order of the particle table (as
    dedx_curves.csv lists them), so that a species has the same colour
    whichever picture it is in."""
    names = species_in(read(os.path.join(out, "dedx_curves.csv")))
    return {s: PALETTE[i % len(PALETTE)] for i, s in enumerate(names)}


def save(fig, out, name):
    fig.savefig(os.path.join(out, name), dpi=DPI)
    plt.close(fig)


# --- dE/dx -----------------------------------------------------------------

def plot_dedx(out):
    curves = read(os.path.join(out, "dedx_curves.csv"))
    tables = read(os.path.join(out, "dedx_tables.csv"))
    species = species_in(curves)
    cols = 3 if len(species) < 6 else 4
    rows = len(species) // cols + 1  # and one panel for the legend
    fig, axes = plt.subplots(rows, cols, figsize=(4.3 * cols, 4 * rows), sharey=True)
    axes = axes.ravel()
    for ax, s in zip(axes, species):
        c = select(curves, "species", s)
        T = column(c, "T_MeV")
        mean = MM_PER_CM * column(c, "mean_MeV_per_mm")
        restricted = MM_PER_CM * column(c, "restricted_MeV_per_mm")
        # The library holds the stopping number L at 1 once the Bethe bracket
        # drops below it: the formula no longer holds there, so the curves stop.
        valid = column(c, "stopping_number") > 1 + 1e-4
        ax.plot(T[valid], mean[valid], color="black", lw=1.8, zorder=3)
        if not valid[0]:
            end = np.argmax(valid)
            ax.plot(T[end], mean[end], "x", color="black", ms=8, mew=2, zorder=4)
            ax.annotate("L = 1", (T[end], mean[end]), xytext=(7, 2), textcoords="offset points", fontsize=9)
        # Drawn only where the cut removes something.
        cut = valid & (restricted < mean * (1 - 1e-3))
        ax.plot(T[cut], restricted[cut], color="tab:blue", lw=1.3, ls="--", zorder=3)
        # The most probable loss is a thin-step quantity: drawn where kappa < 1.
        thin = valid & (column(c, "kappa1mm") < 1)
        ax.plot(T[thin], MM_PER_CM * column(c, "mpv1mm_MeV_per_mm")[thin], color="tab:green", lw=1.5, ls=":",
                zorder=3)
        t = select(tables, "species", s)
        Tt = column(t, "T_MeV")
        points = dict(ms=4, mfc="none", mew=0.8, alpha=0.8, zorder=2)
        # The electron table has a collision and a total column; a heavy
        # species' proton table one stopping power, in both.
        ionisation = MM_PER_CM * column(t, "ionisation_MeV_per_mm")
        total = MM_PER_CM * column(t, "total_MeV_per_mm")
        if np.any(ionisation != total):
            ax.plot(Tt, ionisation, "s", color="tab:red", **points)
            ax.plot(Tt, total, "^", color="tab:purple", **points)
        else:
            ax.plot(Tt, total, "o", color="tab:red", **points)
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xlim(1e-2, 1e5)
        ax.set_ylim(0.8, 3000)
        ax.set_title(s, fontsize=12)
        ax.set_xlabel("kinetic energy T (MeV)")
        ax.grid(True, which="both", alpha=0.2)
        # beta gamma on top; the mass from one (T, beta gamma) pair: T = M (gamma - 1).
        k = len(T) // 2
        M = T[k] / (np.hypot(1, column(c, "betagamma")[k]) - 1)
        top = ax.secondary_xaxis("top", functions=(
            lambda T, M=M: np.sqrt(np.maximum(T, 1e-300) * (np.maximum(T, 1e-300) + 2 * M)) / M,
            lambda bg, M=M: M * (np.hypot(1, np.maximum(bg, 1e-300)) - 1)))
        top.set_xlabel("βγ", fontsize=9)
        top.tick_params(labelsize=8)
    for ax in axes[::cols]:
        ax.set_ylabel("dE/dx (MeV/cm)")
    for ax in axes[len(species) + 1:]:
        ax.axis("off")
    legend_ax = axes[len(species)]
    legend_ax.axis("off")
    handles = [
        Line2D([], [], color="black", lw=1.8, label="Bethe mean (density effect)"),
        Line2D([], [], color="black", marker="x", ls="none", ms=8, mew=2,
               label="low-energy end: stopping number L = 1\n(held at 1 below; not drawn)"),
        Line2D([], [], color="tab:blue", lw=1.3, ls="--", label="restricted mean, T_cut = 1 MeV\n(where it differs)"),
        Line2D([], [], color="tab:green", lw=1.3, ls=":", label="most probable, 1 mm step (κ < 1)"),
        Line2D([], [], color="tab:red", marker="o", ls="none", mfc="none",
               label="NIST PSTAR total (π, K, μ, d: at equal velocity)"),
        Line2D([], [], color="tab:red", marker="s", ls="none", mfc="none", label="NIST ESTAR collision (e)"),
        Line2D([], [], color="tab:purple", marker="^", ls="none", mfc="none", label="NIST ESTAR total (e)"),
    ]
    legend_ax.legend(handles=handles, loc="center", fontsize=10, frameon=False)
    fig.suptitle("Energy loss in liquid argon (1.388 g/cm³, 87.8 K)", fontsize=13)
    fig.tight_layout()
    save(fig, out, "dedx.png")


# --- fluctuations --------------------------------------------------------------

def mode(x, f):
    return x[np.argmax(f)]


def plot_fluctuations(out):
    regimes = read(os.path.join(out, "fluctuation_regimes.csv"))
    # The default draws of the library: the Landau cut at λ_max, where its
    # mean is the Bethe mean; the Vavilov distribution whole; the Gauss.
    titles = {"landau": "Landau cut at λ_max = {lambda_max:.0f}", "vavilov": "Vavilov, the whole distribution",
              "gauss": "Gauss"}
    fig, axes = plt.subplots(2, 3, figsize=(15, 8.5))
    for col, regime in enumerate(regimes["regime"]):
        r = select(regimes, "regime", regime)
        mean = MM_PER_CM * float(r["mean_MeV_per_mm"][0])
        mpv = MM_PER_CM * float(r["mpv_MeV_per_mm"][0])
        samples = MM_PER_CM * column(read(os.path.join(out, f"samples_{regime}.csv")), "dEdx_MeV_per_mm")
        density = read(os.path.join(out, f"density_{regime}.csv"))
        x = MM_PER_CM * column(density, "dEdx_MeV_per_mm")
        f = column(density, "density_per_MeV_per_mm") / MM_PER_CM
        # The logarithmic view reaches as far as one sample per bin would show.
        bins = 150
        floor = 0.3 / samples.size / ((x[-1] - x[0]) / bins)
        shown = np.nonzero(f > floor)[0]
        log_lo, log_hi = x[max(shown[0] - 1, 0)], x[min(shown[-1] + 1, len(x) - 1)]
        views = [(MM_PER_CM * float(r["view_lo_MeV_per_mm"][0]), MM_PER_CM * float(r["view_hi_MeV_per_mm"][0]), False),
                 (log_lo, log_hi, True)]
        for row, (lo, hi, logy) in enumerate(views):
            ax = axes[row, col]
            inside = samples[(samples >= lo) & (samples <= hi)]
            # Normalised to all samples, so that the histogram and the density
            # share one scale even where the tail runs past the plotted range.
            weights = np.full(inside.size, 1.0 / samples.size)
            counts, edges = np.histogram(inside, bins=bins, range=(lo, hi), weights=weights)
            beyond = 100.0 * (samples.size - inside.size) / samples.size
            ax.stairs(counts / np.diff(edges), edges, fill=True, alpha=0.45, color="tab:blue",
                      label=f"{samples.size} samples ({beyond:.2g} % off the axis)")
            sel = (x >= lo) & (x <= hi)
            ax.plot(x[sel], f[sel], color="black", lw=1.3, label="density sampled from (default draw)")
            marks = [(mean, "tab:red", "-", f"Bethe mean {mean:.4g}"),
                     (samples.mean(), "tab:orange", "-.", f"sample mean {samples.mean():.4g}"),
                     (mpv, "tab:green", "--", f"most probable (library) {mpv:.4g}"),
                     (mode(x, f), "tab:purple", ":", f"peak of the density {mode(x, f):.4g}")]
            for value, colour, ls, label in marks:
                off = "" if lo <= value <= hi else " (off the axis)"
                ax.axvline(value, color=colour, ls=ls, lw=1.4, label=label + " MeV/cm" + off)
            ax.set_xlim(lo, hi)
            # Head room for the legend: the peak at 55 % of the height.
            top = max(f.max(), (counts / np.diff(edges)).max())
            if logy:
                # Same marks as above; the legend would hide the peak.
                ax.set_yscale("log")
                ax.set_ylim(0.3 / samples.size / np.diff(edges)[0], 3 * top)
                ax.set_title(f"log scale, down to one sample per bin ({beyond:.2g} % beyond the axis)", fontsize=9)
            else:
                ax.set_ylim(0, top / 0.55)
                ax.legend(fontsize=7.5, loc="upper right")
            ax.set_xlabel("sampled dE/dx (MeV/cm)")
            ax.set_ylabel("probability density (per MeV/cm)")
            ax.grid(True, alpha=0.2)
        title = titles[regime].format(lambda_max=float(r["lambda_max"][0]))
        axes[0, col].set_title(f"{title}\n{r['species'][0]} {r['T_MeV'][0]} MeV, "
                               f"{r['step_mm'][0]} mm step, κ = {float(r['kappa'][0]):.3g}", fontsize=10)
    fig.suptitle("Sampled energy loss in the three fluctuation regimes", fontsize=12)
    fig.tight_layout()
    save(fig, out, "fluctuations.png")


# --- tracks ------------------------------------------------------------------

# (CSV name, title): the original simulators (MCSTrackSim, LineTrackSim:
# start-of-step loss, Highland's width per step, the proton table at equal
# velocity for the electron too), then the same electron from the physical
# TrackSimulator (Berger-Seltzer collision loss, bremsstrahlung, midpoint
# energy), which stops at the liquid's CSDA range of about 147 mm.
TRACKS = [("muon_1GeV", "muon 1 GeV, MCSTrackSim (scattered)"),
          ("proton_300MeV", "proton 300 MeV, MCSTrackSim (scattered)"),
          ("electron_50MeV", "electron 50 MeV, MCSTrackSim (the original loss: runs long)"),
          ("electron_50MeV_physical", "electron 50 MeV, TrackSimulator (physical: CSDA range ≈ 147 mm)"),
          ("proton_300MeV_straight", "proton 300 MeV, LineTrackSim (straight)")]


def plot_tracks(out):
    data = {name: read(os.path.join(out, f"track_{name}.csv")) for name, _ in TRACKS}
    charge = np.concatenate([column(t, "dQ_electrons") for t in data.values()])
    norm = Normalize(vmin=charge.min(), vmax=charge.max())
    spans = []  # (z, x) extent of each stretched view, mm
    fig, axes = plt.subplots(len(TRACKS), 2, figsize=(16, 13), gridspec_kw=dict(width_ratios=[2.2, 1]),
                             constrained_layout=True)
    for (name, title), (true_ax, wide_ax) in zip(TRACKS, axes):
        t = data[name]
        x, z, dq = column(t, "x_mm"), column(t, "z_mm"), column(t, "dQ_electrons")
        # The physical simulator's track is followed by its delta rays
        # (track_id > 0), drawn as its points are; the path is the primary's.
        primary = column(t, "track_id") == 0 if "track_id" in t else np.ones(len(x), bool)
        deltas = len(set(column(t, "track_id"))) - 1 if "track_id" in t else 0
        zlo, zhi = z.min(), z.max()
        pad = 0.03 * (zhi - zlo)
        # To scale: one millimetre is as long across as along the track.
        sc = true_ax.scatter(z, x, c=dq, s=2, cmap="viridis", norm=norm)
        true_ax.set_xlim(zlo - pad, zhi + pad)
        half = 0.09 * (zhi - zlo + 2 * pad)
        mid = 0.5 * (x.min() + x.max())
        true_ax.set_ylim(mid - half, mid + half)
        true_ax.set_aspect("equal")
        y = column(t, "y_mm")
        path = np.sum(np.hypot(np.hypot(np.diff(x[primary]), np.diff(y[primary])), np.diff(z[primary])))
        with_deltas = f", {deltas} delta rays drawn" if deltas else ""
        true_ax.set_title(f"{title}: to scale, path {path:.0f} mm{with_deltas}", fontsize=10)
        true_ax.set_xlabel("z (mm)", labelpad=1)
        true_ax.set_ylabel("x (mm)")
        # Across the track stretched, to see the bending.
        wide_ax.scatter(z, x, c=dq, s=2, cmap="viridis", norm=norm)
        # A straight track gets the width a few millimetres of bending would need.
        span = max(x.max() - x.min(), 5.0)
        mid = 0.5 * (x.min() + x.max())
        wide_ax.set_xlim(zlo - pad, zhi + pad)
        wide_ax.set_ylim(mid - 0.6 * span, mid + 0.6 * span)
        wide_ax.set_xlabel("z (mm)", labelpad=1)
        wide_ax.set_ylabel("x (mm)")
        wide_ax.grid(True, alpha=0.2)
        spans.append((zhi - zlo + 2 * pad, 1.2 * span))
    fig.colorbar(sc, ax=axes, label="charge after recombination per 1 mm step (electrons; no drift, no attenuation)",
                 shrink=0.6, aspect=30)
    fig.suptitle("Simulated tracks from the origin along +z, x–z projection, coloured by the ionisation charge\n"
                 "that survives recombination (at the track, before any drift)", fontsize=12)
    fig.canvas.draw()
    for (dz, dx), (_, wide_ax) in zip(spans, axes):
        box = wide_ax.get_window_extent()
        stretch = (box.height / dx) / (box.width / dz)
        wide_ax.set_title(f"x stretched ×{stretch:.2g}", fontsize=10)
    save(fig, out, "tracks.png")


# --- Bragg peak ----------------------------------------------------------------

def half_sample_mode(values):
    """The most probable value of a sample: the half-sample mode (Bickel and
    Fruehwirth, Comput. Stat. Data Anal. 50 (2006) 3500), the middle of the
    densest half of the sorted values, taken again and again down to two or
    three values. No bins, no model of the peak, robust against the long tail."""
    x = np.sort(np.asarray(values, dtype=float))
    while x.size > 3:
        h = (x.size + 1) // 2
        widths = x[h - 1:] - x[:x.size - h + 1]
        start = int(np.argmin(widths))
        x = x[start:start + h]
    if x.size < 3:
        return x.mean()
    low, high = x[1] - x[0], x[2] - x[1]  # three left: the closer pair, or the middle
    return x[:2].mean() if low < high else x[1:].mean() if low > high else x[1]


def plot_bragg(out):
    model = read(os.path.join(out, "bragg_model.csv"))
    steps = read(os.path.join(out, "bragg_steps.csv"))
    expected = read(os.path.join(out, "bragg_expectation.csv"))
    # Charge per cm in thousands of electrons.
    per_cm = MM_PER_CM / 1000
    r, q = column(steps, "residual_range_mm"), per_cm * column(steps, "dQ_per_mm_electrons")
    re, qe = column(expected, "residual_range_mm"), per_cm * column(expected, "dQ_per_mm_electrons")
    # The most probable loss is a thin-step quantity (Landau-Vavilov): drawn
    # where kappa < 1, as in dedx.png; nearer the end the steps are Gaussian
    # and their most probable value is the mean.
    thin = column(expected, "kappa") < 1
    re_mpv, q_mpv_expected = re[thin], per_cm * column(expected, "mpv_dQ_per_mm_electrons")[thin]
    step = float(model["step_mm"][0])
    recombination = f"{model['model'][0]}, {model['field_kV_per_cm'][0]} kV/cm, {model['temperature_K'][0]} K"
    fig, axes = plt.subplots(1, 2, figsize=(15, 6.2), gridspec_kw=dict(width_ratios=[2, 1]), constrained_layout=True)
    # Each residual-range column normalised to its steps: the colour is the
    # distribution of the charge there, the same scale in both panels.
    norm = LogNorm(vmin=1e-3, vmax=0.3)
    zoom = 40 * step
    for ax, rmax, width, where in [(axes[0], r.max() + 10 * step, 5 * step, "upper right"),
                                   (axes[1], zoom, step, "lower left")]:
        # Residual ranges are whole steps: bins centred on them.
        edges = np.arange(-0.5 * step, rmax + width, width)
        idx = np.digitize(r, edges) - 1
        nbins = len(edges) - 1
        ok = (idx >= 0) & (idx < nbins)
        n = np.bincount(idx[ok], minlength=nbins)
        total = np.bincount(idx[ok], weights=q[ok], minlength=nbins)
        sel = r <= rmax
        qmax = 1.08 * np.percentile(q[sel], 99.9)
        qmin = 0 if where == "upper right" else 0.9 * np.percentile(q[sel], 0.1)
        h = ax.hist2d(r[ok], q[ok], bins=[edges, np.linspace(qmin, qmax, 100)], weights=1.0 / n[idx[ok]],
                      cmap="Blues", norm=norm, rasterized=True)
        centres = 0.5 * (edges[1:] + edges[:-1])
        # The most probable value wants enough steps per bin to be found.
        filled, dense = n > 0, n >= 50
        mpv = np.array([half_sample_mode(q[ok][idx[ok] == b]) if dense[b] else np.nan for b in range(nbins)])
        ax.plot(centres[filled], total[filled] / n[filled], "o-", color="black", ms=2.5, lw=1.0,
                label="mean of the simulated steps")
        ax.plot(centres[dense], mpv[dense], "s-", color="tab:orange", ms=2.5, lw=1.0,
                label="most probable value of the simulated steps\n(half-sample mode per bin)")
        ax.plot(re, qe, color="tab:red", lw=1.8, label="expected mean: mean loss along the CSDA path,\n"
                                                       "then recombination")
        ax.plot(re_mpv, q_mpv_expected, color="tab:purple", lw=1.5, ls="--",
                label=f"expected most probable: {step:g} mm step's MPV loss\n"
                      "(get_MPV_dEdx, where κ < 1), then recombination")
        ax.set_xlim(edges[0], rmax)
        ax.set_ylim(qmin, qmax)
        ax.set_xlabel("residual range (mm)")
        ax.set_ylabel("charge after recombination, dQ/dx (10³ electrons/cm)")
        ax.grid(True, alpha=0.2)
        if ax is axes[0]:  # the same curves in both panels
            ax.legend(loc=where, fontsize=8.5)
        ax.set_title(f"{width:g} mm bins" if ax is axes[0] else f"the last {zoom:g} mm, {width:g} mm bins",
                     fontsize=10)
    axes[0].set_title(f"{int(model['tracks'][0])} straight tracks (TrackSimulator), {model['step_mm'][0]} mm steps, "
                      f"{5 * step:g} mm bins; no drift, no electron attenuation", fontsize=10)
    fig.colorbar(h[3], ax=axes, label="fraction of the steps at that residual range", shrink=0.9)
    fig.suptitle(f"Bragg peak of {model['T_MeV'][0]} MeV {model['species'][0]}s in liquid argon; "
                 f"recombination: {recombination}", fontsize=12)
    save(fig, out, "bragg.png")


# --- range -------------------------------------------------------------------

def plot_range(out):
    tracks = read(os.path.join(out, "range_tracks.csv"))
    model = read(os.path.join(out, "range_csda_model.csv"))
    nist = read(os.path.join(out, "range_csda_nist.csv"))
    fig, (ax, rax) = plt.subplots(2, 1, figsize=(9, 9.5), sharex=True, gridspec_kw=dict(height_ratios=[2, 1.3]))
    T_lo, T_hi = 40, 2500
    species_handles = []
    ntracks = int(tracks["tracks"][0])
    colours = species_colours(out)
    markers = {"proton": "o", "pion": "s", "muon": "^", "deuteron": "v"}
    for k, s in enumerate(species_in(tracks)):
        c, mk = colours[s], markers.get(s, "o")
        t, m, n = select(tracks, "species", s), select(model, "species", s), select(nist, "species", s)
        T, L, rms = column(t, "T_MeV"), column(t, "mean_length_mm"), column(t, "rms_length_mm")
        Lmid, rms_mid = column(t, "midpoint_mean_length_mm"), column(t, "midpoint_rms_length_mm")
        Tm, Rm = column(m, "T_MeV"), column(m, "csda_mm")
        Tn, Rn = column(n, "T_MeV"), column(n, "csda_mm")
        keep = (Tn >= T_lo) & (Tn <= T_hi)
        ax.fill_between(T, L - rms, L + rms, color=c, alpha=0.25, lw=0)
        ax.plot(T, L, mk + "-", color=c, ms=4)
        ax.plot(Tm, Rm, "--", color=c, lw=1.2)
        ax.plot(Tn[keep], Rn[keep], "D", color=c, mfc="none", ms=5)
        species_handles.append(Line2D([], [], color=c, marker=mk, lw=2, label=s))
        # Relative to the CSDA range of the model's own mean loss; the bars are
        # the standard errors of the means (rms / sqrt(tracks)), the species
        # side by side in energy so that none hides another.
        ref = np.exp(np.interp(np.log(T), np.log(Tm), np.log(Rm)))
        shift = 1.0 + 0.025 * (k - 1.5)
        rax.errorbar(T * shift, L / ref, yerr=rms / np.sqrt(ntracks) / ref, fmt=mk + "-", color=c, ms=4, lw=1.0,
                     capsize=0)
        rax.errorbar(T * shift, Lmid / ref, yerr=rms_mid / np.sqrt(ntracks) / ref, fmt=mk + ":", color=c, ms=4,
                     mfc="white", lw=1.0, capsize=0)
        refn = np.exp(np.interp(np.log(Tn[keep]), np.log(Tm), np.log(Rm)))
        rax.plot(Tn[keep], Rn[keep] / refn, "D", color=c, mfc="none", ms=4, alpha=0.6)
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_xlim(T_lo, T_hi)
    ax.set_ylim(10, 2e4)
    ax.set_ylabel("track length, range (mm)")
    ax.grid(True, which="both", alpha=0.2)
    style_handles = [
        Line2D([], [], color="grey", marker="o", ms=4,
               label=f"LineTrackSim mean track length, band ± rms ({ntracks} tracks)"),
        Line2D([], [], color="grey", ls="--", label="CSDA range of the mean loss, ∫dT / ⟨dE/dx⟩"),
        Line2D([], [], color="grey", marker="D", mfc="none", ls="none", label="NIST CSDA range"),
    ]
    first = ax.legend(handles=style_handles, fontsize=9, loc="upper left")
    ax.add_artist(first)
    ax.legend(handles=species_handles, fontsize=9, loc="lower right")
    ax.set_title("Range of straight tracks in liquid argon (1.388 g/cm³), 1 mm steps\n"
                 "NIST: PSTAR CSDA range, at equal βγ for π, μ and d: R(T) = (M/M_p) R_p(T M_p/M)", fontsize=10)
    rax.axhline(1, color="black", lw=0.8)
    rax.set_xlabel("kinetic energy T (MeV)")
    rax.set_ylabel("mean length over the CSDA\nrange of the mean loss")
    rax.grid(True, which="both", alpha=0.2)
    rax.legend(handles=[
        Line2D([], [], color="grey", marker="o", label="LineTrackSim: loss drawn at the step's start"),
        Line2D([], [], color="grey", marker="o", mfc="white", ls=":",
               label="TrackSimulator: loss at the step's midpoint energy"),
        Line2D([], [], color="grey", marker="D", mfc="none", ls="none", label="NIST")], fontsize=8, loc="upper right")
    rax.annotate("LineTrackSim's start-of-step loss lengthens short tracks in 1 mm steps:\n"
                 "+5 % for 50 MeV protons (24 mm), +9 % for deuterons; the midpoint\n"
                 "energy of TrackSimulator (open markers) stays within 0.3 %",
                 xy=(51, 1.052), xytext=(110, 1.055), fontsize=8, arrowprops=dict(arrowstyle="->", lw=0.8))
    fig.tight_layout()
    save(fig, out, "range.png")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "demo_output"
    plot_dedx(out)
    plot_fluctuations(out)
    plot_tracks(out)
    plot_bragg(out)
    plot_range(out)
    print(f"plots written to {out}/: dedx.png fluctuations.png tracks.png bragg.png range.png")


if __name__ == "__main__":
    main()
