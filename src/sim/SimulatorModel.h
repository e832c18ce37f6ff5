#ifndef TESRAK_SRC_SIM_SIMULATORMODEL_H
#define TESRAK_SRC_SIM_SIMULATORMODEL_H

#include <memory>

#include "eloss/RestrictedLoss.h"
#include "sim/EnergyTable.h"
#include "step/ScatteringTails.h"
#include "tesrak/Eloss.h"
#include "tesrak/Recombination.h"
#include "tesrak/sim/TrackOptions.h"

namespace Tesrak {
namespace sim {

// Everything a TrackSimulator shares between its tracks, built once by the
// constructor and never changed after: the options, the species' energy-loss
// model, the recombination model and tables of the mean loss and the range.
struct SimulatorModel {
   explicit SimulatorModel(const TrackOptions& options);

   // Mean rate of kinetic-energy loss at T, MeV/mm: the Bethe mean
   // (get_mean_dEdx(T, 0)) for heavy species; collision plus radiative loss
   // for electrons.
   double mean_loss(double T) const { return EnergyTable::contains(T) ? loss(T) : exact_mean_loss(T); }
   // Continuous-slowing-down range of T, mm: the integral of dT / mean_loss.
   double csda_range(double T) const;
   // Electrons: the collision loss's share of the mean loss, and the ratio of
   // the Berger-Seltzer collision loss to the heavy-particle Bethe mean that
   // Eloss::get_dEdx draws around. Both 1 for heavy species.
   double collision_share(double T) const;
   double collision_over_bethe(double T) const;

   // The mean collision loss at T, MeV/mm: what a step deposits on average
   // (mean_loss times collision_share).
   double collision_mean(double T) const { return mean_loss(T) * collision_share(T); }
   // With delta rays: the mean collision loss below the cut, MeV/mm; the
   // mean number of delta rays per mm; the variance of the loss below the
   // cut per mm, MeV^2/mm (tabulated: each step asks for all three).
   double restricted_collision_mean(double T) const
   {
      return EnergyTable::contains(T) ? restricted(T) : exact_restricted_collision_mean(T);
   }
   double delta_rays_per_mm(double T) const
   {
      return EnergyTable::contains(T) ? delta_rate(T) : deltas.per_mm(collision_kinematics(T));
   }
   double soft_variance_per_mm(double T) const
   {
      return EnergyTable::contains(T) ? soft_variance(T) : deltas.soft_variance_per_mm(collision_kinematics(T));
   }
   double exact_restricted_collision_mean(double T) const;
   detail::CollisionKinematics collision_kinematics(double T) const;
   // With delta rays: the surviving fraction of the charge of all that a
   // track of T deposits down to rest, each deposit at the restricted mean
   // of its energy; what the step to rest recombines at.
   double rest_survival(double T) const;

   double exact_mean_loss(double T) const;
   double exact_collision_over_bethe(double T) const;

   TrackOptions options;
   Eloss eloss;
   Recombination recombination;
   TVector3 drift; // the options' drift_direction, of unit length
   bool electron;
   double mass;             // MeV
   double radiation_length; // mm
   double inverse_radiation_length; // 1 / mm
   stepping::SingleScattering single_scattering; // argon's cross section, for the scattering tails
   EnergyTable loss, range, share, over_bethe;
   detail::DeltaRays deltas;   // the hard collisions' cross section and cut
   EnergyTable rest_fraction;  // rest_survival on the table's nodes (with delta rays)
   EnergyTable restricted, delta_rate, soft_variance; // with delta rays
   // The electrons' model, that of the delta rays (this one for an electron
   // species; with delta rays only).
   std::shared_ptr<const SimulatorModel> electron_model;
   const SimulatorModel& delta_ray_model() const { return electron_model ? *electron_model : *this; }
};

} // namespace sim
} // namespace Tesrak

#endif
