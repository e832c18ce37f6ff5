#ifndef TESRAK_SRC_SIM_SIMULATORMODEL_H
#define TESRAK_SRC_SIM_SIMULATORMODEL_H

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
};

} // namespace sim
} // namespace Tesrak

#endif
