#ifndef TESRAK_SRC_SIM_ELECTRONSTOPPING_H
#define TESRAK_SRC_SIM_ELECTRONSTOPPING_H

#include "tesrak/Eloss.h"

namespace Tesrak {
namespace sim {

// Argon constants of the electron formulas, as in Eloss.
constexpr double kArgonI = 1.88e-4;               // mean excitation energy, MeV (188 eV, PDG)
constexpr double kArgonZOverA = 18 / 39.948;      // mol/g
constexpr double kBetheK = 0.307075;              // 4 pi N_A r_e^2 m_e c^2, MeV cm^2/mol (PDG)

// Mean collision stopping power of an electron of kinetic energy T (MeV) in
// the liquid of `eloss` (an electron model), MeV/mm.
double collision_dEdx_electron(const Eloss& eloss, double T);
// Mean radiative stopping power, MeV/mm, from NIST ESTAR.
double radiative_dEdx_electron(const Eloss& eloss, double T);

} // namespace sim
} // namespace Tesrak

#endif
