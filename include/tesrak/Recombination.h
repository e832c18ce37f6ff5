#ifndef TESRAK_RECOMBINATION_H
#define TESRAK_RECOMBINATION_H

#include "tesrak/Export.h"

/// @file
/// Recombination of ionisation electrons in liquid argon and the
/// scintillation light of a deposit.

namespace Tesrak {

/// Energy per ionisation electron in liquid argon, MeV (23.6 eV: Miyajima et
/// al., Phys. Rev. A 9 (1974) 1438).
constexpr double kArgonWion = 2.36e-5;
/// Energy per scintillation quantum (ionisations plus excitons) in liquid
/// argon, MeV (19.5 eV: Doke et al., Jpn. J. Appl. Phys. 41 (2002) 1538).
/// With W_ion it gives N_ex / N_i = 23.6 / 19.5 - 1 = 0.21, the exciton to
/// ion ratio of the same paper.
constexpr double kArgonWph = 1.95e-5;

/// How the ionisation electrons that escape recombination are computed.
enum class RecombinationModel {
   ModifiedBox, ///< ArgoNeuT, JINST 8 (2013) P08005: alpha = 0.93, beta = 0.212 (kV/cm)(g/cm^2)/MeV
   Birks,       ///< ICARUS, NIM A 523 (2004) 275: A = 0.800, k = 0.0486 (kV/cm)(g/cm^2)/MeV
   Design,      ///< the design's tracks: ICARUS Birks at 0.273 kV/cm and 88 K on dE/dx x 1.391
};

/// Fraction of ionisation electrons escaping recombination by the modified
/// Box model of ArgoNeuT (JINST 8 (2013) P08005):
///   R = ln(alpha + xi) / xi,  xi = beta (dE/dx) / (rho E),
///   alpha = 0.93, beta = 0.212 (kV/cm)(g/cm^2)/MeV,
/// with dE/dx in MeV/cm, rho in g/cm^3 and E in kV/cm. Below xi = 1 - alpha
/// (about 0.23 MeV/cm at 0.5 kV/cm) the fit turns negative, outside the
/// range it was fitted in; the fraction is held at 0 there.
/// @param dEdx        stopping power, MeV/mm (NaN passes through)
/// @param field       drift field, internal units (1 kV/cm = 1e-4), > 0 and finite
/// @param temperature K, 83.8 to 150.7; sets rho as Eloss::Density does
/// @return surviving fraction, dimensionless, >= 0
/// @throws std::invalid_argument for a field or a temperature out of range
TESRAK_EXPORT double recombination_modified_box(double dEdx, double field, double temperature);

/// The same by Birks' law as fitted by ICARUS (NIM A 523 (2004) 275):
///   R = A / (1 + k (dE/dx) / (rho E)),  A = 0.800, k = 0.0486 (kV/cm)(g/cm^2)/MeV.
/// @param dEdx        stopping power, MeV/mm (NaN passes through)
/// @param field       drift field, internal units (1 kV/cm = 1e-4), > 0 and finite
/// @param temperature K, 83.8 to 150.7
/// @return surviving fraction, dimensionless
/// @throws std::invalid_argument for a field or a temperature out of range
TESRAK_EXPORT double recombination_birks(double dEdx, double field, double temperature);

/// The design's tracks' call: Birks (ICARUS) on dE/dx x 1.391 at 0.273 kV/cm
/// and 88 K, whatever field and temperature are set elsewhere; equal, bit for
/// bit, to LAr::recombine_Birks(dEdx * 1.391, 88, 2.73e-5, 1). Throws nothing.
/// @param dEdx stopping power, MeV/mm
/// @return surviving fraction, dimensionless
TESRAK_EXPORT double recombination_design(double dEdx);

/// One recombination model at one field and temperature, with its constants
/// worked out once: a small immutable value, safe to share between threads.
class TESRAK_EXPORT Recombination {
public:
   /// @param model       the model
   /// @param field       drift field, internal units (1 kV/cm = 1e-4), > 0
   ///                    and finite (checked, but unused by RecombinationModel::Design)
   /// @param temperature K, 83.8 to 150.7 (checked, but unused by RecombinationModel::Design)
   /// @throws std::invalid_argument for an unknown model, a non-positive or
   ///         non-finite field, or a temperature outside the liquid's range
   Recombination(RecombinationModel model, double field, double temperature);

   /// Surviving fraction at a stopping power dEdx (MeV/mm); NaN passes through.
   /// @param dEdx stopping power, MeV/mm
   /// @return surviving fraction, dimensionless
   double operator()(double dEdx) const;

   /// The model computed.
   RecombinationModel model() const { return fModel; }
   /// Drift field, internal units (1 kV/cm = 1e-4).
   double field() const { return fField; }
   /// Argon temperature, K.
   double temperature() const { return fTemperature; }

private:
   RecombinationModel fModel;
   double fField;
   double fTemperature;
   double fScale; ///< beta or k over (rho E), mm/MeV
};

/// Scintillation photons of a deposit of dE MeV that leaves `electrons`
/// ionisation electrons after recombination: every exciton and every
/// recombined electron gives one photon, so photons = dE / W_ph - electrons
/// (Doke et al., above).
/// @param dE        energy deposited, MeV
/// @param electrons ionisation electrons left after recombination
/// @return number of photons
inline double scintillation_photons(double dE, double electrons) { return dE / kArgonWph - electrons; }

} // namespace Tesrak

#endif
