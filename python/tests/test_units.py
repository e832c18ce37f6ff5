"""tesrak.units: every constant of tesrak/Units.h, under its C++ name, with
the value the C++ library computes."""
import pathlib
import re

import pytest

import tesrak
import tesrak.units as u

HEADER = pathlib.Path(__file__).parents[2] / "include" / "tesrak" / "Units.h"


def header_names():
    return re.findall(r"^constexpr double (\w+) =", HEADER.read_text(), flags=re.M)


def test_exactly_the_names_of_the_header_in_the_module_and_its_stub():
    assert list(u.__all__) == header_names()
    assert tesrak.units is u and all(isinstance(getattr(u, n), float) for n in u.__all__)
    stub = pathlib.Path(tesrak.__file__).with_name("units.pyi").read_text()
    assert re.findall(r"^(\w+): float$", stub, flags=re.M) == header_names()


# Definitions outside the library: the SI prefixes, CODATA 2006's elementary
# charge (1.602176487e-19 C, the value of CLHEP 2.0) and the exact speed of light.
@pytest.mark.parametrize("expression, expected", [
    ("cm / mm", 10.0),
    ("GeV / MeV", 1000.0),
    ("kV_per_cm", 1e-4),
    ("V_per_cm / kV_per_cm", 1e-3),
    ("g_per_cm3", 6.241509647120417e18),
    ("joule / (kg * m**2 / s**2)", 1.0),
    ("coulomb * 1.602176487e-19", 1.0),
    ("c_light / (m / s)", 299792458.0),
    ("180 * deg", 3.141592653589793),
])
def test_values(expression, expected):
    assert eval(expression, vars(u)) == pytest.approx(expected, rel=1e-15)


def test_reprs_speak_the_units_a_user_types_and_recreate_the_object():
    o = tesrak.TrackOptions(field=0.3 * u.kV_per_cm, max_length=float("inf"),
                            recombination=tesrak.RecombinationModel.Birks)
    text = repr(o)
    assert "field=0.3 * tesrak.units.kV_per_cm" in text and "field=3" not in text
    # Any value, also one that the product with the unit might not give back
    # exactly (the repr then keeps the internal value).
    odd = tesrak.TrackOptions(field=1.2345678901234567e-05)
    source = tesrak.TrackSource(start=tesrak.TrackSource.Start.Box, start_max=(1, 2, 3), T_min=5.0)
    for obj in (o, odd, source, tesrak.TrackOptions(), tesrak.TrackSource()):
        again = eval(repr(obj), {"tesrak": tesrak})
        assert repr(again) == repr(obj)
        assert all(getattr(again, n) == getattr(obj, n) for n in obj._fields)
