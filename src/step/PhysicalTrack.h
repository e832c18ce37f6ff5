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
//    photons: dE / W_ph minus those electrons (BatchRecord);
//  - with delta rays (D): collisions above the cut knock on delta rays, kept
//    for the simulator to follow as tracks of their own; those below it lose
//    the restricted mean with the same cross section's variance
//    (eloss/RestrictedLoss.h), and recombine at that mean, the local density
//    of ionisation, rather than at the step's drawn loss. The step to rest
//    recombines at the mean survival of the deposits from T down to rest.
#include <cmath>
#include <optional>

#include "ArgonConstants.h"
#include "Inlining.h"
#include "eloss/EnergyLossKinematics.h"
#include "eloss/RestrictedLoss.h"
#include "sim/SimulatorModel.h"
#include "step/DeltaRayTracks.h"
#include "step/Deposit.h"
#include "step/Limits.h"
#include "step/Loss.h"
#include "step/Scattering.h"
#include "step/ScatteringTails.h"
#include "step/StepEnergy.h"
#include "step/StepState.h"
#include "step/TrackStart.h"
#include "tesrak/Units.h"

namespace Tesrak {
namespace stepping {

template <StepEnergy E, Scattering S, Bremsstrahlung B, bool D = false>
class PhysicalTrack {
public:
   // None for a step to rest, which draws nothing.
   using Kinematics = std::optional<detail::EnergyLossSteps>;

   explicit PhysicalTrack(const sim::SimulatorModel& m) : m(m) {}
   // With delta rays: those of the track `self`, which starts at `time` ns,
   // appended to `deltas`.
   PhysicalTrack(const sim::SimulatorModel& m, DeltaRayList& deltas, int self, double time) :
      m(m), fDeltas(&deltas), fSelf(self), fTime(time)
   {
   }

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
      if constexpr (D) {
         if (lose_restricted(st, step, *at)) return;
      }
      share_drawn_loss<B>(step, draw_dEdx(*at, step.s, st.rng), m);
      no_negative_loss(step);
      cut_to_energy(step, st.T);
   }

   // Before the scattering: st.dir is the step's own direction, the one
   // recorded at its point.
   TESRAK_ALWAYS_INLINE double charge(const StepState& st, const Step& step) const
   {
      if constexpr (D) {
         // The step to rest: the tabulated mean survival of the deposits from
         // T down to rest, for a model blind to the angle; an angle-dependent
         // one takes the step's angle at the rest's mean dE/dx.
         if (step.to_rest) {
            if (!m.recombination.depends_on_angle()) return step.dE / kArgonWion * m.rest_survival(2 * step.Tm);
            return surviving_charge(step.dE, step.dEdx, st.dir, m.drift, m.recombination);
         }
         return surviving_charge(step.dE, step.mean_dEdx, st.dir, m.drift, m.recombination);
      }
      return surviving_charge(step.dE, step.dEdx, st.dir, m.drift, m.recombination);
   }

   TESRAK_ALWAYS_INLINE void scatter(StepState& st, const Step& step, const Kinematics&) const
   {
      if constexpr (S == Scattering::Straight) {
         move_along(st, step.s);
      } else if constexpr (S == Scattering::PerStepHighland) {
         // The design's per-step Highland, its geometry too.
         deflect(st, per_step_highland(m.eloss.get_mcs_angle(step.Tm, step.s), step.s, st.rng), step.s);
      } else if constexpr (S == Scattering::ScreenedRutherford) {
         deflect_within_path(st, screened_rutherford(st.width, m.single_scattering, step.s, step.p, step.beta, m.eloss.get_charge(), st.rng),
                 step.s);
      } else {
         deflect_within_path(st, cumulative_highland(st.width, step.s, step.p, step.beta, m.eloss.get_charge(), m.inverse_radiation_length, st.rng),
                 step.s);
      }
      if constexpr (D && S != Scattering::Straight) {
         // The delta rays' momentum taken from the primary's, to first order
         // (straight tracks stay straight).
         if (step.delta > 0) {
            const TVector3 p = step.p * st.dir - fRecoil;
            const double r = length(p);
            if (r > 0) st.dir = (1 / r) * p;
            fRecoil.SetXYZ(0, 0, 0);
         }
      }
   }

