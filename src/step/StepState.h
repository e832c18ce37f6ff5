#ifndef TESRAK_SRC_STEP_STEPSTATE_H
#define TESRAK_SRC_STEP_STEPSTATE_H

// The plain state a track carries from step to step, and what one step works
// out on the way, piece by piece (see StepLoop.h).
#include "TRandom.h"
#include "TVector3.h"

namespace Tesrak {
namespace stepping {

// What cumulative Highland scattering, and scattering with tails, remember
// of the path so far.
struct PathWidth {
   double x = 0;         // radiation lengths travelled
   double W = 0;         // sum of (13.6 MeV / (beta p))^2 dx over the steps so far
   double previous2 = 0; // Highland's squared width of the path so far
   double hard_left = -1; // scattering tails: mean free paths to the next hard scatter (< 0: not drawn yet)
};

// A track between two steps.
struct StepState {
   double T;             // kinetic energy, MeV
   TVector3 pos;         // mm
   TVector3 dir;         // unit direction
   double travelled;     // path so far, mm
   PathWidth width;      // for cumulative Highland scattering and its tails
   TRandom& rng;
   double delta_left = -1; // delta rays: mean free paths to the next one (< 0: not drawn yet)
};

// One step: its length and end from the limits, the energy it is taken at,
// and its loss.
struct Step {
   double s;             // length, mm
   bool last = false;    // the track ends with this step
   bool to_rest = false; // within the residual range: the step deposits all that is left
   double S0 = 0;        // mean loss at the step's start, MeV/mm (where the limits need it)
   double Tm = 0;        // kinetic energy the loss and scattering are taken at, MeV
   double p = 0;         // momentum at Tm, MeV
   double beta = 0;      // velocity at Tm, over c
   double dEdx = 0;      // loss over length, MeV/mm, as recombination sees it
   double dE = 0;        // energy deposited, MeV
   double dT = 0;        // kinetic energy lost, MeV
   double delta = 0;     // of dT, carried off by delta rays, MeV
   double mean_dEdx = 0; // with delta rays: the soft collisions' mean loss, MeV/mm, as recombination sees it
};

} // namespace stepping
} // namespace Tesrak

#endif
