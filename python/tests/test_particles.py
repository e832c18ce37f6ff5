"""The particle table from Python: its rows, the lookups by code, PDG code
and name, and a species of the table (the deuteron) through the energy-loss
model and the track simulator."""
import pytest

import tesrak

UNKNOWN = tesrak.particle_table()[-1].species + 1  # the first code after the table's


def test_every_row_round_trips_through_the_lookups():
    rows = tesrak.particle_table()
    assert [p.species for p in rows] == sorted({p.species for p in rows})
    for p in rows:
        assert tesrak.particle_of_species(p.species).name == p.name
        assert tesrak.species_from_pdg(tesrak.pdg_from_species(p.species)) == p.species
        if p.antiparticle_pdg:
            assert tesrak.species_from_pdg(p.antiparticle_pdg) == p.species
        assert tesrak.species_from_name(p.name.upper()) == p.species
        e = tesrak.Eloss(p.species)
        assert (e.particle, e.mass, e.charge, e.lifetime) == (p.species, p.mass, p.charge, p.lifetime)
        assert repr(p).startswith(f"tesrak.Particle(species={p.species}, name='{p.name}'")


def test_unknown_codes_and_names_are_value_errors_naming_them():
    for call, message in [
        (lambda: tesrak.particle_of_species(UNKNOWN), f"unknown species code {UNKNOWN}"),
        (lambda: tesrak.pdg_from_species(0), "unknown species code 0"),
        (lambda: tesrak.species_from_pdg(-2212), "PDG code -2212"),
        (lambda: tesrak.species_from_name("gluon"), "'gluon' is not"),
        (lambda: tesrak.TrackSimulator(tesrak.TrackOptions(species=UNKNOWN)), f"species {UNKNOWN} is not"),
    ]:
        with pytest.raises(ValueError, match=message) as e:
            call()
        assert "deuteron" in str(e.value)
    with pytest.raises(TypeError):
        tesrak.species_from_name(6)


def test_deuteron_tracks_carry_their_species():
    d = tesrak.species_from_name("deuteron")
    assert tesrak.pdg_from_species(d) == 1000010020
    sim = tesrak.TrackSimulator(tesrak.TrackOptions(species=d, step=0.2, scattering=False))
    b = sim.simulate_batch(tesrak.TrackSource(T_min=50.0), 20, seed=3)
    assert list(b.species) == [d] * 20
    # 50 MeV deuterons stop within a few per cent of their range (straggling).
    assert abs(b.length.mean() / sim.csda_range(50.0) - 1) < 0.03
