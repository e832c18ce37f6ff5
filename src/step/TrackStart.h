#ifndef TESRAK_SRC_STEP_TRACKSTART_H
#define TESRAK_SRC_STEP_TRACKSTART_H

// The checks every particle simulator makes of a start before anything is
// recorded, and its unit direction. Each entry point puts its own name in
// front of the message: `fail(what)` throws.
#include <cmath>
#include <string>

#include "NumberText.h"
#include "TVector3.h"
#include "tesrak/Eloss.h"

namespace Tesrak {
namespace stepping {

// Overflowing kinematics make every sampled loss 0, whatever the step.
// Returns the momentum at T (MeV).
template <class Fail>
double check_kinematics(const Eloss& eloss, double T, const Fail& fail)
{
   const double p = eloss.get_mom(T);
   if (!std::isfinite(p)) fail("kinetic energy " + detail::number_text(T) + " MeV overflows the kinematics");
   return p;
}

// A step whose mean loss `loss` (MeV) does not change T would never end the
// track.
template <class Fail>
void check_step_changes_energy(double T, double loss, double step, const Fail& fail)
{
   if (T - loss == T)
      fail("kinetic energy " + detail::number_text(T) + " MeV is too large for steps of " + detail::number_text(step) +
           " mm: a step's loss does not change it in double precision");
}

// |v|.
inline double length(const TVector3& v) { return std::sqrt(v.X() * v.X() + v.Y() * v.Y() + v.Z() * v.Z()); }

// v times 1/r, r = |v|: the unit direction every simulator starts from (a
// zero v gives NaN components).
inline TVector3 unit_direction(const TVector3& v, double r)
{
   return TVector3(v.X() * (1 / r), v.Y() * (1 / r), v.Z() * (1 / r));
}

} // namespace stepping
} // namespace Tesrak

#endif
