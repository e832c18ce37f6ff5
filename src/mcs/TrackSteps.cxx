#include "mcs/TrackSteps.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace Tesrak {
namespace MCS {

namespace {

constexpr double kIonisationEnergy = 2.36e-5; // MeV per ionisation electron (23.6 eV)
constexpr double kArgonTemperature = 88.0;    // K
constexpr double kDriftField = 2.7300000000000003e-05; // 0.273 kV/cm in internal units
constexpr int kBirksIcarus = 1;
// The recombination model takes the stopping power scaled by this factor.
constexpr double kBirksdEdxScale = 1.391;

std::string energy_text(double T)
{
   char buf[64];
   std::snprintf(buf, sizeof buf, "%.17g", T);
   return buf;
}

} // namespace

void check_track_start(const Eloss& eloss, double T, double step)
{
   if (std::isinf(T) && T > 0) throw std::invalid_argument("Tesrak::MCS: kinetic energy is infinite");
   if (!(T > 0)) return; // no point is made
   // Overflowing kinematics make every sampled loss 0, whatever the step.
   if (!std::isfinite(eloss.get_mom(T)))
      throw std::invalid_argument("Tesrak::MCS: kinetic energy " + energy_text(T) + " MeV overflows the kinematics");
   if (step > 0 && T - step * eloss.get_mean_dEdx(T, 0) == T)
      throw std::invalid_argument("Tesrak::MCS: kinetic energy " + energy_text(T) + " MeV is too large for steps of " +
                                  energy_text(step) + " mm: a step's loss does not change it in double precision");
}

std::size_t expected_points(const Eloss& eloss, double T, double step)
{
   if (!(T > 0) || !(step > 0)) return 0;
   // The loss per step grows as the particle slows down, so the energy over
   // the loss at the start bounds the number of steps from above, roughly.
   const double estimate = T / (step * eloss.get_mean_dEdx(T, 0)) + 2;
   return estimate < 1e7 ? static_cast<std::size_t>(estimate) : 0;
}

void reserve_points(MCStrack& track, std::size_t more)
{
   const std::size_t n = track.x.size() + more;
   for (auto* list : {&track.x, &track.y, &track.z, &track.dirx, &track.diry, &track.dirz, &track.mom, &track.dQ})
      list->reserve(n);
}

void normalise(TVector3& dir)
{
   const double r = std::sqrt(dir.X() * dir.X() + dir.Y() * dir.Y() + dir.Z() * dir.Z());
   dir.SetXYZ(dir.X() * (1 / r), dir.Y() * (1 / r), dir.Z() * (1 / r));
}

void append_point(MCStrack& track, const TVector3& position, const TVector3& dir, double mom)
{
   track.x.push_back(position.X());
   track.y.push_back(position.Y());
   track.z.push_back(position.Z());
   track.dirx.push_back(dir.X());
   track.diry.push_back(dir.Y());
   track.dirz.push_back(dir.Z());
   track.mom.push_back(mom);
}

ParticleTrack::ParticleTrack(MCStrack& track, int particle, double T, double step, TVector3& dir, bool reseed) :
   eloss(particle, Eloss::NoReseed{})
{
   if (reseed && Eloss::get_auto_reseed()) gRandom->SetSeed(0);
   check_track_start(eloss, T, step);
   reserve_points(track, expected_points(eloss, T, step));
   track.N = 0;
   normalise(dir);
}

double deposit_charge(MCStrack& track, const Eloss& eloss, const LAr& lar, double T, double step, TRandom& rng)
{
   const double dEdx = eloss.get_dEdx(T, step, rng);
   const double dE = step * dEdx;
   const double electrons = dE / kIonisationEnergy;
   const double R = lar.recombine_Birks(dEdx * kBirksdEdxScale, kArgonTemperature, kDriftField, kBirksIcarus);
   track.dQ.push_back(R * electrons);
   return dE;
}

} // namespace MCS
} // namespace Tesrak
