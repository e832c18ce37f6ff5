// Tracks bent by multiple Coulomb scattering: a particle stepping with
// per-step Highland scattering (the scattering of a step is in
// step/Scattering.h), and a fixed random walk of the same correlated offsets
// and deflections.
#include <cmath>
#include <stdexcept>

#include "TRandom.h"
#include "mcs/PointCountPrinting.h"
#include "mcs/TrackSteps.h"
#include "step/OriginalTrack.h"

namespace Tesrak {
namespace MCS {

namespace {

void multi_scatt_walk(MCStrack& track, int n, const std::vector<double>& start, const std::vector<double>& angles,
                      TRandom& rng)
{
   if (start.size() < 3)
      throw std::invalid_argument("Tesrak::MCS::MultiScattSim: start needs x, y, z; got " +
                                  std::to_string(start.size()) + " entries");
   if (angles.size() < 2)
      throw std::invalid_argument("Tesrak::MCS::MultiScattSim: angles needs theta and phi; got " +
                                  std::to_string(angles.size()) + " entries");
   check_point_bound(n, "MultiScattSim");
   constexpr double L = 20;                          // mm between points
   constexpr double theta0 = 0.0021213203435596424; // 0.003 / sqrt(2) rad

   // The walk is built in lists of its own and replaces x, y and z only when
   // complete, so that a failure leaves the record as it was.
   std::vector<double> x, y, z;
   if (n > 0) {
      x.reserve(n);
      y.reserve(n);
      z.reserve(n);
   }
   TVector3 u;
   u.SetMagThetaPhi(1, angles[0], angles[1]);
   // Position relative to the start in the frame whose z axis is u, and the
   // accumulated plane angles; the lateral position uses the small-angle
   // form angle * L.
   double px = 0, py = 0, pz = 0, ax = 0, ay = 0;
   for (int i = 0; i < n; ++i) {
      poll_interrupt(static_cast<std::size_t>(i));
      const double g1 = rng.Gaus(0, 1);
      const double g2 = rng.Gaus(0, 1);
      const double g3 = rng.Gaus(0, 1);
      const double g4 = rng.Gaus(0, 1);
      pz = pz + 20;
      px = g1 * L * theta0 / stepping::kSqrt12 + ax * L + g2 * L * theta0 * 0.5 + px;
      ax = ax + g2 * theta0;
      py = g3 * L * theta0 / stepping::kSqrt12 + ay * L + g4 * L * theta0 * 0.5 + py;
      ay = ay + g4 * theta0;
      TVector3 v(px, py, pz);
      RotateUz(u, v);
      x.push_back(start[0] + v.X());
      y.push_back(start[1] + v.Y());
      z.push_back(start[2] + v.Z());
   }
   track.x.swap(x);
   track.y.swap(y);
   track.z.swap(z);
   track.N = n > 0 ? n : 0;
}

} // namespace

void MCSTrackSim(MCStrack& track, int particle, double T, TVector3 start, TVector3 dir, double step)
{
   stepping::simulate_original_track<stepping::Scattering::PerStepHighland>(track, particle, T, start, dir, step,
                                                                            nullptr, "MCSTrackSim");
   print_point_count(track.N);
}

void MCSTrackSim(MCStrack& track, int particle, double T, TVector3 start, TVector3 dir, double step, TRandom& rng)
{
   stepping::simulate_original_track<stepping::Scattering::PerStepHighland>(track, particle, T, start, dir, step,
                                                                            &rng, "MCSTrackSim");
}

void MultiScattSim(MCStrack& track, int n, std::vector<double> start, std::vector<double> angles)
{
   multi_scatt_walk(track, n, start, angles, *gRandom);
}

void MultiScattSim(MCStrack& track, int n, std::vector<double> start, std::vector<double> angles, TRandom& rng)
{
   multi_scatt_walk(track, n, start, angles, rng);
}

} // namespace MCS
} // namespace Tesrak
