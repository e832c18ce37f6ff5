// The physical track simulator: one stepping loop, configured by
// TrackOptions.
//
// A step from kinetic energy T of length s:
//  - the loss is drawn at the step's midpoint energy, found by one fixed-point
//    iteration of T_m = T - s S(T_m) / 2 from T_m = T (S the mean loss), so
//    that the mean loss of a step is the integral of S over it to third
//    order in s and ranges do not depend on the step;
//  - once the residual range is within one step, the last step is cut to it
//    and deposits all that is left; a drawn loss above T is cut to T, the
//    step shortened in proportion;
//  - scattering (four ziggurat normal draws; the design's four Gaus draws
//    with the design's per-step widths, cumulative_highland off): two
//    planes, each with the correlated offset and deflection of the design's
//    scattered tracks (see src/mcs/ScatteredTracks.cxx), of width
//    theta_i^2 = theta_H^2(x + dx) - theta_H^2(x), with Highland's width of
//    the path x travelled so far (in radiation lengths) weighted by the
//    momentum of every step:
//      theta_H^2(x) = (1 + 0.038 ln(x z^2 / beta^2))^2 sum_j (13.6 MeV z / (beta_j p_j))^2 dx_j,
//    beta that of the latest step
//    (Highland, NIM 129 (1975) 497; Lynch and Dahl, NIM B 58 (1991) 6), so
//    the widths add up to Highland's for any step;
//  - charge: the electrons surviving recombination, R(dE/dx) dE / W_ion;
//    photons: dE / W_ph minus those electrons.
// Electrons lose energy by collisions (Berger-Seltzer) and continuously by
// bremsstrahlung; the step deposits only the collision loss.
#include "tesrak/sim/TrackSimulator.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "Inlining.h"
#include "NumberText.h"
#include "eloss/EnergyLossKinematics.h"
#include "random/ZigguratNormal.h"
#include "sim/SimulatorModel.h"
#include "tesrak/Units.h"

