#ifndef TESRAK_SRC_STEP_DEPOSIT_H
#define TESRAK_SRC_STEP_DEPOSIT_H

// What a step's deposit leaves in the argon: the ionisation electrons that
// survive recombination, R(dE/dx) dE / W_ion (the photons of the physical
// simulator follow from them, scintillation_photons).
#include "ArgonConstants.h"
#include "Inlining.h"
#include "TVector3.h"
#include "lar/BirksIcarus.h"
#include "tesrak/Recombination.h"

namespace Tesrak {
namespace stepping {

// dE MeV deposited at a stopping power dEdx (MeV/mm), with the surviving
// fraction recombine(dEdx).
template <class Recombine>
TESRAK_ALWAYS_INLINE double surviving_charge(double dE, double dEdx, const Recombine& recombine)
{
   const double electrons = dE / kArgonWion;
   return recombine(dEdx) * electrons;
}

// The same for a step along the unit direction dir, with a recombination
// that may depend on the step's angle to the (unit) drift direction: the
// cosine is worked out only for a model that needs it, and the other models
// give the charge above to the bit.
TESRAK_ALWAYS_INLINE double surviving_charge(double dE, double dEdx, const TVector3& dir, const TVector3& drift,
                                             const Recombination& recombination)
{
   if (!recombination.depends_on_angle()) return surviving_charge(dE, dEdx, recombination);
   const double cos_phi = dir.Dot(drift);
   return surviving_charge(dE, dEdx, [&](double x) { return recombination(x, cos_phi); });
}

// The original tracks' recombination: LAr::recombine_Birks at 88 K and
// 0.273 kV/cm on the stopping power scaled by 1.391.
class OriginalBirks {
public:
   OriginalBirks() : fBirks(argon::kReferenceTemperature, argon::kReferenceField) {}
   double operator()(double dEdx) const { return fBirks(dEdx * argon::kReferencedEdxScale); }

private:
   detail::BirksIcarus fBirks;
};

} // namespace stepping
} // namespace Tesrak

#endif
