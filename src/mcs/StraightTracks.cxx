// Straight tracks: a toy with constant values, and a particle that spends
// its energy step by step along a line.
#include <iostream>
#include <stdexcept>
#include <string>

#include "mcs/TrackSteps.h"

namespace Tesrak {
namespace MCS {

void RotateUz(TVector3& ref, TVector3& v)
{
   const TVector3 u = ref.Unit();
   v.RotateUz(u);
}

void LineToyTrackSim(MCStrack& track, TVector3 start, TVector3 dir, int n, double step, int value)
{
   if (n < 0) throw std::invalid_argument("Tesrak::MCS::LineToyTrackSim: negative number of points " + std::to_string(n));
   check_point_bound(n, "LineToyTrackSim");
   const RecordState before(track);
   reserve_points(track, static_cast<std::size_t>(n));
   dir = dir.Unit();
   track.N = 0;
   const double v = value;
   run_or_restore(track, before, [&] {
      for (int i = 0; i < n; ++i) {
         poll_interrupt(static_cast<std::size_t>(i));
         append_point(track, start, dir, v);
         track.dQ.push_back(v);
         ++track.N;
         start.SetXYZ(start.X() - step * dir.X(), start.Y() - step * dir.Y(), start.Z() - step * dir.Z());
      }
   });
}

namespace {

void line_track(MCStrack& track, const ParticleTrack& p, double T, TVector3 start, const TVector3& dir, double step,
                TRandom& rng)
{
   const std::size_t bound = get_max_points();
   while (T > 0) {
      const std::size_t n = static_cast<std::size_t>(track.N);
      if (n == bound) check_point_bound(static_cast<double>(n) + 1, "LineTrackSim");
      poll_interrupt(n);
      ensure_room(track, p.eloss, T, step);
      const detail::EnergyLossSteps at_T(p.eloss, T);
      append_point(track, start, dir, at_T.mom());
      const double T_next = T - deposit_charge(track, p, at_T, step, rng);
      ++track.N;
      start.SetXYZ(start.X() - step * dir.X(), start.Y() - step * dir.Y(), start.Z() - step * dir.Z());
      if (track_ends(T, T_next, p.eloss, step)) break;
      T = T_next;
   }
}

void line_track_sim(MCStrack& track, int particle, double T, TVector3 start, TVector3 dir, double step, TRandom* rng)
{
   const RecordState before(track);
   const ParticleTrack p(track, particle, T, step, dir, rng == nullptr, "LineTrackSim");
   run_or_restore(track, before, [&] { line_track(track, p, T, start, dir, step, rng ? *rng : *gRandom); });
}

} // namespace

void LineTrackSim(MCStrack& track, int particle, double T, TVector3 start, TVector3 dir, double step)
{
   line_track_sim(track, particle, T, start, dir, step, nullptr);
   std::cout << track.N << std::endl;
}

void LineTrackSim(MCStrack& track, int particle, double T, TVector3 start, TVector3 dir, double step, TRandom& rng)
{
   line_track_sim(track, particle, T, start, dir, step, &rng);
}

} // namespace MCS
} // namespace Tesrak
