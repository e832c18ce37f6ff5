#ifndef TESRAK_SRC_STEP_PHYSICALTRACK_H
#define TESRAK_SRC_STEP_PHYSICALTRACK_H

// The physical simulator (TrackSimulator) as a configuration of the stepping
// loop, its pieces chosen from TrackOptions and the species:
//  - limits: max_length, and the last step cut to the residual range, which
//    deposits all that is left;
//  - the loss drawn at the step's start or midpoint energy; a drawn loss
//    above T is cut to T, the step shortened in proportion;
//  - electrons lose energy by collisions (Berger-Seltzer) and continuously by
//    bremsstrahlung; the step deposits only the collision loss;
//  - straight steps, per-step or cumulative Highland scattering, or
//    scattering with the single-scattering tail;
//  - charge: the electrons surviving the options' recombination model (the
//    ellipsoid modified Box at the step's angle to drift_direction);
//    photons: dE / W_ph minus those electrons (BatchRecord).
#include <cmath>
#include <optional>

#include "Inlining.h"
#include "eloss/EnergyLossKinematics.h"
#include "sim/SimulatorModel.h"
#include "step/Deposit.h"
#include "step/Limits.h"
#include "step/Loss.h"
#include "step/Scattering.h"
#include "step/ScatteringTails.h"
#include "step/StepEnergy.h"
#include "step/StepState.h"

namespace Tesrak {
namespace stepping {

template <StepEnergy E, Scattering S, Bremsstrahlung B>
class PhysicalTrack {
public:
   // None for a step to rest, which draws nothing.
   using Kinematics = std::optional<detail::EnergyLossSteps>;

   explicit PhysicalTrack(const sim::SimulatorModel& m) : m(m) {}

   TESRAK_ALWAYS_INLINE Step limit(const StepState& st) const
   {
      Step step;
      step.s = m.options.step;
      limit_to_length(step, st.travelled, m.options.max_length);
      limit_to_range(step, st.T, m);
      return step;
   }

   TESRAK_ALWAYS_INLINE Kinematics kinematics(const StepState& st, Step& step) const
   {
      if (step.to_rest) return std::nullopt;
      step.Tm = step_energy<E>(st.T, step.s, step.S0, [this](double T) { return m.mean_loss(T); });
      return Kinematics(std::in_place, m.eloss, step.Tm);
   }

   // As Eloss::get_mom, at the start of the step.
   TESRAK_ALWAYS_INLINE double momentum(const StepState& st, const Kinematics&) const
   {
      const double T = st.T, M = m.mass;
      return std::sqrt((T + M) * (T + M) - M * M);
   }

   TESRAK_ALWAYS_INLINE void lose(StepState& st, Step& step, const Kinematics& at) const
   {
      if (!at) {
         lose_the_rest(step, st.T, m.mass, m);
         return;
      }
      step.p = at->mom();
      step.beta = at->k.beta;
      share_drawn_loss<B>(step, draw_dEdx(*at, step.s, st.rng), m);
      no_negative_loss(step);
      cut_to_energy(step, st.T);
   }

   // Before the scattering: st.dir is the step's own direction, the one
   // recorded at its point.
   TESRAK_ALWAYS_INLINE double charge(const StepState& st, const Step& step) const
   {
      return surviving_charge(step.dE, step.dEdx, st.dir, m.drift, m.recombination);
   }

   TESRAK_ALWAYS_INLINE void scatter(StepState& st, const Step& step, const Kinematics&) const
   {
      if constexpr (S == Scattering::Straight) {
         move_along(st, step.s);
      } else if constexpr (S == Scattering::PerStepHighland) {
         deflect(st, per_step_highland(m.eloss.get_mcs_angle(step.Tm, step.s), step.s, st.rng), step.s);
      } else if constexpr (S == Scattering::ScreenedRutherford) {
         deflect(st, screened_rutherford(st.width, m.single_scattering, step.s, step.p, step.beta, m.eloss.get_charge(), st.rng),
                 step.s);
      } else {
         deflect(st, cumulative_highland(st.width, step.s, step.p, step.beta, m.eloss.get_charge(), m.inverse_radiation_length, st.rng),
                 step.s);
      }
   }

   // The next energy and path; true when the track ends with this step. A
   // track that stops making progress ends: where a step's mean loss no
   // longer changes T. A step that lost nothing (a very short step without a
   // collision, drawn from the Gamma distribution) is followed by the next.
   TESRAK_ALWAYS_INLINE bool advance(StepState& st, const Step& step) const
   {
      st.travelled += step.s;
      const double T1 = st.T - step.dT;
      const bool stalled = !(T1 < st.T) && !(st.T - step.s * step.S0 < st.T);
      if (step.last || stalled || !std::isfinite(T1)) return true;
      st.T = T1;
      return false;
   }

private:
   const sim::SimulatorModel& m;
};

} // namespace stepping
} // namespace Tesrak

#endif
