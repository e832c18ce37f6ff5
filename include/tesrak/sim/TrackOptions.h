#ifndef TESRAK_SIM_TRACKOPTIONS_H
#define TESRAK_SIM_TRACKOPTIONS_H

#include <cstddef>
#include <limits>

#include "TVector3.h"
#include "tesrak/Particles.h"     // species codes, species_from_pdg
#include "tesrak/Recombination.h" // RecombinationModel

/// @file
/// Configuration of a TrackSimulator.

namespace Tesrak {

/// Configuration of a TrackSimulator: a plain value, set once. Internal
/// units (MeV, mm; 1 kV/cm = 1e-4). Every member has its row in
/// kTrackOptionFields (tesrak/sim/OptionFields.h), which gives it its option
/// of tesrak-generate, its attribute in track files and in Python.
struct TrackOptions {
   int species = 3;        ///< species code, a row of particle_table() (tesrak/Particles.h); 3: muon
   double step = 1.0;      ///< mm
   /// Sample each step's loss at its midpoint energy T - step * mean / 2, so
   /// that ranges do not depend on the step; false: at the step's start.
   bool midpoint_energy = true;
   /// Multiple Coulomb scattering on; false: straight tracks.
   bool scattering = true;
   /// Per-step scattering widths that add up to Highland's width of the path
   /// travelled so far; false: Highland's width of every step on its own.
   bool cumulative_highland = true;
   /// Scattering with the single-scattering tail of the screened Rutherford
   /// cross section: a Gaussian of the soft collisions, the hard ones above a
   /// cut drawn one by one, Moliere's distribution over any path; false:
   /// cumulative Highland's Gaussian. Applies with scattering and
   /// cumulative_highland on only; per-step Highland has no tails.
   bool scattering_tails = true;
   /// Mean-conserving loss draws (truncated Landau, whole Vavilov, Gamma
   /// where a draw could be negative: no negative loss); false: the original
   /// draws, negative losses included (see
   /// Eloss::set_mean_conserving_fluctuations). The simulator's own choice,
   /// whatever the process-wide setting.
   bool mean_conserving_fluctuations = true;
   /// Model of the charge dQ that survives recombination.
   RecombinationModel recombination = RecombinationModel::ModifiedBox;
   /// Drift field and argon temperature of the recombination (ModifiedBox and
   /// Birks; the design's call keeps its own 0.273 kV/cm and 88 K). The
   /// temperature sets the liquid's density there only: the energy loss uses
   /// the density of Eloss, at 87.8 K.
   double field = 0.5e-4;     ///< drift field, internal units (0.5 kV/cm)
   double temperature = 87.8; ///< K, 83.8 to 150.7
   /// Direction of the drift field, any length (non-zero and finite): the
   /// angle phi between a step and it sets the ellipsoid modified Box's
   /// beta; the other models do not use it.
   TVector3 drift_direction{1, 0, 0};
   /// A track ends once it has travelled this far (mm), its last step cut
   /// to reach it exactly: for tracks leaving a detector of known size.
   double max_length = std::numeric_limits<double>::infinity();
   /// Largest number of points of one track; starts expected to exceed it
   /// are rejected before anything is allocated.
   std::size_t max_points = 100000000;
   /// Collisions handing the argon's electrons more than delta_ray_cut make
   /// delta rays, each an electron track of its own (the same batch, after
   /// its primary, with track_id and parent_id); the collisions below the
   /// cut lose the restricted mean with the variance of the same cross
   /// section, and recombine at that mean. false: every collision in the
   /// step's drawn loss, recombining at the drawn dE/dx.
   bool delta_rays = true;
   /// Kinetic energy above which a knocked-on electron is a delta ray, MeV.
   /// 0.3 MeV: its CSDA range in the liquid, 0.84 mm (NIST ESTAR), is below
   /// the default step and the wire pitches.
   double delta_ray_cut = 0.3;
};

} // namespace Tesrak

#endif
