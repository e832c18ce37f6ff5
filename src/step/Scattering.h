#ifndef TESRAK_SRC_STEP_SCATTERING_H
#define TESRAK_SRC_STEP_SCATTERING_H

// Multiple Coulomb scattering of one step. Each step scatters in two
// independent planes of the track-local frame (local z along the direction)
// with two correlated normal draws per plane: for a step s and width theta0,
//   offset     = g_a s theta0 / sqrt(12) + s g_b theta0 / 2,
//   deflection = g_b theta0,
// which gives the Gaussian joint distribution of lateral offset and angle
// (PDG Review of Particle Physics, "Passage of particles through matter").
// The width is Highland's of the step alone (per-step Highland) or the
// step's share of Highland's width of the whole path (cumulative Highland).
#include <cmath>

#include "Inlining.h"
#include "random/ZigguratNormal.h"
#include "step/StepState.h"

namespace Tesrak {
namespace stepping {

enum class Scattering {
   Straight,          // no scattering
   PerStepHighland,   // Highland's width of every step on its own, four Gaus draws
   CumulativeHighland, // widths adding up to Highland's of the path, four ziggurat draws
   ScreenedRutherford  // a Gaussian of the soft collisions and the hard ones drawn singly (ScatteringTails.h)
};

constexpr double kSqrt12 = 3.4641016151377544;
constexpr double kInvSqrt12 = 1 / kSqrt12;

// Lateral offsets and plane angles of one step, in the frame of its direction.
struct Deflection {
   double offset1, offset2; // mm
   double angle1, angle2;   // rad
};

// Per-step Highland: four rng.Gaus draws, width theta0 of the step alone.
TESRAK_ALWAYS_INLINE Deflection per_step_highland(double theta0, double s, TRandom& rng)
{
   const double g1 = rng.Gaus(0, 1);
   const double g2 = rng.Gaus(0, 1);
   const double g3 = rng.Gaus(0, 1);
   const double g4 = rng.Gaus(0, 1);
   const double offset1 = g1 * s * theta0 / kSqrt12 + s * g2 * theta0 * 0.5;
   const double offset2 = g3 * s * theta0 / kSqrt12 + s * g4 * theta0 * 0.5;
   return {offset1, offset2, g2 * theta0, g4 * theta0};
}

// Highland's log-term factor (1 + 0.038 ln(x / beta^2))^2; 0 at x = 0.
inline double highland_factor(double x, double beta2)
{
   if (!(x > 0)) return 0;
   const double f = 1 + 0.038 * std::log(x / beta2);
   return f * f;
}

// Cumulative Highland's width of a step of s mm (1 / inverse_radiation_length
// mm per radiation length) at momentum p and velocity beta of a particle of
// charge number z: theta_i^2 = theta_H^2(x + dx) - theta_H^2(x), with
// Highland's width of the path x travelled so far (in radiation lengths)
// weighted by the momentum of every step,
//   theta_H^2(x) = (1 + 0.038 ln(x z^2 / beta^2))^2 sum_j (13.6 MeV z / (beta_j p_j))^2 dx_j,
// beta that of the latest step (Highland, NIM 129 (1975) 497; Lynch and Dahl,
// NIM B 58 (1991) 6), so that the widths add up to Highland's for any step.
TESRAK_ALWAYS_INLINE double cumulative_width(PathWidth& w, double s, double p, double beta, double z,
                                             double inverse_radiation_length)
{
   const double beta2 = beta * beta;
   const double c = 13.6 * z / (beta * p);
   const double dx = s * inverse_radiation_length;
   w.x = w.x + dx;
   w.W = w.W + c * c * dx;
   // The step's share of the path's width: the cumulative width now less the
   // one after the previous step.
   const double total2 = highland_factor(w.x * (z * z), beta2) * w.W;
   const double theta2 = total2 - w.previous2;
   w.previous2 = total2;
   return theta2 > 0 ? std::sqrt(theta2) : 0.0;
}

// Cumulative Highland: four draws of the library's own ziggurat rather than
// the generator's Gaus, so that a stream gives the same tracks whichever
// TRandom implementation the library is built against, and the width of
// cumulative_width.
TESRAK_ALWAYS_INLINE Deflection cumulative_highland(PathWidth& w, double s, double p, double beta, double z,
                                                    double inverse_radiation_length, TRandom& rng)
{
   const double g1 = detail::ZigguratNormal(rng);
   const double g2 = detail::ZigguratNormal(rng);
   const double g3 = detail::ZigguratNormal(rng);
   const double g4 = detail::ZigguratNormal(rng);
   const double theta0 = cumulative_width(w, s, p, beta, z, inverse_radiation_length);
   const double st = s * theta0;
   return {st * (g1 * kInvSqrt12 + 0.5 * g2), st * (g3 * kInvSqrt12 + 0.5 * g4), g2 * theta0, g4 * theta0};
}

// Moves by the step's offsets and turns by its angles, both in the frame of
// the direction at the start of the step (MCS::RotateUz, its unit vector
// taken once).
inline void deflect(StepState& st, const Deflection& d, double s)
{
   const TVector3 u = st.dir.Unit();
   TVector3 move(d.offset1, d.offset2, s);
   move.RotateUz(u);
   st.pos = st.pos + move;
   TVector3 w(std::tan(d.angle1), std::tan(d.angle2), 1);
   w.RotateUz(u);
   st.dir = w.Unit();
}

// The physical simulator's scattered step: the same offsets and angle, but
// the advance along the direction shortened so that the chord from the
// step's start to its end is at most the path s, which a path of length s
// cannot exceed: z = sqrt(s^2 - r^2) for lateral offsets r (cut to s). For
// small angles z = s (1 - r^2 / 2s^2), of the order of the path's own
// longitudinal shortening; at the large angles of slow electrons the step
// no longer carries its deposit beyond its reach.
inline void deflect_within_path(StepState& st, const Deflection& d, double s)
{
   const TVector3 u = st.dir.Unit();
   double o1 = d.offset1, o2 = d.offset2;
   const double r2 = o1 * o1 + o2 * o2;
   double z = s;
   if (r2 > 0) {
      if (r2 >= s * s) {
         const double f = s / std::sqrt(r2);
         o1 *= f;
         o2 *= f;
         z = 0;
      } else {
         z = std::sqrt(s * s - r2);
      }
   }
   TVector3 move(o1, o2, z);
   move.RotateUz(u);
   st.pos = st.pos + move;
   TVector3 w(std::tan(d.angle1), std::tan(d.angle2), 1);
   w.RotateUz(u);
   st.dir = w.Unit();
}

// A straight step along the direction.
TESRAK_ALWAYS_INLINE void move_along(StepState& st, double s)
{
   st.pos.SetXYZ(st.pos.X() + s * st.dir.X(), st.pos.Y() + s * st.dir.Y(), st.pos.Z() + s * st.dir.Z());
}

// A straight step against the direction, as the original straight tracks
// move while recording the direction given.
TESRAK_ALWAYS_INLINE void move_against(StepState& st, double s)
{
   st.pos.SetXYZ(st.pos.X() - s * st.dir.X(), st.pos.Y() - s * st.dir.Y(), st.pos.Z() - s * st.dir.Z());
}

} // namespace stepping
} // namespace Tesrak

#endif
