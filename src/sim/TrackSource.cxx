// Starts of the tracks of a run, drawn from each track's own generator in a
// fixed order: energy, then position, then direction.
#include "tesrak/sim/TrackSource.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "NumberText.h"
#include "tesrak/MCSSim.h"

namespace Tesrak {

namespace {

constexpr double kTwoPi = 6.283185307179586;

[[noreturn]] void bad(const std::string& what) { throw std::invalid_argument("Tesrak::TrackSource: " + what); }

bool finite(const TVector3& v) { return std::isfinite(v.X()) && std::isfinite(v.Y()) && std::isfinite(v.Z()); }

// The same inverse for indices so steep that T^g1 leaves the doubles at an
// end of the range: every power taken relative to the end where the density
// is largest, as a ratio in (0, 1] that may underflow harmlessly to 0.
double power_law_by_logarithms(double T_min, double T_max, double g1, double u)
{
   const double span = std::log(T_max / T_min);
   if (g1 < 0) // mass at T_min: T^g1 = T_min^g1 (1 - (1 - (T_max/T_min)^g1) u)
      return T_min * std::exp(std::log1p(std::expm1(g1 * span) * u) / g1);
   // mass at T_max: T^g1 = T_max^g1 (1 - (1 - (T_min/T_max)^g1) (1 - u))
   return T_max * std::exp(std::log1p(std::expm1(-g1 * span) * (1 - u)) / g1);
}

} // namespace

void TrackSource::validate() const
{
   switch (energy) {
   case Energy::Fixed:
      if (!(T_min >= 0) || !std::isfinite(T_min)) bad("T_min " + detail::number_text(T_min) + " MeV is not finite and >= 0");
      break;
   case Energy::Uniform:
      if (!(T_min >= 0 && T_min <= T_max) || !std::isfinite(T_max))
         bad("Uniform energies need 0 <= T_min <= T_max < inf; got " + detail::number_text(T_min) + ", " + detail::number_text(T_max) + " MeV");
      break;
   case Energy::LogUniform:
   case Energy::PowerLaw:
      if (!(T_min > 0 && T_min <= T_max) || !std::isfinite(T_max))
         bad("LogUniform and PowerLaw energies need 0 < T_min <= T_max < inf; got " + detail::number_text(T_min) + ", " +
             detail::number_text(T_max) + " MeV");
      if (energy == Energy::PowerLaw && !std::isfinite(power_index))
         bad("power_index " + detail::number_text(power_index) + " is not finite");
      break;
   case Energy::List:
      if (energies.empty()) bad("List energies: the list is empty");
      for (std::size_t i = 0; i < energies.size(); ++i)
         if (!(energies[i] >= 0) || !std::isfinite(energies[i]))
            bad("energies[" + std::to_string(i) + "] = " + detail::number_text(energies[i]) + " MeV is not finite and >= 0");
      break;
   default: bad("unknown energy distribution " + std::to_string(static_cast<int>(energy)));
   }
   switch (start) {
   case Start::Point:
      if (!finite(start_min)) bad("start_min is not finite");
      break;
   case Start::Box:
      if (!finite(start_min) || !finite(start_max)) bad("start_min or start_max is not finite");
      if (!(start_min.X() <= start_max.X() && start_min.Y() <= start_max.Y() && start_min.Z() <= start_max.Z()))
         bad("start_min exceeds start_max in some coordinate");
      break;
   default: bad("unknown start distribution " + std::to_string(static_cast<int>(start)));
   }
   switch (direction) {
   case Direction::Isotropic: break;
   case Direction::Cone:
      if (!(cone_half_angle >= 0 && cone_half_angle <= 3.141592653589793))
         bad("cone_half_angle " + detail::number_text(cone_half_angle) + " rad is not in [0, pi]");
      [[fallthrough]];
   case Direction::Fixed:
      if (!finite(axis) || !(axis.Mag2() > 0)) bad("axis is zero or not finite");
      break;
   default: bad("unknown direction distribution " + std::to_string(static_cast<int>(direction)));
   }
}

void TrackSource::draw(std::uint64_t index, TRandom& rng, double& T, TVector3& position, TVector3& dir) const
{
   switch (energy) {
   case Energy::Fixed: T = T_min; break;
   case Energy::Uniform: T = T_min + (T_max - T_min) * rng.Rndm(); break;
   case Energy::LogUniform: T = T_min * std::exp(std::log(T_max / T_min) * rng.Rndm()); break;
   case Energy::PowerLaw: {
      // Inverse of the distribution function of dN/dT ~ T^g on [T_min, T_max].
      const double u = rng.Rndm();
      const double g1 = power_index + 1;
      if (std::abs(g1) < 1e-12) {
         T = T_min * std::exp(std::log(T_max / T_min) * u);
      } else {
         const double a = std::pow(T_min, g1), b = std::pow(T_max, g1);
         if (std::isnormal(a) && std::isnormal(b) && std::isfinite(b - a))
            T = std::pow(a + (b - a) * u, 1 / g1);
         else
            T = power_law_by_logarithms(T_min, T_max, g1, u);
         T = std::min(std::max(T, T_min), T_max); // rounding at the ends
      }
      break;
   }
   case Energy::List:
      if (index >= energies.size())
         throw std::out_of_range("Tesrak::TrackSource::draw: track " + std::to_string(index) +
                                 " has no entry in the list of " + std::to_string(energies.size()) + " energies");
      T = energies[index];
      break;
   }
   if (start == Start::Box) {
      const double ux = rng.Rndm(), uy = rng.Rndm(), uz = rng.Rndm();
      position.SetXYZ(start_min.X() + (start_max.X() - start_min.X()) * ux,
                      start_min.Y() + (start_max.Y() - start_min.Y()) * uy,
                      start_min.Z() + (start_max.Z() - start_min.Z()) * uz);
   } else {
      position = start_min;
   }
   if (direction == Direction::Fixed) {
      dir = axis.Unit();
      return;
   }
   // Uniform in solid angle: cos(theta) uniform in [cos(alpha), 1], with
   // alpha = pi (isotropic) or the cone's half angle about the axis.
   const double cos_min = direction == Direction::Isotropic ? -1.0 : std::cos(cone_half_angle);
   const double c = 1 - (1 - cos_min) * rng.Rndm();
   const double phi = kTwoPi * rng.Rndm();
   const double s = std::sqrt(std::max(0.0, 1 - c * c));
   dir.SetXYZ(s * std::cos(phi), s * std::sin(phi), c);
   if (direction == Direction::Cone) {
      TVector3 a = axis;
      MCS::RotateUz(a, dir);
   }
}

} // namespace Tesrak
