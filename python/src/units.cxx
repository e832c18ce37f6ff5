// tesrak.units: the constants of tesrak/Units.h under their C++ names, their
// values taken from the header (python/tests/test_units.py holds this list to
// the header's).
#include "bindings.h"

#include "tesrak/Units.h"

namespace tesrak_python {

// Copies each constant into Python as a plain number at import. Rebinding one from Python, say
// units.cm = 1, does not affect the library.
void bind_units(py::module_& m)
{
   // With mm as the base unit, cm is 10: a length of 5 * cm is stored as 50, and 50 / cm reads it
   // back as 5.
   py::module_ u = m.def_submodule("units", R"doc(The library's units, as tesrak/Units.h names them (CLHEP/Geant4 style).

Multiply to put a quantity in, divide to read it out:
    tesrak.Eloss(3).get_mean_dEdx(1 * GeV, 0) / (MeV / cm)   # MeV/cm
    tesrak.TrackOptions(field=0.5 * kV_per_cm)
Base units: mm, ns, MeV, the positron charge, kelvin, mole, radian; the
internal gram is 6.241509647120417e21 (from e = 1.602176487e-19 C).)doc");
   // Collects the names in the order of the list below and becomes __all__, so a star import
   // brings in exactly these, short ones such as m, s and g included.
   py::list names;
// One token supplies both the Python name and the C++ constant, so the two cannot drift apart, and
// a name the header lacks fails to compile. The qualified Tesrak::units:: is needed: a bare m
// would mean the module parameter. It expands to two statements, so it must not be the body of an
// if without braces.
#define TESRAK_PY_UNIT(name)                  \
   u.attr(#name) = Tesrak::units::name;       \
   names.append(#name);
   // A name entered twice would also appear twice in __all__.
   TESRAK_PY_UNIT(millimeter)
   TESRAK_PY_UNIT(nanometer)
   TESRAK_PY_UNIT(micrometer)
   TESRAK_PY_UNIT(centimeter)
   TESRAK_PY_UNIT(meter)
   TESRAK_PY_UNIT(kilometer)
   TESRAK_PY_UNIT(mm)
   TESRAK_PY_UNIT(nm)
   TESRAK_PY_UNIT(um)
   TESRAK_PY_UNIT(cm)
   TESRAK_PY_UNIT(m)
   TESRAK_PY_UNIT(km)
   TESRAK_PY_UNIT(mm2)
   TESRAK_PY_UNIT(cm2)
   TESRAK_PY_UNIT(m2)
   TESRAK_PY_UNIT(mm3)
   TESRAK_PY_UNIT(cm3)
   TESRAK_PY_UNIT(m3)
   TESRAK_PY_UNIT(nanosecond)
   TESRAK_PY_UNIT(picosecond)
   TESRAK_PY_UNIT(microsecond)
   TESRAK_PY_UNIT(millisecond)
   TESRAK_PY_UNIT(second)
   TESRAK_PY_UNIT(ns)
   TESRAK_PY_UNIT(ps)
   TESRAK_PY_UNIT(us)
   TESRAK_PY_UNIT(ms)
   TESRAK_PY_UNIT(s)
   TESRAK_PY_UNIT(megaelectronvolt)
   TESRAK_PY_UNIT(electronvolt)
   TESRAK_PY_UNIT(kiloelectronvolt)
   TESRAK_PY_UNIT(gigaelectronvolt)
   TESRAK_PY_UNIT(teraelectronvolt)
   TESRAK_PY_UNIT(MeV)
   TESRAK_PY_UNIT(eV)
   TESRAK_PY_UNIT(keV)
   TESRAK_PY_UNIT(GeV)
   TESRAK_PY_UNIT(TeV)
   TESRAK_PY_UNIT(eplus)
   TESRAK_PY_UNIT(e_SI)
   TESRAK_PY_UNIT(coulomb)
   TESRAK_PY_UNIT(joule)
   TESRAK_PY_UNIT(gram)
   TESRAK_PY_UNIT(kilogram)
   TESRAK_PY_UNIT(milligram)
   TESRAK_PY_UNIT(g)
   TESRAK_PY_UNIT(kg)
   TESRAK_PY_UNIT(mg)
   TESRAK_PY_UNIT(g_per_cm3)
   TESRAK_PY_UNIT(g_per_cm2)
   TESRAK_PY_UNIT(megavolt)
   TESRAK_PY_UNIT(kilovolt)
   TESRAK_PY_UNIT(volt)
   TESRAK_PY_UNIT(MV)
   TESRAK_PY_UNIT(kV)
   TESRAK_PY_UNIT(V)
   TESRAK_PY_UNIT(kV_per_cm)
   TESRAK_PY_UNIT(V_per_cm)
   TESRAK_PY_UNIT(kelvin)
   TESRAK_PY_UNIT(mole)
   TESRAK_PY_UNIT(radian)
   TESRAK_PY_UNIT(milliradian)
   TESRAK_PY_UNIT(degree)
   TESRAK_PY_UNIT(rad)
   TESRAK_PY_UNIT(mrad)
   TESRAK_PY_UNIT(deg)
   TESRAK_PY_UNIT(c_light)
#undef TESRAK_PY_UNIT
   u.attr("__all__") = names;
}

} // namespace tesrak_python
