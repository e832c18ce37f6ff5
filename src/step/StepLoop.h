#ifndef TESRAK_SRC_STEP_STEPLOOP_H
#define TESRAK_SRC_STEP_STEPLOOP_H

// The one stepping loop of every particle simulator. A step is the same short
// sequence of pieces for all of them; a simulator is a Track, a choice of
// pieces fixed at compile time (OriginalTrack.h, PhysicalTrack.h), and an
// Output that records the points (TrackRecord.h, BatchRecord.h).
//
// The order below is that of the draws and of the record: the point is
// recorded before the loss is drawn, the loss before the scattering's draws.
// What a piece computes without drawing or recording (the limits, the
// kinematics, the next energy) may come earlier than it did in a hand-written
// loop without changing any result. The next energy is worked out as soon as
// the loss is known: the chain from one step's energy to the next is what
// the loop waits for, and the record and the scattering overlap with it.
#include "Inlining.h"
#include "step/StepState.h"

namespace Tesrak {
namespace stepping {

template <class Track, class Output>
TESRAK_ALWAYS_INLINE void run_steps(const Track& track, StepState& st, Output& out)
{
   while (st.T > 0) {
      out.begin_point(st);                        // bounds, interrupts, room
      Step step = track.limit(st);                // the step's length and whether it is the last
      const auto at = track.kinematics(st, step); // at the step's energy
      out.point(st, track.momentum(st, at));      // position, direction, momentum
      track.lose(st, step, at);                   // the loss, drawn
      const bool end = track.advance(st, step);   // the next energy, or the end
      out.deposit(step, track.charge(st, step));  // what the loss leaves in the argon
      track.scatter(st, step, at);                // the next position and direction
      if (end) break;
   }
}

} // namespace stepping
} // namespace Tesrak

#endif
