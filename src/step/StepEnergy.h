#ifndef TESRAK_SRC_STEP_STEPENERGY_H
#define TESRAK_SRC_STEP_STEPENERGY_H

// The kinetic energy a step's loss and scattering are taken at.
#include "Inlining.h"

namespace Tesrak {
namespace stepping {

enum class StepEnergy {
   Start,   // the energy at the start of the step
   Midpoint // the energy halfway along it
};

// The step's energy from T at its start, for a step of s mm with mean loss
// S0 at T. The midpoint comes from one fixed-point iteration of
// T_m = T - s S(T_m) / 2 from T_m = T, so that the mean loss of a step is the
// integral of S over it to third order in s and ranges do not depend on the
// step; mean_loss(T) is S.
template <StepEnergy E, class MeanLoss>
TESRAK_ALWAYS_INLINE double step_energy(double T, double s, double S0, const MeanLoss& mean_loss)
{
   if constexpr (E == StepEnergy::Start) {
      static_cast<void>(s);
      static_cast<void>(S0);
      static_cast<void>(mean_loss);
      return T;
   } else {
      double Tm = T - 0.5 * s * S0;
      Tm = T - 0.5 * s * mean_loss(Tm > 0 ? Tm : 0.5 * T);
      if (!(Tm > 0)) Tm = 0.5 * T;
      return Tm;
   }
}

} // namespace stepping
} // namespace Tesrak

#endif
