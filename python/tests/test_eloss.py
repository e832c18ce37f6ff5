import os

import numpy as np
import pytest

import tesrak
from conftest import ELECTRON_TABLE, PROTON_TABLE, placeholder_skip, same_bits, text

SPECIES = [p.species for p in tesrak.particle_table()]
UNKNOWN = SPECIES[-1] + 1  # the first code after the table's
ENERGIES = np.array([1e-3, 0.05, 1.0, 10.0, 250.0, 3.0e3, 1.0e5])  # MeV
STEPS = np.array([0.01, 0.3, 1.0, 14.0])                           # mm
CUTS = np.array([0.0, 1e-3, 0.1, 5.0])                             # MeV
BETAGAMMA = np.array([0.01, 1.0, 3.5, 40.0, 1e4])


def table_of(species):
    return ELECTRON_TABLE if tesrak.particle_of_species(species).electron else PROTON_TABLE


def table_energies():
    # Below, inside and above both tables' ranges.
    return np.array([1e-4, 2e-3, 0.7, 13.0, 999.0, 1.0e4, 1.0e6])


# query, table (None or a path), arguments broadcast against each other
QUERIES = [
    ("get_mom", False, (ENERGIES,)),
    ("get_kepa", False, (ENERGIES[:, None], STEPS)),
    ("get_mean_dEdx", False, (ENERGIES[:, None], CUTS)),
    ("get_MPV_dEdx", False, (ENERGIES[:, None], STEPS)),
    ("get_density_effect", False, (BETAGAMMA,)),
    ("get_mcs_angle", False, (ENERGIES[:, None], STEPS)),
    ("get_mean_ioniz_dEdx", True, (table_energies(),)),
    ("get_mean_total_dEdx", True, (table_energies(),)),
]


@pytest.mark.parametrize("species", SPECIES)
@pytest.mark.parametrize("query,with_table,args", QUERIES, ids=[q[0] for q in QUERIES])
def test_queries_equal_the_cpp_results_bit_for_bit(reference, species, query, with_table, args):
    table = table_of(species) if with_table else None
    eloss = tesrak.Eloss(species, table)
    got = getattr(eloss, query)(*args)
    grid = np.broadcast_arrays(*[np.asarray(a, dtype=float) for a in args])
    cases = list(zip(*[g.ravel() for g in grid]))
    expected = reference.values(
        [f"eloss {species} {table or '-'} {query} " + " ".join(text(v) for v in case) for case in cases])
    assert same_bits(got, expected.reshape(grid[0].shape))
    # Scalars in, floats out, the same values.
    scalars = [getattr(eloss, query)(*case) for case in cases]
    assert all(type(s) is float for s in scalars)
    assert same_bits(scalars, expected)


def test_density_equals_the_cpp_result(reference):
    t = np.array([83.8, 87.8, 120.0, 150.7])
    expected = reference.values([f"density {text(v)}" for v in t])
    assert same_bits(tesrak.Eloss.Density(t), expected)
    assert same_bits(tesrak.density(t), expected)
    assert tesrak.Eloss(3).density == tesrak.Eloss.Density(87.8)


@pytest.mark.parametrize("T,dx", [
    (5.0, [0.1, 1.0, 2.0]),
    (np.array([[1.0], [10.0], [100.0]]), np.array([0.5, 2.0])),
    (np.linspace(1, 50, 12).reshape(3, 4), 1.0),
    (np.linspace(1, 50, 24)[::2], np.full(12, 0.7)),   # strided input
    ([1, 2, 3], 1),                                     # ints and lists
])
def test_array_arguments_broadcast_as_numpy_does(T, dx):
    e = tesrak.Eloss(1)
    got = e.get_MPV_dEdx(T, dx)
    a, b = np.broadcast_arrays(np.asarray(T, dtype=float), np.asarray(dx, dtype=float))
    assert isinstance(got, np.ndarray) and got.shape == a.shape
    one_by_one = [e.get_MPV_dEdx(x, y) for x, y in zip(a.ravel(), b.ravel())]
    assert same_bits(got, np.reshape(one_by_one, a.shape))


def test_incompatible_shapes_are_rejected():
    with pytest.raises(ValueError):
        tesrak.Eloss(4).get_kepa(np.ones(3), np.ones(4))


def draws_of_cpp(reference, seed, species, T, dx):
    lines = [f"seed {seed}"] + [f"eloss {species} - get_dEdx {text(a)} {text(b)}" for a, b in zip(T, dx)]
    results = reference.run(lines)[1:]
    for line, r in zip(lines[1:], results):
        if r.startswith("error logic") and "not implemented yet" in r:
            pytest.skip(f"fluctuation placeholder: {r}")
        assert not r.startswith("error"), f"{line}: {r}"
    return np.array([float(r) for r in results])


# species, T (MeV), dx (mm): the regime is chosen by kappa.
REGIMES = {
    "gauss": (4, [10.0, 3.0, 20.0, 10.0, 6.5], [1.0, 0.5, 3.0, 1.0, 2.0]),
    "vavilov": (4, [50.0, 80.0, 200.0], [1.0, 1.0, 3.0]),
    "landau": (3, [1.0e3, 5.0e3, 2.0e4], [0.3, 1.0, 0.1]),
}


