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
   reserve_points(track, static_cast<std::size_t>(n));
   dir = dir.Unit();
   track.N = 0;
   const double v = value;
   for (int i = 0; i < n; ++i) {
      append_point(track, start, dir, v);
      track.dQ.push_back(v);
      ++track.N;
      start.SetXYZ(start.X() - step * dir.X(), start.Y() - step * dir.Y(), start.Z() - step * dir.Z());
   }
}

namespace {

void line_track(MCStrack& track, const ParticleTrack& p, double T, TVector3 start, const TVector3& dir, double step,
                TRandom& rng)
{
   while (T > 0) {
      append_point(track, start, dir, p.eloss.get_mom(T));
      T = T - deposit_charge(track, p.eloss, p.lar, T, step, rng);
      ++track.N;
      start.SetXYZ(start.X() - step * dir.X(), start.Y() - step * dir.Y(), start.Z() - step * dir.Z());
   }
}

} // namespace

void LineTrackSim(MCStrack& track, int particle, double T, TVector3 start, TVector3 dir, double step)
{
   const ParticleTrack p(track, particle, T, step, dir, true);
   line_track(track, p, T, start, dir, step, *gRandom);
   std::cout << track.N << std::endl;
}

void LineTrackSim(MCStrack& track, int particle, double T, TVector3 start, TVector3 dir, double step, TRandom& rng)
{
   const ParticleTrack p(track, particle, T, step, dir, false);
   line_track(track, p, T, start, dir, step, rng);
}

} // namespace MCS
} // namespace Tesrak
