#ifndef TESRAK_SRC_STEP_BATCHRECORD_H
#define TESRAK_SRC_STEP_BATCHRECORD_H

// The physical simulator's output: one track's points and deposits appended
// to a TrackBatch, its per-track columns when it is done, and the batch put
// back as it was when the track fails. Every column the simulator fills is
// written here and nowhere else.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Inlining.h"
#include "mcs/TrackSteps.h"
#include "step/StepState.h"
#include "tesrak/Recombination.h"
#include "tesrak/Units.h"
#include "tesrak/sim/TrackBatch.h"

namespace Tesrak {
namespace stepping {

namespace batch {

template <class T>
void grow(std::vector<T>& v, std::size_t n)
{
   // Geometric growth, so that many tracks appended one by one cost
   // amortised constant time per point.
   if (v.capacity() < n) v.reserve(std::max(n, 2 * v.capacity()));
}

// A point's columns.
TESRAK_FLATTEN inline void append_point(TrackBatch& out, const TVector3& pos, const TVector3& dir, double mom)
{
   out.x.push_back(pos.X());
   out.y.push_back(pos.Y());
   out.z.push_back(pos.Z());
   out.dirx.push_back(dir.X());
   out.diry.push_back(dir.Y());
   out.dirz.push_back(dir.Z());
   out.mom.push_back(mom);
}

// The deposit of the step from the point: dE MeV leaving q electrons, over a
// step of s mm at velocity beta (that of the energy its loss is drawn at),
// which starts at `time` (ns since the start of the track) and moves it on
// to the step's end.
TESRAK_FLATTEN inline void append_deposit(TrackBatch& out, double dE, double q, double s, double beta, double& time)
{
   out.dE.push_back(dE);
   out.dQ.push_back(q);
   out.photons.push_back(scintillation_photons(dE, q));
   out.dx.push_back(s);
   out.t.push_back(time);
   time += s / (beta * units::c_light);
}

[[noreturn]] TESRAK_NOINLINE inline void reached_max_points(std::size_t max_points)
{
   throw std::length_error("Tesrak::TrackSimulator::simulate: the track reached max_points = " +
                           std::to_string(max_points) + " points");
}

} // namespace batch

class BatchRecord {
public:
   // A track appended to `out`, stopped with std::length_error at max_points points.
   // time: ns at the first point (a delta ray's: when its parent knocked it
   // on, on its primary's clock).
   BatchRecord(TrackBatch& out, std::size_t max_points, double time = 0) :
      fOut(out), fMaxPoints(max_points), fFirstPoint(out.points()), fFirstTrack(out.tracks()), fTime(time)
   {
   }

   // Room for the expected points of the track after those the batch holds.
   void reserve(double expected)
   {
      const std::size_t n = static_cast<std::size_t>(expected) + fFirstPoint;
      for_each_point_column([&](const ColumnInfo&, auto member) { batch::grow(fOut.*member, n); });
   }

   // The bound on the points, and the thread's InterruptCheck asked every
   // InterruptCheck::kInterruptInterval points, so that a long track stops
   // when its caller (an interpreter's Ctrl-C) asks.
   void begin_point(const StepState&) const
   {
      if (fPoints == fMaxPoints) batch::reached_max_points(fMaxPoints);
      if (fPoints % MCS::InterruptCheck::kInterruptInterval == 0) MCS::poll_interrupt(fPoints);
   }

   void point(const StepState& st, double mom)
   {
      batch::append_point(fOut, st.pos, st.dir, mom);
      ++fPoints;
   }

   void deposit(const Step& step, double q)
   {
      batch::append_deposit(fOut, step.dE, q, step.s, step.beta, fTime);
      fRadiated += step.dT - step.dE - step.delta;
   }

   // The track's own columns, once its points are in.
   void finish_track(std::uint64_t index, int species, double T0, const TVector3& start, const TVector3& dir,
                     double length, int track_id = 0, int parent_id = -1, bool radiates = false)
   {
      fOut.offsets.push_back(fOut.points());
      fOut.index.push_back(index);
      fOut.species.push_back(species);
      fOut.T0.push_back(T0);
      fOut.start_x.push_back(start.X());
      fOut.start_y.push_back(start.Y());
      fOut.start_z.push_back(start.Z());
      fOut.dir_x.push_back(dir.X());
      fOut.dir_y.push_back(dir.Y());
      fOut.dir_z.push_back(dir.Z());
      fOut.length.push_back(length);
      fOut.track_id.push_back(track_id);
      fOut.parent_id.push_back(parent_id);
      fOut.radiated.push_back(radiates ? fRadiated : 0.0);
   }

   // The batch as it was before the track.
   void truncate() { fOut.truncate(fFirstPoint, fFirstTrack); }

private:
   TrackBatch& fOut;
   std::size_t fMaxPoints;
   std::size_t fFirstPoint, fFirstTrack;
   std::size_t fPoints = 0;
   double fTime; // ns since the start of the track (of its primary), at the next point
   double fRadiated = 0; // MeV escaping so far: what the steps lost but did not deposit or hand to delta rays
};

} // namespace stepping
} // namespace Tesrak

#endif
