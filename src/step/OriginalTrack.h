#ifndef TESRAK_SRC_STEP_ORIGINALTRACK_H
#define TESRAK_SRC_STEP_ORIGINALTRACK_H

// The original particle tracks (MCS::LineTrackSim, MCS::MCSTrackSim) as a
// configuration of the stepping loop: fixed steps, start-of-step loss, the
// original Birks call, straight (against the direction) or per-step
// Highland, written to an MCStrack (TrackRecord).
#include "Inlining.h"
#include "eloss/EnergyLossKinematics.h"
#include "mcs/TrackSteps.h"
#include "step/Deposit.h"
#include "step/Loss.h"
#include "step/Scattering.h"
#include "step/StepLoop.h"
#include "step/StepState.h"
#include "step/TrackRecord.h"

namespace Tesrak {
namespace stepping {

template <Scattering S>
class OriginalTrack {
   static_assert(S != Scattering::CumulativeHighland, "the original tracks scatter per step");

public:
   using Kinematics = detail::EnergyLossSteps;

   // Steps of `step` mm of the particle `eloss`.
   OriginalTrack(const Eloss& eloss, double step) : fEloss(eloss), fStep(step) {}

   // Every step is as long as the others; the track ends by its energy.
   TESRAK_ALWAYS_INLINE Step limit(const StepState&) const
   {
      Step step;
      step.s = fStep;
      return step;
   }

   // At the start of the step.
   TESRAK_ALWAYS_INLINE Kinematics kinematics(const StepState& st, Step& step) const
   {
      step.Tm = st.T;
      return Kinematics(fEloss, st.T);
   }

   TESRAK_ALWAYS_INLINE double momentum(const StepState&, const Kinematics& at) const { return at.mom(); }

   // The drawn loss, all of it deposited and lost by the particle.
   TESRAK_ALWAYS_INLINE void lose(StepState& st, Step& step, const Kinematics& at) const
   {
      step.dEdx = draw_dEdx(at, step.s, st.rng);
      step.dE = step.s * step.dEdx;
      step.dT = step.dE;
   }

   TESRAK_ALWAYS_INLINE double charge(const StepState&, const Step& step) const
   {
      return surviving_charge(step.dE, step.dEdx, fBirks);
   }

   TESRAK_ALWAYS_INLINE void scatter(StepState& st, const Step& step, const Kinematics& at) const
   {
      if constexpr (S == Scattering::Straight) {
         static_cast<void>(at);
         move_against(st, step.s);
      } else {
         deflect(st, per_step_highland(at.mcs_angle(step.s), step.s, st.rng), step.s);
      }
   }

   // The next energy; true when the track ends with this step.
   TESRAK_ALWAYS_INLINE bool advance(StepState& st, const Step& step) const
   {
      const double T_next = st.T - step.dT;
      if (MCS::track_ends(st.T, T_next, fEloss, step.s)) return true;
      st.T = T_next;
      return false;
   }

private:
   const Eloss& fEloss;
   double fStep;
   OriginalBirks fBirks;
};

// One original track for the entry point `who`: drawing from rng, or from
// gRandom (re-seeded first when automatic re-seeding is on) when rng is null.
// A failing call leaves the record as it was.
template <Scattering S>
void simulate_original_track(MCS::MCStrack& track, int particle, double T, const TVector3& start, TVector3 dir,
                             double step, TRandom* rng, const char* who)
{
   const MCS::RecordState before(track);
   const MCS::ParticleTrack p(track, particle, T, step, dir, rng == nullptr, who);
   MCS::run_or_restore(track, before, [&] {
      StepState st{T, start, dir, 0, {}, rng ? *rng : *gRandom};
      TrackRecord out(track, p.eloss, step, who);
      run_steps(OriginalTrack<S>(p.eloss, step), st, out);
   });
}

} // namespace stepping
} // namespace Tesrak

#endif
