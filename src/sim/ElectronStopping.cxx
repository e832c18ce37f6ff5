// Stopping power of electrons in liquid argon: collision loss by the
// Berger-Seltzer formula with the liquid's density effect, radiative loss
// from NIST ESTAR.
#include "sim/ElectronStopping.h"

#include <cmath>
#include <iterator>

#include "tesrak/Units.h"

namespace Tesrak {
namespace sim {

namespace {

struct RadiativeRecord {
   double T;     // kinetic energy, MeV
   double S_rad; // radiative stopping power, MeV cm^2/g
};

// NIST ESTAR (Standard Reference Database 124, Berger, Coursey, Zucker and
// Chang), material argon, default energy grid: kinetic energy and the
// radiative stopping-power column, as in input_data_files/electron_argon.dat
// (columns 1 and 3). Compiled in so that the simulation finds it from any
// working directory. Bremsstrahlung per unit mass does not depend on the
// density at these energies, so the gas values hold for the liquid.
constexpr RadiativeRecord kEstarRadiative[] = {
   {1.500E-02, 8.647E-03},
   {1.750E-02, 8.803E-03},
   {2.000E-02, 8.926E-03},
   {2.500E-02, 9.107E-03},
   {3.000E-02, 9.237E-03},
   {3.500E-02, 9.334E-03},
   {4.000E-02, 9.415E-03},
   {4.500E-02, 9.482E-03},
   {5.000E-02, 9.540E-03},
   {5.500E-02, 9.593E-03},
   {6.000E-02, 9.642E-03},
   {7.000E-02, 9.733E-03},
   {8.000E-02, 9.821E-03},
   {9.000E-02, 9.909E-03},
   {1.000E-01, 1.000E-02},
   {1.250E-01, 1.025E-02},
   {1.500E-01, 1.052E-02},
   {1.750E-01, 1.081E-02},
   {2.000E-01, 1.113E-02},
   {2.500E-01, 1.182E-02},
   {3.000E-01, 1.258E-02},
   {3.500E-01, 1.340E-02},
   {4.000E-01, 1.427E-02},
   {4.500E-01, 1.519E-02},
   {5.000E-01, 1.616E-02},
   {5.500E-01, 1.716E-02},
   {6.000E-01, 1.820E-02},
   {7.000E-01, 2.036E-02},
   {8.000E-01, 2.264E-02},
   {9.000E-01, 2.502E-02},
   {1.000E+00, 2.748E-02},
   {1.250E+00, 3.399E-02},
   {1.500E+00, 4.094E-02},
   {1.750E+00, 4.822E-02},
   {2.000E+00, 5.581E-02},
   {2.500E+00, 7.168E-02},
   {3.000E+00, 8.831E-02},
   {3.500E+00, 1.056E-01},
   {4.000E+00, 1.233E-01},
   {4.500E+00, 1.415E-01},
   {5.000E+00, 1.600E-01},
   {5.500E+00, 1.789E-01},
   {6.000E+00, 1.981E-01},
   {7.000E+00, 2.373E-01},
   {8.000E+00, 2.773E-01},
   {9.000E+00, 3.181E-01},
   {1.000E+01, 3.595E-01},
   {1.250E+01, 4.651E-01},
   {1.500E+01, 5.733E-01},
   {1.750E+01, 6.833E-01},
   {2.000E+01, 7.949E-01},
   {2.500E+01, 1.021E+00},
   {3.000E+01, 1.251E+00},
   {3.500E+01, 1.484E+00},
   {4.000E+01, 1.718E+00},
   {4.500E+01, 1.954E+00},
   {5.000E+01, 2.192E+00},
   {5.500E+01, 2.430E+00},
   {6.000E+01, 2.670E+00},
   {7.000E+01, 3.152E+00},
   {8.000E+01, 3.637E+00},
   {9.000E+01, 4.125E+00},
   {1.000E+02, 4.614E+00},
   {1.250E+02, 5.845E+00},
   {1.500E+02, 7.083E+00},
   {1.750E+02, 8.326E+00},
   {2.000E+02, 9.573E+00},
   {2.500E+02, 1.208E+01},
   {3.000E+02, 1.459E+01},
   {3.500E+02, 1.711E+01},
   {4.000E+02, 1.963E+01},
   {4.500E+02, 2.216E+01},
   {5.000E+02, 2.469E+01},
   {5.500E+02, 2.722E+01},
   {6.000E+02, 2.975E+01},
   {7.000E+02, 3.483E+01},
   {8.000E+02, 3.990E+01},
   {9.000E+02, 4.499E+01},
   {1.000E+03, 5.007E+01}};

constexpr double kGramPerCm3 = units::g_per_cm3;
constexpr double kLn2 = 0.6931471805599453;

} // namespace

double collision_dEdx_electron(const Eloss& eloss, double T)
{
   // Berger and Seltzer (ICRU Report 37, 1984, eq. 2.2 and 2.4): the Bethe
   // formula for electrons, with Moller scattering of identical particles
   // (largest transfer T/2) in
   //   F-(tau) = 1 - beta^2 + (tau^2 / 8 - (2 tau + 1) ln 2) / (tau + 1)^2,
   //   S = (K / 2) (Z / A) rho / beta^2 [ln(tau^2 (tau + 2) / (2 (I / m)^2)) + F-(tau) - delta],
   // tau = T / m, and delta Sternheimer's density effect of the liquid.
   const double m = eloss.get_mass();
   const double tau = T / m;
   const double gamma = tau + 1;
   const double beta2 = 1 - 1 / (gamma * gamma);
   const double betagamma = std::sqrt(tau * (tau + 2));
   const double Im = kArgonI / m;
   const double F = 1 - beta2 + (tau * tau / 8 - (2 * tau + 1) * kLn2) / (gamma * gamma);
   const double bracket =
      std::log(tau * tau * (tau + 2) / (2 * Im * Im)) + F - eloss.get_density_effect(betagamma);
   // Below about 1 keV the bracket leaves the formula's range and falls to
   // zero; it is held at 1 there, as the heavy-particle formula is.
   const double b = bracket > 1 ? bracket : 1.0;
   return 0.5 * kBetheK * kArgonZOverA * (eloss.get_density() / kGramPerCm3) / beta2 * b / 10;
}

double radiative_dEdx_electron(const Eloss& eloss, double T)
{
   // Log-log interpolation in the ESTAR column; the end intervals are
   // extended beyond the table.
   constexpr std::size_t n = std::size(kEstarRadiative);
   std::size_t i = 1;
   while (i < n - 1 && kEstarRadiative[i].T < T) ++i;
   const RadiativeRecord& a = kEstarRadiative[i - 1];
   const RadiativeRecord& b = kEstarRadiative[i];
   const double slope = std::log(b.S_rad / a.S_rad) / std::log(b.T / a.T);
   const double S = a.S_rad * std::exp(slope * std::log(T / a.T)); // MeV cm^2/g
   return S * (eloss.get_density() / kGramPerCm3) / 10;            // MeV/mm
}

} // namespace sim
} // namespace Tesrak
