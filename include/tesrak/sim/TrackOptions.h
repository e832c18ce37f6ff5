#ifndef TESRAK_SIM_TRACKOPTIONS_H
#define TESRAK_SIM_TRACKOPTIONS_H

#include <cstddef>

#include "tesrak/Export.h"

namespace Tesrak {

// How the ionisation electrons that escape recombination are computed.
enum class RecombinationModel {
   ModifiedBox, // ArgoNeuT, JINST 8 (2013) P08005: alpha = 0.93, beta = 0.212 (kV/cm)(g/cm^2)/MeV
   Birks,       // ICARUS, NIM A 523 (2004) 275: A = 0.800, k = 0.0486 (kV/cm)(g/cm^2)/MeV
   Design,      // the design's tracks: ICARUS Birks at 0.273 kV/cm and 88 K on dE/dx x 1.391
};

// Configuration of a TrackSimulator: a plain value, set once. Internal
// units (MeV, mm; 1 kV/cm = 1e-4).
struct TrackOptions {
   int species = 3;        // 1 pion, 2 kaon, 3 muon, 4 proton, 5 electron (see species_from_pdg)
   double step = 1.0;      // mm
   // Sample each step's loss at its midpoint energy T - step * mean / 2, so
   // that ranges do not depend on the step; false: at the step's start.
   bool midpoint_energy = true;
   bool scattering = true;
   // Per-step scattering widths that add up to Highland's width of the path
   // travelled so far; false: Highland's width of every step on its own.
   bool cumulative_highland = true;
   RecombinationModel recombination = RecombinationModel::ModifiedBox;
   double field = 0.5e-4;     // drift field, internal units (0.5 kV/cm)
   double temperature = 87.8; // K
   // Largest number of points of one track; starts expected to exceed it
   // are rejected before anything is allocated.
   std::size_t max_points = 100000000;
};

// Species code of a PDG particle code: +-211 pion, +-321 kaon, +-13 muon,
// 2212 proton, +-11 electron. Throws std::invalid_argument for others.
TESRAK_EXPORT int species_from_pdg(int pdg);

} // namespace Tesrak

#endif