   // The next energy and path; true when the track ends with this step. A
   // track that stops making progress ends: where a step's mean loss no
   // longer changes T. A step that lost nothing (a very short step without a
   // collision, drawn from the Gamma distribution) is followed by the next.
   TESRAK_ALWAYS_INLINE bool advance(StepState& st, const Step& step) const
   {
      st.travelled += step.s;
      if constexpr (D) fTime += step.s / (step.beta * units::c_light);
      const double T1 = st.T - step.dT;
      const bool stalled = !(T1 < st.T) && !(st.T - step.s * step.S0 < st.T);
      if (step.last || stalled || !std::isfinite(T1)) return true;
      st.T = T1;
      return false;
   }

private:
   // The soft collisions' loss and the delta rays of a step with delta rays
   // on; false (nothing done) where the cut is at or above T_max, whose
   // step draws all its collisions as without delta rays.
   TESRAK_ALWAYS_INLINE bool lose_restricted(StepState& st, Step& step, const detail::EnergyLossSteps& at) const
   {
      const double Tm = step.Tm;
      const detail::CollisionKinematics k{Tm, Tm + m.mass, at.k.beta2, at.k.gamma, m.electron ? 0.5 * Tm : at.k.Tmax};
      if (!(m.deltas.cut < k.Tmax)) {
         step.mean_dEdx = m.collision_mean(Tm);
         return false;
      }
      step.mean_dEdx = m.restricted_collision_mean(Tm);
      step.dE = detail::draw_soft_loss(step.s * step.mean_dEdx, step.s * m.soft_variance_per_mm(Tm), st.rng);
      step.dEdx = step.dE / step.s;
      step.dT = step.dE;
      if constexpr (B == Bremsstrahlung::Continuous) step.dT = step.dE + step.s * (m.mean_loss(Tm) * (1 - m.collision_share(Tm)));
      no_negative_loss(step);
      cut_to_energy(step, st.T);
      if (!(step.dT < st.T)) return true; // spent: nothing left to hand over (a last step at max_length goes on)
      // The delta rays where the mean free paths left run out: the path to
      // the next one is exponential in the mean free paths, whatever the
      // rate does from step to step (Geant4's number of interaction lengths
      // left), so that a step costs a comparison, a delta ray a logarithm.
      const double rate = m.delta_rays_per_mm(Tm); // per mm
      if (!(rate > 0)) return true;
      if (st.delta_left < 0) st.delta_left = -std::log(st.rng.Rndm());
      double where = 0; // mm into the step
      while (where + st.delta_left / rate < step.s) {
         where += st.delta_left / rate;
         st.delta_left = -std::log(st.rng.Rndm());
         const double Te = m.deltas.draw_energy(k, st.rng);
         const double phi = kTwoPi * st.rng.Rndm();
         // What the primary no longer has cannot be handed over.
         if (!(Te < st.T - step.dT)) continue;
         const double c = detail::delta_ray_cos_theta(Te, k.E, step.p);
         const double sn = std::sqrt((1 - c) * (1 + c));
         TVector3 dir(sn * std::cos(phi), sn * std::sin(phi), c);
         dir.RotateUz(st.dir);
         const TVector3 pos(st.pos.X() + where * st.dir.X(), st.pos.Y() + where * st.dir.Y(),
                            st.pos.Z() + where * st.dir.Z());
         // The time at the point, as the record counts it: the step's time
         // at the velocity of its loss's energy.
         fDeltas->push_back(DeltaRay{Te, pos, dir, fTime + where / (step.beta * units::c_light), fSelf});
         fRecoil = fRecoil + std::sqrt(Te * (Te + 2 * argon::kElectronMassPdg)) * dir;
         step.delta += Te;
         step.dT += Te;
      }
      st.delta_left -= (step.s - where) * rate;
      return true;
   }

   static constexpr double kTwoPi = 6.283185307179586;

   const sim::SimulatorModel& m;
   DeltaRayList* fDeltas = nullptr;
   int fSelf = 0;
   mutable TVector3 fRecoil{0, 0, 0}; // the step's delta rays' momentum, MeV
   mutable double fTime = 0;           // ns at the start of the step
};

} // namespace stepping
} // namespace Tesrak

#endif
