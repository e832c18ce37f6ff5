#ifndef TESRAK_SRC_STEP_LOSS_H
#define TESRAK_SRC_STEP_LOSS_H

// The energy a step loses: drawn by Eloss's sampling at the step's
// kinematics, then shared between what the argon receives (dE) and what the
// particle loses (dT).
#include <cmath>

#include "Inlining.h"
#include "eloss/EnergyLossKinematics.h"
#include "step/StepState.h"

namespace Tesrak {
namespace stepping {

// What leaves the particle besides its collisions.
enum class Bremsstrahlung {
   None,      // heavy species: the whole loss is collisions
   Continuous // electrons: collisions drawn, bremsstrahlung at its mean, escaping
};

// The sampled dE/dx of a step of s mm at the kinematics `at`
// (Eloss::get_dEdx, bit for bit).
TESRAK_ALWAYS_INLINE double draw_dEdx(const detail::EnergyLossSteps& at, double s, TRandom& rng)
{
   return at.dEdx(s, rng);
}

// A drawn collision loss, all of it deposited. Electrons: the collision loss
// drawn around Berger-Seltzer's mean (Eloss draws around the heavy-particle
// Bethe mean), the radiative loss continuous, at its mean, and not deposited.
template <Bremsstrahlung B, class Model>
TESRAK_ALWAYS_INLINE void share_drawn_loss(Step& step, double dEdx, const Model& m)
{
   if constexpr (B == Bremsstrahlung::Continuous) {
      step.dEdx = dEdx * m.collision_over_bethe(step.Tm);
      step.dE = step.s * step.dEdx;
      step.dT = step.dE + step.s * (m.mean_loss(step.Tm) * (1 - m.collision_share(step.Tm)));
   } else {
      static_cast<void>(m);
      step.dEdx = dEdx;
      step.dE = step.s * dEdx;
      step.dT = step.dE;
   }
}

// A NaN or a negative normal draw makes no progress.
TESRAK_ALWAYS_INLINE void no_negative_loss(Step& step)
{
   if (!(step.dE >= 0)) {
      step.dE = 0;
      step.dT = 0;
      step.dEdx = 0;
   }
}

// A drawn loss above T is cut to T, the step shortened in proportion; the
// track ends there.
TESRAK_ALWAYS_INLINE void cut_to_energy(Step& step, double T)
{
   if (step.dT >= T) {
      const double f = T / step.dT;
      step.s = step.s * f;
      step.dE = step.dE * f;
      step.dT = T;
      step.last = true;
   }
}

// The last step, cut to the residual range: it deposits all of T but the
// radiative share, with the kinematics of its midpoint T / 2 (mass M, MeV).
template <class Model>
TESRAK_ALWAYS_INLINE void lose_the_rest(Step& step, double T, double M, const Model& m)
{
   step.Tm = 0.5 * T;
   step.p = std::sqrt((step.Tm + M) * (step.Tm + M) - M * M);
   step.beta = step.p / (step.Tm + M);
   step.dT = T;
   step.dE = T * m.collision_share(step.Tm);
   step.dEdx = step.dE / step.s;
}

} // namespace stepping
} // namespace Tesrak

#endif
