#ifndef TESRAK_SRC_STEP_DEPOSIT_H
#define TESRAK_SRC_STEP_DEPOSIT_H

// What a step's deposit leaves in the argon: the ionisation electrons that
// survive recombination, R(dE/dx) dE / W_ion (the photons of the physical
// simulator follow from them, scintillation_photons).
#include "ArgonConstants.h"
#include "Inlining.h"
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
