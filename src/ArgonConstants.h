#ifndef TESRAK_SRC_ARGONCONSTANTS_H
#define TESRAK_SRC_ARGONCONSTANTS_H

// Liquid argon and the model constants the library compiles in, each in the
// library's internal units (tesrak/Units.h) with its source. Every value is
// written so that it rounds to the same double the formulas were validated
// with: several results are relied on to the last bit.
#include "tesrak/Recombination.h" // kArgonWion, kArgonWph
#include "tesrak/Units.h"

namespace Tesrak {
namespace argon {

using namespace units;

// Atomic number and molar mass, 39.948 g/mol (PDG, Atomic and nuclear
// properties of materials: argon).
constexpr double kZ = 18;
constexpr double kMolarMass = 39.948 * gram; // per mole
// Mean excitation energy, 188 eV (PDG, liquid argon).
constexpr double kMeanExcitationEnergy = 188 * eV;
// Sternheimer's density-effect parameters of liquid argon (Sternheimer,
// Berger and Seltzer, At. Data Nucl. Data Tables 30 (1984) 261): a, k, x0,
// x1 and -C.
constexpr double kSternheimerA = 0.1956;
constexpr double kSternheimerK = 3;
constexpr double kSternheimerX0 = 0.2;
constexpr double kSternheimerX1 = 3;
constexpr double kSternheimerCbar = 5.2146;
// Radiation length, 19.55 g/cm^2 (PDG, liquid argon).
constexpr double kRadiationLength = 19.55 * g_per_cm2;

// Energy per ionisation electron, 23.6 eV (Miyajima et al., Phys. Rev. A 9
// (1974) 1438).
constexpr double kWion = kArgonWion;
static_assert(kWion == 23.6 * eV, "W_ion is 23.6 eV");

// The recombination of the original track simulators: Birks' law (ICARUS) at
// 88 K and 0.273 kV/cm, applied to the stopping power times 1.391.
constexpr double kReferenceTemperature = 88.0 * kelvin;
constexpr double kReferenceField = 0.273 * kV_per_cm;
constexpr double kReferencedEdxScale = 1.391;

// The liquid's temperature at which Eloss evaluates its density, 87.8 K.
constexpr double kElossTemperature = 87.8 * kelvin;

// Bethe's coefficient 4 pi N_A r_e^2 m_e c^2 as the energy-loss formulas take
// it, and the masses the tables and T_max are worked out with (electron:
// CODATA 2006, the proton of the NIST table's velocity scaling).
constexpr double kBetheK = 30.7075;
constexpr double kElectronMass = 0.510998918 * MeV;
constexpr double kTableProtonMass = 938.272 * MeV;
// The electron mass of the delta rays' kinematics (their rate, spectrum,
// angle and soft variance) and of the simulator's collision kinematics
// (PDG 2022); the tables above keep CODATA 2006 for their values.
constexpr double kElectronMassPdg = 0.51099895 * MeV;

} // namespace argon
} // namespace Tesrak

#endif
