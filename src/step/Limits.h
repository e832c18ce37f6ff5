#ifndef TESRAK_SRC_STEP_LIMITS_H
#define TESRAK_SRC_STEP_LIMITS_H

// How long a step is, and whether it is the track's last.
#include "Inlining.h"
#include "step/StepState.h"

namespace Tesrak {
namespace stepping {

// The last step of a track that has travelled `travelled` mm is cut to reach
// max_length exactly.
TESRAK_ALWAYS_INLINE void limit_to_length(Step& step, double travelled, double max_length)
{
   if (travelled + step.s >= max_length) {
      step.s = max_length - travelled;
      step.last = true;
   }
}

// Once the residual range at T is within one step, the step is cut to it and
// deposits all that is left. Only near the end, where T < 2.5 s S(T) (the
// range is then never much beyond a step), is the range worked out. Sets the
// mean loss S0 at T, which the end of the step uses again.
template <class Model>
TESRAK_ALWAYS_INLINE void limit_to_range(Step& step, double T, const Model& m)
{
   step.S0 = m.mean_loss(T);
   const double residual = T < 2.5 * step.s * step.S0 ? m.csda_range(T) : step.s + 1;
   if (residual <= step.s) {
      step.s = residual;
      step.last = true;
      step.to_rest = true;
   }
}

} // namespace stepping
} // namespace Tesrak

#endif
