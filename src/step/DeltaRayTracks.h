#ifndef TESRAK_SRC_STEP_DELTARAYTRACKS_H
#define TESRAK_SRC_STEP_DELTARAYTRACKS_H

// The delta rays a step knocks on, kept for the simulator to follow as
// electron tracks of their own once their parent is done.
#include <vector>

#include "TVector3.h"

namespace Tesrak {
namespace stepping {

struct DeltaRay {
   double T;       // kinetic energy, MeV
   TVector3 pos;   // where it starts, mm
   TVector3 dir;   // unit direction
   double t;       // when, ns since the start of its primary
   int parent;     // track_id of the track that knocked it on
};

using DeltaRayList = std::vector<DeltaRay>;

} // namespace stepping
} // namespace Tesrak

#endif
