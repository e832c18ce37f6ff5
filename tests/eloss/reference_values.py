#!/usr/bin/env python3
"""Reference values of the closed-form energy-loss formulas, evaluated here
in Python's IEEE double arithmetic in the same order of operations as the
library documents, independently of the C++ code. Their output is pasted
into test_EnergyLossFormulas.cxx (BitExactFormulas).

usage: /usr/bin/python3 tests/eloss/reference_values.py
"""
import math

ME = 0.510998918
K, Z, A, I = 30.7075, 18.0, 2.493358273831664e23, 1.88e-4
RHO = (87.8 * (-0.00615) + 1.928) * 6.241509647120417e21 / 1000
X0 = 1.2202151360120415e21
MASS = {1: 139.57, 2: 493.667, 3: 105.658, 4: 938.272, 5: ME}


def kin(T, M):
    p = math.sqrt((T + M) * (T + M) - M * M)
    bg = p / M
    g = math.sqrt(bg * bg + 1)
    b = bg / g
    tmax = (2 * ME * bg * bg) / (2 * g * (ME / M) + 1 + (ME / M) * (ME / M))
    return p, bg, g, b, b * b, tmax


def delta(bg):
    X = math.log10(bg)
    if not X >= 0.2:
        return 0.0
    u = 4.605170185988092 * X - 5.2146
    return 0.1956 * math.pow(3 - X, 3) + u if X < 3 else u


def mean(s, T, cut):
    p, bg, g, b, b2, tmax = kin(T, MASS[s])
    tc = tmax if cut == 0 else (tmax if tmax < cut else cut)
    L = 0.5 * math.log(2 * ME * bg * bg * tc / (I * I)) - (tc / tmax + 1) * (b * 0.5 * b) - delta(bg) * 0.5
    L = 1 if 1 > L else L
    return RHO * K * Z * L / (b * (A * b))


def mpv(s, T, dx):
    p, bg, g, b, b2, tmax = kin(T, MASS[s])
    xi = 0.5 * K * Z / A / b / b * RHO * dx
    r = math.log(2 * ME * bg * bg / I) + math.log(xi / I) + 0.2 - b * b - delta(bg)
    return xi * r / dx


def mcs(s, T, dx):
    p, bg, g, b, b2, tmax = kin(T, MASS[s])
    c = 13.6 / b / p
    x = RHO * dx / X0
    return (0.038 * math.log(x / (b * b)) + 1) * (c * math.sqrt(x))


for name, f, cases in [("mean", mean, [(3, 100, 0), (4, 50, 0.01), (5, 10, 0), (1, 1000, 1), (2, 1e5, 0), (4, 1e-4, 0)]),
                       ("MPV", mpv, [(3, 300, 1), (4, 200, 5), (1, 1e4, 0.5)]),
                       ("mcs", mcs, [(3, 1000, 1), (5, 50, 2), (4, 300, 10)])]:
    for s, T, a in cases:
        print(f'      {{"{name}", {s}, {T!r}, {a!r}, {f(s, T, a)!r}}},')
