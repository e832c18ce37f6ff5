// Straight tracks: a toy with constant values, and a particle that spends
// its energy step by step along a line.
#include <stdexcept>
#include <string>

#include "mcs/PointCountPrinting.h"
#include "mcs/TrackSteps.h"
#include "step/OriginalTrack.h"

namespace Tesrak {
namespace MCS {

void RotateUz(TVector3& ref, TVector3& v)
{
   // TVector3::RotateUz expects a unit vector; normalising a copy leaves the caller's ref
   // unchanged.
   const TVector3 u = ref.Unit();
   v.RotateUz(u);
}

void LineToyTrackSim(MCStrack& track, TVector3 start, TVector3 dir, int n, double step, int value)
{
   // Must precede the cast below: a negative n passes check_point_bound and would become a huge
   // size_t.
   if (n < 0) throw std::invalid_argument("Tesrak::MCS::LineToyTrackSim: negative number of points " + std::to_string(n));
   check_point_bound(n, "LineToyTrackSim");
   // Taken before N is reset, so that a failure in the loop brings back the old N as well as the
   // list sizes.
   const RecordState before(track);
   reserve_points(track, static_cast<std::size_t>(n));
   dir = dir.Unit();
   // The lists are not cleared: new points go after those already held, while N counts this call's
   // alone.
   track.N = 0;
   const double v = value;
   run_or_restore(track, before, [&] {
      for (int i = 0; i < n; ++i) {
         poll_interrupt(static_cast<std::size_t>(i));
         append_point(track, start, dir, v);
         track.dQ.push_back(v);
         ++track.N;
         // Successive points lie against dir: with start z = 0, dir (0, 0, 1) and step 2 they are
         // at z = 0, -2, -4.
         start.SetXYZ(start.X() - step * dir.X(), start.Y() - step * dir.Y(), start.Z() - step * dir.Z());
      }
   });
}

void LineTrackSim(MCStrack& track, int particle, double T, TVector3 start, TVector3 dir, double step)
{
   stepping::simulate_original_track<stepping::Scattering::Straight>(track, particle, T, start, dir, step, nullptr,
                                                                     "LineTrackSim");
   print_point_count(track.N);
}

void LineTrackSim(MCStrack& track, int particle, double T, TVector3 start, TVector3 dir, double step, TRandom& rng)
{
   stepping::simulate_original_track<stepping::Scattering::Straight>(track, particle, T, start, dir, step, &rng,
                                                                     "LineTrackSim");
}

} // namespace MCS
} // namespace Tesrak
