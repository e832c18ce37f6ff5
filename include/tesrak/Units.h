#ifndef TESRAK_UNITS_H
#define TESRAK_UNITS_H

// The library's units, in the style of CLHEP's SystemOfUnits (also Geant4's):
// a quantity is written as a number times its unit and read back by
// dividing by the unit wanted,
//   Tesrak::Eloss mu(3);
//   mu.get_mean_dEdx(1 * GeV, 0) / (MeV / cm);   // MeV/cm
//   Tesrak::Eloss::Density(87 * kelvin) / g_per_cm3;
// Base units: mm, ns, MeV, the positron charge, kelvin and mole. Every
// argument and result of the library is in these units.
namespace Tesrak {
namespace units {

// Length, area, volume
constexpr double millimeter = 1.0;
constexpr double nanometer = 1e-6 * millimeter;
constexpr double micrometer = 1e-3 * millimeter;
constexpr double centimeter = 10.0 * millimeter;
constexpr double meter = 1000.0 * millimeter;
constexpr double kilometer = 1000.0 * meter;
constexpr double mm = millimeter, nm = nanometer, um = micrometer, cm = centimeter, m = meter, km = kilometer;
constexpr double mm2 = mm * mm, cm2 = cm * cm, m2 = m * m;
constexpr double mm3 = mm * mm * mm, cm3 = cm * cm * cm, m3 = m * m * m;

// Time
constexpr double nanosecond = 1.0;
constexpr double picosecond = 1e-3 * nanosecond;
constexpr double microsecond = 1e3 * nanosecond;
constexpr double millisecond = 1e6 * nanosecond;
constexpr double second = 1e9 * nanosecond;
constexpr double ns = nanosecond, ps = picosecond, us = microsecond, ms = millisecond, s = second;

// Energy
constexpr double megaelectronvolt = 1.0;
constexpr double electronvolt = 1e-6 * megaelectronvolt;
constexpr double kiloelectronvolt = 1e-3 * megaelectronvolt;
constexpr double gigaelectronvolt = 1e3 * megaelectronvolt;
constexpr double teraelectronvolt = 1e6 * megaelectronvolt;
constexpr double MeV = megaelectronvolt, eV = electronvolt, keV = kiloelectronvolt, GeV = gigaelectronvolt,
                 TeV = teraelectronvolt;

// Charge: the positron charge, and the coulomb from e = 1.602176487e-19 C
// (CODATA 2006, the value of CLHEP 2.0 from which the internal gram below
// follows).
constexpr double eplus = 1.0;
constexpr double e_SI = 1.602176487e-19;
constexpr double coulomb = eplus / e_SI;
constexpr double joule = electronvolt / e_SI;

// Mass: the internal gram, joule s^2 / m^2 / 1000 = 6.241509647120417e21.
constexpr double gram = 6.241509647120417e21;
constexpr double kilogram = 1e3 * gram;
constexpr double milligram = 1e-3 * gram;
constexpr double g = gram, kg = kilogram, mg = milligram;

// Density and areal density
constexpr double g_per_cm3 = gram / cm3;
constexpr double g_per_cm2 = gram / cm2;

// Electric potential and field: 1 MV is 1 MeV per positron charge, so that
// 1 kV/cm = 1e-4.
constexpr double megavolt = megaelectronvolt / eplus;
constexpr double kilovolt = 1e-3 * megavolt;
constexpr double volt = 1e-6 * megavolt;
constexpr double MV = megavolt, kV = kilovolt, V = volt;
constexpr double kV_per_cm = kilovolt / cm;
constexpr double V_per_cm = volt / cm;

// Temperature, amount of substance, angle
constexpr double kelvin = 1.0;
constexpr double mole = 1.0;
constexpr double radian = 1.0;
constexpr double milliradian = 1e-3 * radian;
constexpr double degree = 3.14159265358979323846 / 180.0 * radian;
constexpr double rad = radian, mrad = milliradian, deg = degree;

} // namespace units
} // namespace Tesrak

#endif
