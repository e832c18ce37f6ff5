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
   /// ICARUS, arXiv:2407.12969 (2024): the ellipsoid modified Box, alpha = 0.904,
   /// beta_90 = 0.204 (kV/cm)(g/cm^2)/MeV, R = 1.25; depends on the track's angle to the drift field
   EllipsoidModifiedBox,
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

/// The parameters of an ellipsoid modified Box fit: the modified Box whose
/// beta depends on the angle phi between the track and the drift field,
///   beta(phi) = beta_90 / sqrt(sin^2 phi + cos^2 phi / R^2),
/// R the ratio of the axes of the ellipsoid this beta traces. With R > 1 a
/// track along the field (phi = 0, beta = R beta_90) loses more of its
/// electrons to recombination than one across it (phi = 90 deg, beta_90),
/// as in columnar recombination, where the electrons drift through their
/// own track's ions; R = 1 is the plain modified Box.
struct EllipsoidBoxFit {
   double alpha;   ///< dimensionless
   double beta_90; ///< (kV/cm)(g/cm^2)/MeV, beta at phi = 90 deg
   double R;       ///< ratio of the ellipsoid's axes, > 0
};

/// The ICARUS fit (P. Abratenko et al., "Angular dependent measurement of
/// electron-ion recombination in liquid argon for ionization calorimetry in
/// the ICARUS liquid argon time projection chamber", arXiv:2407.12969, 2024;
/// JINST 2025), at ICARUS's drift field of about 0.5 kV/cm: alpha = 0.904,
/// beta_90 = 0.204 (kV/cm)(g/cm^2)/MeV, R = 1.25, phi the angle of the track
/// to the drift electric field (the paper's convention, from its figure of
/// the track angles). The three numbers are those ICARUS's simulation
/// configures for this fit; they were not checked against the paper's own
/// table. Some later analyses quote alpha = 0.906, beta_90 = 0.203 for the
/// data, 0.3 % more charge at a MIP across the field.
inline constexpr EllipsoidBoxFit kIcarusEllipsoidBox{0.904, 0.204, 1.25};

/// Fraction of ionisation electrons escaping recombination by an ellipsoid
/// modified Box fit:
///   R = ln(alpha + xi) / xi,  xi = beta(phi) (dE/dx) / (rho E),
///   beta(phi) = beta_90 / sqrt(sin^2 phi + cos^2 phi / R^2),
/// held at 0 below xi = 1 - alpha as the modified Box is.
/// @param dEdx        stopping power, MeV/mm (NaN passes through)
/// @param cos_phi     cosine of the angle between the track and the drift
///                    field, -1 to 1 (its sign does not matter)
/// @param field       drift field, internal units (1 kV/cm = 1e-4), > 0 and finite
/// @param temperature K, 83.8 to 150.7; sets rho as Eloss::Density does
/// @param fit         the fit's parameters (default: ICARUS's)
/// @return surviving fraction, dimensionless, >= 0
/// @throws std::invalid_argument for a field or a temperature out of range,
///         cos_phi outside [-1, 1] or NaN, or a fit with alpha, beta_90 or R
///         not positive and finite
TESRAK_EXPORT double recombination_ellipsoid_box(double dEdx, double cos_phi, double field, double temperature,
                                                 const EllipsoidBoxFit& fit = kIcarusEllipsoidBox);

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

   /// Surviving fraction at a stopping power dEdx (MeV/mm); NaN passes
   /// through. The ellipsoid modified Box gives that of a track across the
   /// drift field (phi = 90 deg).
   /// @param dEdx stopping power, MeV/mm
   /// @return surviving fraction, dimensionless
   double operator()(double dEdx) const;

   /// Surviving fraction at a stopping power dEdx (MeV/mm) of a track at an
   /// angle phi to the drift field; the models without an angle ignore it.
   /// @param dEdx    stopping power, MeV/mm
   /// @param cos_phi cosine of the angle between the track and the drift
   ///                field, -1 to 1 (not checked)
   /// @return surviving fraction, dimensionless
   double operator()(double dEdx, double cos_phi) const;

   /// Whether the model depends on the track's angle to the drift field.
   bool depends_on_angle() const { return fModel == RecombinationModel::EllipsoidModifiedBox; }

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
   double fScale; ///< beta (beta_90) or k over (rho E), mm/MeV
   double fFlattening = 0; ///< ellipsoid modified Box: 1 - 1 / R^2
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