@pytest.mark.parametrize("regime", [
    "gauss",
    pytest.param("vavilov", marks=pytest.mark.fluctuations),
    pytest.param("landau", marks=pytest.mark.fluctuations),
])
def test_random_losses_are_the_cpp_draws_in_array_order(reference, repeatable, regime):
    species, T, dx = REGIMES[regime]
    T, dx = np.array(T), np.array(dx)
    e = tesrak.Eloss(species)
    kappa = e.get_kepa(T, dx)
    assert {"gauss": kappa >= 10, "vavilov": (kappa >= 0.01) & (kappa < 10), "landau": kappa < 0.01}[regime].all()
    expected = draws_of_cpp(reference, 11, species, T, dx)
    tesrak.set_seed(11)
    assert same_bits(placeholder_skip(e.get_dEdx, T, dx), expected)
    tesrak.set_seed(11)
    assert same_bits([e.get_dEdx(a, b) for a, b in zip(T, dx)], expected)
    tesrak.set_seed(11)
    assert same_bits(e.get_dEdx(T.reshape(1, -1), dx)[0], expected)


def test_species_properties():
    e = tesrak.Eloss(4, PROTON_TABLE)
    assert (e.particle, e.mass, e.lifetime) == (4, 938.272, 1e14)
    assert (e.get_particle(), e.get_mass(), e.get_lifetime(), e.get_density()) == \
        (e.particle, e.mass, e.lifetime, e.density)
    assert tesrak.Eloss(3).mass == 105.658


@pytest.mark.parametrize("species,table,n", [(4, PROTON_TABLE, 132), (1, PROTON_TABLE, 132),
                                              (5, ELECTRON_TABLE, 79), (3, None, 0)])
def test_tables_are_read_only_views_of_the_object(species, table, n):
    e = tesrak.Eloss(species, table)
    energies, dEdx = e.table_energies, e.table_dEdx
    assert energies.shape == (n,) and energies.dtype == np.float64
    assert not energies.flags.writeable
    if n:
        assert energies.base is e and np.all(np.diff(energies) > 0)
        assert np.shares_memory(energies, e.table_energies)
    assert dEdx.shape == ((n,) if species != 5 else (0,))


def test_table_path_may_be_a_pathlike_or_str():
    a = tesrak.Eloss(4, PROTON_TABLE).get_mean_total_dEdx(7.0)
    assert a == tesrak.Eloss(4, str(PROTON_TABLE)).get_mean_total_dEdx(7.0)


def test_errors_become_python_exceptions(tmp_path):
    truncated = tmp_path / "truncated.dat"
    truncated.write_text("\n".join(PROTON_TABLE.read_text().splitlines()[:5]) + "\n")
    cases = [
        (lambda: tesrak.Eloss(0), ValueError, "unknown species code 0"),
        (lambda: tesrak.Eloss(UNKNOWN, PROTON_TABLE), ValueError, f"unknown species code {UNKNOWN}"),
        (lambda: tesrak.Eloss(4, tmp_path / "absent.dat"), tesrak.TableFileError, "absent.dat"),
        (lambda: tesrak.Eloss(4, truncated), tesrak.TableFileError, "truncated.dat"),
        (lambda: tesrak.Eloss(4).get_mean_ioniz_dEdx(1.0), IndexError, "built without a stopping-power table"),
        (lambda: tesrak.Eloss(5).get_mean_total_dEdx(np.ones(3)), IndexError, "built without a stopping-power table"),
    ]
    assert issubclass(tesrak.TableFileError, OSError)
    for call, kind, message in cases:
        with pytest.raises(kind, match=message):
            call()


def test_auto_reseed_switch_is_process_wide():
    try:
        tesrak.set_auto_reseed(False)
        assert not tesrak.get_auto_reseed() and not tesrak.Eloss.get_auto_reseed()
        tesrak.set_seed(5)
        tesrak.Eloss(4)
        assert tesrak.get_seed() == 5
        tesrak.Eloss.set_auto_reseed(True)
        assert tesrak.get_auto_reseed()
        tesrak.Eloss(4)
        assert tesrak.get_seed() != 5
    finally:
        tesrak.set_auto_reseed(True)


def test_bad_table_paths_raise_clear_errors(tmp_path):
    missing = os.fsencode(tmp_path) + b"/\xff\xfe-absent.dat"      # not UTF-8
    fifo = tmp_path / "table.fifo"
    os.mkfifo(fifo)
    cases = [
        (missing, tesrak.TableFileError, r"\\xff\\xfe-absent.dat"),
        (str(PROTON_TABLE) + "\0.bak", ValueError, "null byte"),
        (bytes(PROTON_TABLE) + b"\0.bak", ValueError, "null byte"),
        (fifo, tesrak.TableFileError, "a FIFO"),
        (tmp_path, tesrak.TableFileError, "a directory"),
        (4, TypeError, ""),
    ]
    for path, kind, message in cases:
        with pytest.raises(kind, match=message):
            tesrak.Eloss(4, path)


def test_a_table_under_a_non_utf8_name_is_read(tmp_path):
    name = os.fsencode(tmp_path) + b"/proton-\xff.dat"
    with open(name, "wb") as f:
        f.write(PROTON_TABLE.read_bytes())
    assert tesrak.Eloss(4, name).get_mean_total_dEdx(7.0) == tesrak.Eloss(4, PROTON_TABLE).get_mean_total_dEdx(7.0)
    assert tesrak.Eloss(4, os.fsdecode(name)).table_energies.size == 132
