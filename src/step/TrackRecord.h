#ifndef TESRAK_SRC_STEP_TRACKRECORD_H
#define TESRAK_SRC_STEP_TRACKRECORD_H

// The original tracks' output: points appended to an MCStrack, under the
// process-wide bound on the points, polling the thread's InterruptCheck, the
// lists grown from the range left when they are full. The caller puts the
// record back when the track fails (MCS::RecordState).
#include <cstddef>

#include "mcs/TrackSteps.h"
#include "step/StepState.h"

namespace Tesrak {
namespace stepping {

class TrackRecord {
public:
   // Steps of `step` mm of the particle `eloss`, for the entry point `who`.
   TrackRecord(MCS::MCStrack& track, const Eloss& eloss, double step, const char* who) :
      fTrack(track), fEloss(eloss), fStep(step), fWho(who), fBound(MCS::get_max_points())
   {
   }

   void begin_point(const StepState& st) const
   {
      const std::size_t n = static_cast<std::size_t>(fTrack.N);
      if (n == fBound) MCS::check_point_bound(static_cast<double>(n) + 1, fWho);
      MCS::poll_interrupt(n);
      MCS::ensure_room(fTrack, fEloss, st.T, fStep);
   }

   void point(const StepState& st, double mom) const { MCS::append_point(fTrack, st.pos, st.dir, mom); }

   // The step's charge; the point is then complete.
   void deposit(const Step&, double q) const
   {
      fTrack.dQ.push_back(q);
      ++fTrack.N;
   }

private:
   MCS::MCStrack& fTrack;
   const Eloss& fEloss;
   double fStep;
   const char* fWho;
   std::size_t fBound;
};

} // namespace stepping
} // namespace Tesrak

#endif