namespace Tesrak {

namespace {

constexpr double kSqrt12 = 3.4641016151377544;
constexpr double kInvSqrt12 = 1 / kSqrt12;

void check_options(const TrackOptions& o)
{
   const auto bad = [](const std::string& what) {
      throw std::invalid_argument("Tesrak::TrackSimulator: " + what);
   };
   if (!find_particle(o.species))
      bad("species " + std::to_string(o.species) + " is not " + species_code_list());
   if (!(o.step > 0) || !std::isfinite(o.step)) bad("step " + detail::number_text(o.step) + " mm is not positive and finite");
   if (!(o.max_length > 0)) bad("max_length " + detail::number_text(o.max_length) + " mm is not positive");
   if (o.max_points < 1) bad("max_points is 0");
   // field, temperature and the recombination model are checked by Recombination.
}

template <class T>
void grow(std::vector<T>& v, std::size_t n)
{
   // Geometric growth, so that many tracks appended one by one cost
   // amortised constant time per point.
   if (v.capacity() < n) v.reserve(std::max(n, 2 * v.capacity()));
}

// Room for n points in every per-point column.
void grow_points(TrackBatch& b, std::size_t n)
{
   for_each_point_column([&](const ColumnInfo&, auto member) { grow(b.*member, n); });
}

// A point's columns, and the deposit of its step.
TESRAK_FLATTEN void append_point(TrackBatch& out, const TVector3& pos, const TVector3& dir, double mom)
{
   out.x.push_back(pos.X());
   out.y.push_back(pos.Y());
   out.z.push_back(pos.Z());
   out.dirx.push_back(dir.X());
   out.diry.push_back(dir.Y());
   out.dirz.push_back(dir.Z());
   out.mom.push_back(mom);
}

// The step of length s at velocity beta (the one of its energy) starts at
// `time` (ns since the start of the track) and moves it on to its end.
TESRAK_FLATTEN void append_deposit(TrackBatch& out, double dE, double q, double s, double beta, double& time)
{
   out.dE.push_back(dE);
   out.dQ.push_back(q);
   out.photons.push_back(scintillation_photons(dE, q));
   out.dx.push_back(s);
   out.t.push_back(time);
   time += s / (beta * units::c_light);
}

bool finite(const TVector3& v) { return std::isfinite(v.X()) && std::isfinite(v.Y()) && std::isfinite(v.Z()); }

// Highland's log-term factor (1 + 0.038 ln(x / beta^2))^2; 0 at x = 0.
double highland_factor(double x, double beta2)
{
   if (!(x > 0)) return 0;
   const double f = 1 + 0.038 * std::log(x / beta2);
   return f * f;
}

} // namespace

TrackSimulator::TrackSimulator(const TrackOptions& options)
{
   check_options(options);
   fModel = std::make_shared<const sim::SimulatorModel>(options);
}

const TrackOptions& TrackSimulator::options() const { return fModel->options; }

double TrackSimulator::expected_points(double T) const
{
   // The range over the step, and two points more.
   return std::min(fModel->csda_range(T), options().max_length) / options().step + 2;
}

double TrackSimulator::csda_range(double T) const { return fModel->csda_range(T); }

void TrackSimulator::simulate(double T, const TVector3& start, const TVector3& direction, TRandom& rng,
                              TrackBatch& out, std::uint64_t index) const
{
   const sim::SimulatorModel& m = *fModel;
   const TrackOptions& o = m.options;
   const auto bad = [](const std::string& what) {
      throw std::invalid_argument("Tesrak::TrackSimulator::simulate: " + what);
   };
   if (!(T >= 0) || !std::isfinite(T)) bad("kinetic energy " + detail::number_text(T) + " MeV is not finite and >= 0");
   if (!finite(start)) bad("start is not finite");
   const double r = std::sqrt(direction.X() * direction.X() + direction.Y() * direction.Y() +
                              direction.Z() * direction.Z());
   if (!(r > 0) || !std::isfinite(r)) bad("direction is zero or not finite");
   if (T > 0) {
      if (!std::isfinite(m.eloss.get_mom(T))) bad("kinetic energy " + detail::number_text(T) + " MeV overflows the kinematics");
      if (T - o.step * m.mean_loss(T) == T)
         bad("kinetic energy " + detail::number_text(T) + " MeV is too large for steps of " + detail::number_text(o.step) +
             " mm: a step's loss does not change it in double precision");
   }
   // The bound on the points, from the range, before anything is allocated.
   const double expected = expected_points(T);
   if (!(expected <= static_cast<double>(o.max_points)))
      bad("a track of " + detail::number_text(T) + " MeV in steps of " + detail::number_text(o.step) + " mm makes about " + detail::number_text(expected) +
          " points, more than max_points = " + std::to_string(o.max_points));

   const double T_start = T;
   const std::size_t first_point = out.points(), first_track = out.tracks();
   try {
      const std::size_t n_expected = static_cast<std::size_t>(expected) + first_point;
      grow_points(out, n_expected);

      // The direction is normalised as the design's tracks do it.
      TVector3 dir(direction.X() * (1 / r), direction.Y() * (1 / r), direction.Z() * (1 / r));
      TVector3 pos = start;
      const double M = m.mass;
      double travelled = 0; // mm
      double time = 0;      // ns since the start, at the point
      double x = 0;         // radiation lengths travelled
      double W = 0;         // sum of (13.6 MeV / (beta p))^2 dx over the steps so far
      double previous2 = 0; // Highland's squared width of the path so far
      std::size_t n = 0;

      while (T > 0) {
         if (n == o.max_points)
            throw std::length_error("Tesrak::TrackSimulator::simulate: the track reached max_points = " +
                                    std::to_string(o.max_points) + " points");
         append_point(out, pos, dir, std::sqrt((T + M) * (T + M) - M * M)); // as Eloss::get_mom
         ++n;

         double s = o.step;
         bool last = false;
         if (travelled + s >= o.max_length) {
            s = o.max_length - travelled;
            last = true;
         }
         const double S0 = m.mean_loss(T);
         double Tm, dT, dE, dEdx;
         double p_m, beta_m; // momentum and velocity at Tm, for the scattering
         // Near the end, where T < 2.5 s S(T) (the range is then never much
         // beyond a step), the residual range decides whether this is the
         // last step.
         const double residual = T < 2.5 * s * S0 ? m.csda_range(T) : s + 1;
         if (residual <= s) {
            s = residual;
            last = true;
            Tm = 0.5 * T;
            p_m = std::sqrt((Tm + M) * (Tm + M) - M * M);
            beta_m = p_m / (Tm + M);
            dT = T;
            dE = T * m.collision_share(Tm);
            dEdx = dE / s;
         } else {
            Tm = T;
            if (o.midpoint_energy) {
               Tm = T - 0.5 * s * S0;
               Tm = T - 0.5 * s * m.mean_loss(Tm > 0 ? Tm : 0.5 * T);
               if (!(Tm > 0)) Tm = 0.5 * T;
            }
            const detail::EnergyLossSteps at_Tm(m.eloss, Tm);
            p_m = at_Tm.mom();
            beta_m = at_Tm.k.beta;
            dEdx = at_Tm.dEdx(s, rng);
            if (m.electron) {
               // The collision loss drawn around Berger-Seltzer's mean; the
               // radiative loss continuous, at its mean.
               dEdx = dEdx * m.collision_over_bethe(Tm);
               dE = s * dEdx;
               dT = dE + s * (m.mean_loss(Tm) * (1 - m.collision_share(Tm)));
            } else {
               dE = s * dEdx;
               dT = dE;
            }
            if (!(dE >= 0)) { // a NaN, or a negative normal draw: no progress
               dE = 0;
               dT = 0;
               dEdx = 0;
            }
            if (dT >= T) {
               const double f = T / dT;
               s = s * f;
               dE = dE * f;
               dT = T;
               last = true;
            }
         }
         const double electrons = dE / kArgonWion;
         const double q = m.recombination(dEdx) * electrons;
         append_deposit(out, dE, q, s, beta_m, time);

         if (o.scattering) {
            double g1, g2, g3, g4, theta0, offset1, offset2;
            if (o.cumulative_highland) {
               // The library's own ziggurat rather than the generator's
               // Gaus, so that a stream gives the same tracks whichever
               // TRandom implementation the library is built against.
               g1 = detail::ZigguratNormal(rng);
               g2 = detail::ZigguratNormal(rng);
               g3 = detail::ZigguratNormal(rng);
               g4 = detail::ZigguratNormal(rng);
               const double beta2 = beta_m * beta_m;
               const double c = 13.6 * m.eloss.get_charge() / (beta_m * p_m);
               const double dx = s * m.inverse_radiation_length;
               x = x + dx;
               W = W + c * c * dx;
               // The step's share of the path's width: the cumulative width
               // now less the one after the previous step.
               const double total2 = highland_factor(x * (m.eloss.get_charge() * m.eloss.get_charge()), beta2) * W;
               const double theta2 = total2 - previous2;
               theta0 = theta2 > 0 ? std::sqrt(theta2) : 0.0;
               previous2 = total2;
               const double st = s * theta0;
               offset1 = st * (g1 * kInvSqrt12 + 0.5 * g2);
               offset2 = st * (g3 * kInvSqrt12 + 0.5 * g4);
            } else { // the design's four draws and width, for tracks equal to its own
               g1 = rng.Gaus(0, 1);
               g2 = rng.Gaus(0, 1);
               g3 = rng.Gaus(0, 1);
               g4 = rng.Gaus(0, 1);
               theta0 = m.eloss.get_mcs_angle(Tm, s);
               offset1 = g1 * s * theta0 / kSqrt12 + s * g2 * theta0 * 0.5;
               offset2 = g3 * s * theta0 / kSqrt12 + s * g4 * theta0 * 0.5;
            }
            const double angle1 = g2 * theta0;
            const double angle2 = g4 * theta0;
            // Displacement and new direction both in the frame of the
            // direction at the start of the step (MCS::RotateUz, its unit
            // vector taken once).
            const TVector3 u = dir.Unit();
            TVector3 d(offset1, offset2, s);
            d.RotateUz(u);
            pos = pos + d;
            TVector3 w(std::tan(angle1), std::tan(angle2), 1);
            w.RotateUz(u);
            dir = w.Unit();
         } else {
            pos.SetXYZ(pos.X() + s * dir.X(), pos.Y() + s * dir.Y(), pos.Z() + s * dir.Z());
         }
         travelled += s;
         const double T1 = T - dT;
         // A track that stops making progress ends: where a step's mean
         // loss no longer changes T. A step that lost nothing (a very short
         // step without a collision, drawn from the Gamma distribution) is
         // followed by the next.
         const bool stalled = !(T1 < T) && !(T - s * S0 < T);
         if (last || stalled || !std::isfinite(T1)) break;
         T = T1;
      }

      out.offsets.push_back(out.points());
      out.index.push_back(index);
      out.species.push_back(o.species);
      out.T0.push_back(T_start);
      out.start_x.push_back(start.X());
      out.start_y.push_back(start.Y());
      out.start_z.push_back(start.Z());
      out.dir_x.push_back(direction.X() * (1 / r));
      out.dir_y.push_back(direction.Y() * (1 / r));
      out.dir_z.push_back(direction.Z() * (1 / r));
      out.length.push_back(travelled);
   } catch (...) {
      out.truncate(first_point, first_track);
      throw;
   }
}

} // namespace Tesrak
