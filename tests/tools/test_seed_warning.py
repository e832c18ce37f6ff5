"""tesrak-generate warns when the output folder already holds tracks of
another species made with the same seed: the two samples would share their
random streams track by track."""
from conftest import RUN



def with_species(species, seed):
    """The tests' run, three tracks of 20 to 40 MeV, of a species and seed."""
    args = list(RUN)
    for option, value in (("--species", species), ("--seed", seed), ("--T_min", 20), ("--T_max", 40)):
        args[args.index(option) + 1] = str(value)
    return args + ["--tracks", "3"]


def test_another_species_of_the_same_seed_is_warned_of(tmp_path, generate):
    (tmp_path / "notes.h5").write_bytes(b"not a track file")  # passed over
    assert generate(*with_species("proton", 5), "-o", tmp_path / "protons.h5").returncode == 0
    r = generate(*with_species("muon", 5), "-o", tmp_path / "muons.h5")
    assert r.returncode == 0 and (tmp_path / "muons.h5").exists()
    warnings = [line for line in r.stderr.splitlines() if "warning" in line]
    assert len(warnings) == 1, r.stderr
    assert "protons.h5" in warnings[0] and "proton" in warnings[0] and "seed 5" in warnings[0]


def test_other_seeds_and_shards_of_one_species_are_not(tmp_path, generate):
    assert generate(*with_species("proton", 5), "-o", tmp_path / "protons.h5").returncode == 0
    for species, seed, extra in (("muon", 6, []), ("proton", 5, ["--first", "3"])):
        r = generate(*with_species(species, seed), *extra, "-o", tmp_path / f"{species}{seed}.h5")
        assert r.returncode == 0, r.stderr
        assert "warning" not in r.stderr, r.stderr
