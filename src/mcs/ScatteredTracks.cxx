// Tracks bent by multiple Coulomb scattering. Each step scatters in two
// independent planes of the track-local frame (local z along the direction)
// with two correlated normal draws per plane: for a step s and width theta0,
//   offset     = g_a s theta0 / sqrt(12) + s g_b theta0 / 2,
//   deflection = g_b theta0,
// which gives the Gaussian joint distribution of lateral offset and angle
// (PDG Review of Particle Physics, "Passage of particles through matter").
#include <cmath>
#include <iostream>
#include <stdexcept>

#include "TRandom.h"
#include "mcs/TrackSteps.h"

namespace Tesrak {
namespace MCS {

namespace {

constexpr double kSqrt12 = 3.4641016151377544;

void mcs_track(MCStrack& track, const ParticleTrack& p, double T, TVector3 start, TVector3 dir, double step,
               TRandom& rng)
{
   const std::size_t bound = get_max_points();
   while (T > 0) {
      const std::size_t n = static_cast<std::size_t>(track.N);
      if (n == bound) check_point_bound(static_cast<double>(n) + 1, "MCSTrackSim");
      poll_interrupt(n);
      ensure_room(track, p.eloss, T, step);
      const detail::EnergyLossSteps at_T(p.eloss, T);
      append_point(track, start, dir, at_T.mom());
      const double dE = deposit_charge(track, p, at_T, step, rng);

      const double g1 = rng.Gaus(0, 1);
      const double g2 = rng.Gaus(0, 1);
      const double g3 = rng.Gaus(0, 1);
      const double g4 = rng.Gaus(0, 1);
      const double theta0 = at_T.mcs_angle(step);
      const double offset1 = g1 * step * theta0 / kSqrt12 + step * g2 * theta0 * 0.5;
      const double angle1 = g2 * theta0;
      const double offset2 = g3 * step * theta0 / kSqrt12 + step * g4 * theta0 * 0.5;
      const double angle2 = g4 * theta0;

      // Both the displacement and the new direction are rotated with the
      // direction at the start of the step (RotateUz, its unit vector taken
      // once).
      const TVector3 u = dir.Unit();
      TVector3 d(offset1, offset2, step);
      d.RotateUz(u);
      start = start + d;
      TVector3 w(std::tan(angle1), std::tan(angle2), 1);
      w.RotateUz(u);
      dir = w.Unit();
      ++track.N;
      const double T_next = T - dE;
      if (track_ends(T, T_next, p.eloss, step)) break;
      T = T_next;
   }
}

void mcs_track_sim(MCStrack& track, int particle, double T, TVector3 start, TVector3 dir, double step, TRandom* rng)
{
   const RecordState before(track);
   const ParticleTrack p(track, particle, T, step, dir, rng == nullptr, "MCSTrackSim");
   run_or_restore(track, before, [&] { mcs_track(track, p, T, start, dir, step, rng ? *rng : *gRandom); });
}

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
      px = g1 * L * theta0 / kSqrt12 + ax * L + g2 * L * theta0 * 0.5 + px;
      ax = ax + g2 * theta0;
      py = g3 * L * theta0 / kSqrt12 + ay * L + g4 * L * theta0 * 0.5 + py;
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
   mcs_track_sim(track, particle, T, start, dir, step, nullptr);
   std::cout << track.N << std::endl;
}

void MCSTrackSim(MCStrack& track, int particle, double T, TVector3 start, TVector3 dir, double step, TRandom& rng)
{
   mcs_track_sim(track, particle, T, start, dir, step, &rng);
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
