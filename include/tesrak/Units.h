#ifndef TESRAK_UNITS_H
#define TESRAK_UNITS_H

/// @file
/// The library's units, in the style of CLHEP's SystemOfUnits (also Geant4's).
///
/// A quantity is written as a number times its unit and read back by dividing
/// by the unit wanted:
/// @code
///   using namespace Tesrak::units;
///   Tesrak::Eloss mu(3);
///   mu.get_mean_dEdx(1 * GeV, 0) / (MeV / cm);   // MeV/cm
///   Tesrak::Eloss::Density(87 * kelvin) / g_per_cm3;
/// @endcode
/// Base units: mm, ns, MeV, the positron charge, kelvin and mole. Every
/// argument and result of the library is in these units. The coulomb follows
/// from e = 1.602176487e-19 C (CODATA 2006, the value of CLHEP 2.0), and the
/// internal gram from it.

namespace Tesrak {
/// The units as constexpr factors (tesrak/Units.h).
namespace units {

constexpr double millimeter = 1.0;                    ///< base unit of length
constexpr double nanometer = 1e-6 * millimeter;       ///< 1e-9 m
constexpr double micrometer = 1e-3 * millimeter;      ///< 1e-6 m
constexpr double centimeter = 10.0 * millimeter;      ///< 1e-2 m
constexpr double meter = 1000.0 * millimeter;         ///< the metre
constexpr double kilometer = 1000.0 * meter;          ///< 1e3 m
constexpr double mm = millimeter;                     ///< millimeter
constexpr double nm = nanometer;                      ///< nanometer
constexpr double um = micrometer;                     ///< micrometer
constexpr double cm = centimeter;                     ///< centimeter
constexpr double m = meter;                           ///< meter
constexpr double km = kilometer;                      ///< kilometer
constexpr double mm2 = mm * mm;                       ///< square millimetre
constexpr double cm2 = cm * cm;                       ///< square centimetre
constexpr double m2 = m * m;                          ///< square metre
constexpr double mm3 = mm * mm * mm;                  ///< cubic millimetre
constexpr double cm3 = cm * cm * cm;                  ///< cubic centimetre
constexpr double m3 = m * m * m;                      ///< cubic metre

constexpr double nanosecond = 1.0;                    ///< base unit of time
constexpr double picosecond = 1e-3 * nanosecond;      ///< 1e-12 s
constexpr double microsecond = 1e3 * nanosecond;      ///< 1e-6 s
constexpr double millisecond = 1e6 * nanosecond;      ///< 1e-3 s
constexpr double second = 1e9 * nanosecond;           ///< the second
constexpr double ns = nanosecond;                     ///< nanosecond
constexpr double ps = picosecond;                     ///< picosecond
constexpr double us = microsecond;                    ///< microsecond
constexpr double ms = millisecond;                    ///< millisecond
constexpr double s = second;                          ///< second

constexpr double megaelectronvolt = 1.0;              ///< base unit of energy
constexpr double electronvolt = 1e-6 * megaelectronvolt;   ///< 1e-6 MeV
constexpr double kiloelectronvolt = 1e-3 * megaelectronvolt; ///< 1e-3 MeV
constexpr double gigaelectronvolt = 1e3 * megaelectronvolt;  ///< 1e3 MeV
constexpr double teraelectronvolt = 1e6 * megaelectronvolt;  ///< 1e6 MeV
constexpr double MeV = megaelectronvolt;              ///< megaelectronvolt
constexpr double eV = electronvolt;                   ///< electronvolt
constexpr double keV = kiloelectronvolt;              ///< kiloelectronvolt
constexpr double GeV = gigaelectronvolt;              ///< gigaelectronvolt
constexpr double TeV = teraelectronvolt;              ///< teraelectronvolt

constexpr double eplus = 1.0;                         ///< base unit of charge, the positron charge
constexpr double e_SI = 1.602176487e-19;              ///< positron charge in coulomb (CODATA 2006)
constexpr double coulomb = eplus / e_SI;              ///< the coulomb
constexpr double joule = electronvolt / e_SI;         ///< the joule

/// The internal gram, joule s^2 / m^2 / 1000 = 6.241509647120417e21.
constexpr double gram = 6.241509647120417e21;
constexpr double kilogram = 1e3 * gram;               ///< the kilogram
constexpr double milligram = 1e-3 * gram;             ///< 1e-3 g
constexpr double g = gram;                            ///< gram
constexpr double kg = kilogram;                       ///< kilogram
constexpr double mg = milligram;                      ///< milligram
constexpr double g_per_cm3 = gram / cm3;              ///< g/cm^3 = 6.241509647120417e18
constexpr double g_per_cm2 = gram / cm2;              ///< g/cm^2, an areal density

constexpr double megavolt = megaelectronvolt / eplus; ///< 1 MeV per positron charge
constexpr double kilovolt = 1e-3 * megavolt;          ///< 1e3 V
constexpr double volt = 1e-6 * megavolt;              ///< the volt
constexpr double MV = megavolt;                       ///< megavolt
constexpr double kV = kilovolt;                       ///< kilovolt
constexpr double V = volt;                            ///< volt
constexpr double kV_per_cm = kilovolt / cm;           ///< drift field unit, 1 kV/cm = 1e-4
constexpr double V_per_cm = volt / cm;                ///< 1 V/cm = 1e-7

constexpr double kelvin = 1.0;                        ///< base unit of temperature
constexpr double mole = 1.0;                          ///< base unit of amount of substance
constexpr double radian = 1.0;                        ///< base unit of angle
constexpr double milliradian = 1e-3 * radian;         ///< 1e-3 rad
constexpr double degree = 3.14159265358979323846 / 180.0 * radian; ///< pi/180 rad
constexpr double rad = radian;                        ///< radian
constexpr double mrad = milliradian;                  ///< milliradian
constexpr double deg = degree;                        ///< degree

/// The speed of light in vacuum, 299792458 m/s = 299.792458 mm/ns: exact, as
/// the SI defines the metre by it (CODATA 2018).
constexpr double c_light = 299.792458 * mm / ns;

} // namespace units
} // namespace Tesrak

#endif
