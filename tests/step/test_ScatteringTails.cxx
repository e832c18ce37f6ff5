// Scattering with its single-scattering tail (step/ScatteringTails.h) against
// Moliere's theory of multiple scattering, computed here on its own: the
// distribution of the projected angle after a path, by numerical inversion of
// its Fourier transform, exp(-Omega(k)), with Omega of Wentzel's screened
// Rutherford cross section in the small-angle form,
//   Omega(k) = (chi_c^2 / chi_a^2) (1 - k chi_a K_1(k chi_a))
// (Moliere, Z. Naturforsch. 3a (1948) 78; Bethe, Phys. Rev. 89 (1953) 1256,
// eqs. 2-7, 22 and 23, whose chi_c and chi_a are used), the projected
// distribution f(theta) = (1/pi) int_0^inf cos(k theta) exp(-Omega(k)) dk.
// The tracks are stepped at a constant momentum (the slowing down along a
// metre of a 300 MeV muon would need a momentum-weighted Omega; the
// simulator's energy loss is not what is tested here). The spin factor
// 1 - beta^2 sin^2(theta/2) and the electrons' Mott term change the
// cross section by less than 0.5 % below the angles compared and are left
// out of the reference.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tesrak/Eloss.h"
#include "tesrak/Units.h"
#include "tesrak/random/PhiloxRandom.h"
#include "tesrak/sim/TrackSimulator.h"
#include "step/ScatteringTails.h"

namespace {

using namespace Tesrak::stepping;

constexpr double kPi = 3.141592653589793;
constexpr double kEuler = 0.5772156649015329;

// Liquid argon: Z = 18, A = 39.948 g/mol, X0 = 19.55 g/cm^2 (PDG, Atomic and
// nuclear properties of materials), at the density the library uses.
constexpr double kZ = 18, kA = 39.948, kX0 = 19.55;
double density() { return Tesrak::Eloss(3, Tesrak::Eloss::NoReseed{}).get_density() / Tesrak::units::g_per_cm3; }

// 1 - x K_1(x), with its series where the difference cancels.
double one_minus_xK1(double x)
{
   if (x == 0) return 0;
   if (x < 1e-2) {
      const double l = std::log(x / 2) + kEuler;
      return -0.5 * x * x * (l - 0.5) - x * x * x * x / 16 * (l - 1.25);
   }
   return 1 - x * std::cyl_bessel_k(1.0, x);
}

// Moliere's distribution of the projected angle after L mm at momentum p
// (MeV) and velocity beta, unit charge: the cumulative distribution on a
// grid of k, Simpson's rule, F(theta) = 1/2 + (1/pi) int sin(k theta)/k exp(-Omega) dk.
class Moliere {
public:
   Moliere(double p, double beta, double L)
   {
      const double t = L / 10 * density(); // g/cm^2
      // Bethe eq. 22: chi_c^2 = 4 pi N_A e^4 Z (Z+1) t / (A (p v)^2), 4 pi N_A r_e^2 (m_e c^2)^2 = 0.307075 x 0.510999 MeV^2 cm^2/mol (PDG 34.1)
      chi_c2 = 0.307075 * 0.51099895 * kZ * (kZ + 1) / kA * t / (p * beta * p * beta);
      // Bethe eq. 23 with Moliere's screening: chi_0 = hbar / (p 0.885 a_0 Z^-1/3)
      const double chi0 = 197.3269804e-13 / (p * 0.885 * 0.529177210903e-8 * std::pow(kZ, -1.0 / 3));
      const double aZ = kZ / 137.035999084 / beta;
      chi_a = chi0 * std::sqrt(1.13 + 3.76 * aZ * aZ);
      // exp(-Omega) < e^-60 beyond k_max
      double kmax = 1 / std::sqrt(chi_c2);
      while (omega(kmax) < 60) kmax *= 1.2;
      h = kmax / kN;
      for (int i = 0; i <= kN; ++i) phi.push_back(std::exp(-omega(i * h)));
   }
   double cdf(double theta) const
   {
      double sum = 0;
      for (int i = 0; i <= kN; ++i) {
         const double k = i * h;
         const double g = i == 0 ? theta : std::sin(k * theta) / k;
         sum += (i == 0 || i == kN ? 1 : (i % 2 ? 4 : 2)) * g * phi[i];
      }
      return 0.5 + sum * h / 3 / kPi;
   }
   double pdf(double theta) const
   {
      double sum = 0;
      for (int i = 0; i <= kN; ++i)
         sum += (i == 0 || i == kN ? 1 : (i % 2 ? 4 : 2)) * std::cos(i * h * theta) * phi[i];
      return sum * h / 3 / kPi;
   }
   // The rms of the angles within the central 98 %, |theta| < theta_99
   // (the width Highland's formula is fitted to: Lynch and Dahl, NIM B 58
   // (1991) 6), Simpson's rule on the density.
   double central_rms(double theta99) const
   {
      const int m = 200;
      const double d = theta99 / m;
      double sum = 0;
      for (int i = 0; i <= m; ++i) {
         const double t = i * d;
         sum += (i == 0 || i == m ? 1 : (i % 2 ? 4 : 2)) * t * t * pdf(t);
      }
      return std::sqrt(2 * sum * d / 3 / 0.98);
   }
   // The angle below which a fraction q (> 1/2) of the projected angles lie.
   double quantile(double q) const
   {
      double lo = 0, hi = 1;
      while (cdf(hi) < q) hi *= 2;
      for (int i = 0; i < 50; ++i) {
         const double mid = 0.5 * (lo + hi);
         (cdf(mid) < q ? lo : hi) = mid;
      }
      return 0.5 * (lo + hi);
   }

private:
   double omega(double k) const { return chi_c2 / (chi_a * chi_a) * one_minus_xK1(k * chi_a); }
   static constexpr int kN = 40000;
   double chi_c2, chi_a, h;
   std::vector<double> phi;
};

// Highland's width of the projected angle (PDG, "Passage of particles
// through matter", eq. 34.15; Highland, NIM 129 (1975) 497), unit charge.
double highland(double p, double beta, double L)
{
   const double x = L / 10 * density() / kX0;
   return 13.6 / (beta * p) * std::sqrt(x) * (1 + 0.038 * std::log(x / (beta * beta)));
}

// Projected angles and lateral offsets (both planes) of n tracks of L mm
// in steps of s mm at a constant momentum.
struct Sample {
   std::vector<double> angle, offset;
};

Sample run_tracks(bool electron, double p, double beta, double L, double s, int n, std::uint64_t seed)
{
   const SingleScattering c = single_scattering(kZ, kA, density(), 0.5, electron);
   Tesrak::PhiloxRandom rng(seed, 1);
   Sample out;
   const int steps = static_cast<int>(std::lround(L / s));
   for (int i = 0; i < n; ++i) {
      StepState st{100, TVector3(0, 0, 0), TVector3(0, 0, 1), 0, {}, rng};
      for (int k = 0; k < steps; ++k) deflect(st, screened_rutherford(st.width, c, s, p, beta, 1, rng), s);
      out.angle.push_back(std::atan2(st.dir.X(), st.dir.Z()));
      out.angle.push_back(std::atan2(st.dir.Y(), st.dir.Z()));
      out.offset.push_back(st.pos.X());
      out.offset.push_back(st.pos.Y());
   }
   return out;
}

// The rms of the values within the central 98 %.
double central_rms(std::vector<double> x)
{
   for (double& v : x) v = std::fabs(v);
   std::sort(x.begin(), x.end());
   const std::size_t n = static_cast<std::size_t>(0.98 * static_cast<double>(x.size()));
   double s2 = 0;
   for (std::size_t i = 0; i < n; ++i) s2 += x[i] * x[i];
   return std::sqrt(s2 / static_cast<double>(n));
}

// Half the width of the central fraction q of |x|-symmetric values.
double central_half_width(std::vector<double> x, double q)
{
   const auto at = [&](double f) {
      const std::size_t k = static_cast<std::size_t>(f * static_cast<double>(x.size() - 1));
      std::nth_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(k), x.end());
      return x[k];
   };
   const double hi = at(0.5 + q / 2), lo = at(0.5 - q / 2);
   return 0.5 * (hi - lo);
}

struct TailCase {
   const char* name;
   bool electron;
   double mass, T, L; // MeV, MeV, mm
   int tracks;
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

class ScatteringTails : public testing::TestWithParam<TailCase> {};

// For steps of 0.3, 1 and 5 mm: the fraction of projected angles beyond
// 3 theta_0 (Highland's width) within 15 % of Moliere's; the width of their
// central 98 % (half of it, theta_99) and the rms within it within 3 %; and
// each the same for every step within four standard errors (that of
// theta_99 taken for the rms too, which scatters less). Two planes of n tracks: the fraction f has the relative
// standard error sqrt((1 - f) / (2 n f)), 2.7 % for f = 1.7 % and 40000
// tracks, 3.9 % for 1.3 % and 25000; the quantile theta_99 has
// sqrt(0.99 x 0.01 / 2n) / (f(theta_99) theta_99), f Moliere's density
// there, 1.0-1.1 % (3 % is about three standard errors). The metre-long cases
// are the heavy ones, 13 s each on one core.
TEST_P(ScatteringTails, MoliereDistributionForAnyStep)
{
   const TailCase c = GetParam();
   const double E = c.T + c.mass, p = std::sqrt(E * E - c.mass * c.mass), beta = p / E;
   const Moliere ref(p, beta, c.L);
   const double theta0 = highland(p, beta, c.L);
   const double ref_beyond = 2 * (1 - ref.cdf(3 * theta0));
   const double ref_q = ref.quantile(0.99);
   const double density_99 = (ref.cdf(1.01 * ref_q) - ref.cdf(0.99 * ref_q)) / (0.02 * ref_q);
   const double planes = 2.0 * c.tracks;
   const double se_beyond = std::sqrt(ref_beyond * (1 - ref_beyond) / planes);
   const double se_width = std::sqrt(0.99 * 0.01 / planes) / density_99 / ref_q; // relative
   const double ref_rms = ref.central_rms(ref_q);
   std::vector<double> beyond, width, rms98;
   std::uint64_t seed = static_cast<std::uint64_t>(c.T * 7 + c.L) * 3; // one stream per case and step
   for (double s : {0.3, 1.0, 5.0}) {
      const Sample x = run_tracks(c.electron, p, beta, c.L, s, c.tracks, seed++);
      const double n_beyond = static_cast<double>(
         std::count_if(x.angle.begin(), x.angle.end(), [&](double a) { return std::fabs(a) > 3 * theta0; }));
      beyond.push_back(n_beyond / planes);
      width.push_back(central_half_width(x.angle, 0.98));
      rms98.push_back(central_rms(x.angle));
      std::printf("%s, %g mm steps: rms of the central 98 %% / Moliere's %.4f, Highland / Moliere's %.4f\n", c.name, s,
                  rms98.back() / ref_rms, theta0 / ref_rms);
      EXPECT_NEAR(rms98.back() / ref_rms, 1, 0.03) << s;
      std::printf("%s, %g mm steps: beyond 3 theta0 %.4f %% (Moliere %.4f %%, ratio %.3f +- %.3f); central 98 %% "
                  "half-width %.4g mrad (Moliere %.4g, ratio %.4f +- %.4f); Highland %.4g mrad\n",
                  c.name, s, 100 * beyond.back(), 100 * ref_beyond, beyond.back() / ref_beyond, se_beyond / ref_beyond,
                  1e3 * width.back(), 1e3 * ref_q, width.back() / ref_q, se_width, 1e3 * theta0);
      EXPECT_NEAR(beyond.back() / ref_beyond, 1, 0.15) << s;
      EXPECT_NEAR(width.back() / ref_q, 1, 0.03) << s;
   }
   for (std::size_t i = 1; i < beyond.size(); ++i) {
      EXPECT_NEAR(beyond[i], beyond[0], 4 * std::sqrt(2.0) * se_beyond) << i;
      EXPECT_NEAR(width[i] / ref_q, width[0] / ref_q, 4 * std::sqrt(2.0) * se_width) << i;
      EXPECT_NEAR(rms98[i] / ref_rms, rms98[0] / ref_rms, 4 * std::sqrt(2.0) * se_width) << i;
   }
}

constexpr double kMuon = 105.6583755, kElectron = 0.51099895;

INSTANTIATE_TEST_SUITE_P(
   Cases, ScatteringTails,
   testing::Values(TailCase{"muon_300MeV_1cm", false, kMuon, 300, 10, 40000},
                   TailCase{"muon_300MeV_14cm", false, kMuon, 300, 140, 40000},
                   TailCase{"muon_300MeV_1m", false, kMuon, 300, 1000, 25000},
                   TailCase{"muon_1GeV_1cm", false, kMuon, 1000, 10, 40000},
                   TailCase{"muon_1GeV_14cm", false, kMuon, 1000, 140, 40000},
                   TailCase{"muon_1GeV_1m", false, kMuon, 1000, 1000, 25000},
                   TailCase{"muon_10GeV_1cm", false, kMuon, 10000, 10, 40000},
                   TailCase{"muon_10GeV_14cm", false, kMuon, 10000, 140, 40000},
                   TailCase{"muon_10GeV_1m", false, kMuon, 10000, 1000, 25000},
                   TailCase{"electron_50MeV_1cm", true, kElectron, 50, 10, 40000},
                   TailCase{"electron_50MeV_5cm", true, kElectron, 50, 50, 40000}),
   [](const testing::TestParamInfo<TailCase>& i) { return std::string(i.param.name); });

// The lateral offset stays correlated with the deflection as in the
// Gaussian (PDG 34.3): y_rms = theta_rms L / sqrt(3) and a correlation of
// sqrt(3)/2, for the hard scatters too (one at a uniform point u of the path
// gives y = (1 - u) L theta: E[y theta] / sqrt(E[y^2] E[theta^2]) =
// (1/2) / sqrt(1/3)). 10 GeV muons over 14 cm, 20000 tracks in 1 mm steps.
// The rms over all tracks is carried by a few hard scatters; the width of
// the core is also compared, half the central 68.3 % of the offsets against
// Highland's theta_0 L / sqrt(3) (the core's width is Moliere's, 2 % from
// Highland's).
TEST(ScatteringTailsLateral, OffsetCorrelatedWithDeflection)
{
   const double E = 10000 + kMuon, p = std::sqrt(E * E - kMuon * kMuon), beta = p / E, L = 140;
   const Sample x = run_tracks(false, p, beta, L, 1.0, 20000, 3);
   double yy = 0, tt = 0, yt = 0;
   for (std::size_t i = 0; i < x.angle.size(); ++i) {
      yy += x.offset[i] * x.offset[i];
      tt += x.angle[i] * x.angle[i];
      yt += x.offset[i] * x.angle[i];
   }
   const double rho = yt / std::sqrt(yy * tt);
   const double n = static_cast<double>(x.angle.size());
   const double rms_ratio = std::sqrt(yy / n) / (std::sqrt(tt / n) * L / std::sqrt(3.0));
   const double core = central_half_width(x.offset, 0.6827) / (highland(p, beta, L) * L / std::sqrt(3.0));
   std::printf("10 GeV muons, 14 cm: y_rms / (theta_rms L/sqrt3) %.4f, correlation %.4f (sqrt3/2 = %.4f), core "
               "offset / (theta0 L/sqrt3) %.4f\n",
               rms_ratio, rho, std::sqrt(3.0) / 2, core);
   EXPECT_NEAR(rms_ratio, 1, 0.05);
   EXPECT_NEAR(rho, std::sqrt(3.0) / 2, 0.02);
   EXPECT_NEAR(core, 1, 0.05);
}

// The simulator with its defaults scatters with the tails, and without them
// with Highland's Gaussian: 1 GeV muons over 14 cm in 1 mm steps, slowing
// down by 3 %, against Moliere's distribution at the momentum whose
// 1 / (beta p)^2 is the mean of the recorded ones (chi_c^2 is the path
// integral of 1 / (beta p)^2; chi_a changes only B's logarithm). 20000
// tracks: standard errors 3.5 % of the fraction beyond 3 theta_0 and 1.3 %
// of the 98 % width.
TEST(ScatteringTailsSimulator, DefaultsScatterWithTailsAndOffWithTheGaussian)
{
   const double L = 140;
   std::vector<double> fraction;
   for (bool tails : {true, false}) {
      Tesrak::TrackOptions o;
      o.delta_rays = false; // one track per start: the stepping core without delta rays
      o.species = 3;
      o.max_length = L + 1.5; // a point at 140 mm, and one step more
      o.scattering_tails = tails;
      const Tesrak::TrackSimulator sim(o);
      const int n = 20000;
      const Tesrak::TrackBatch b = sim.simulate_batch(std::vector<double>(n, 1000.0), std::vector<TVector3>(n),
                                                      std::vector<TVector3>(n, TVector3(0, 0, 1)),
                                                      Tesrak::BatchRun().set_tracks(n).set_seed(17).set_threads(2));
      std::vector<double> angle;
      double inverse_bp2 = 0, points = 0;
      for (std::size_t j = 0; j < b.tracks(); ++j) {
         const std::size_t i = b.offsets[j] + static_cast<std::size_t>(L);
         ASSERT_LT(i, b.offsets[j + 1]);
         angle.push_back(std::atan2(b.dirx[i], b.dirz[i]));
         angle.push_back(std::atan2(b.diry[i], b.dirz[i]));
         for (std::size_t q = b.offsets[j]; q < i; ++q) {
            const double p = b.mom[q], beta = p / std::sqrt(p * p + kMuon * kMuon);
            inverse_bp2 += 1 / (beta * p * beta * p);
            ++points;
         }
      }
      // beta p = sqrt(p^2 / E) ... solved for p: (beta p)^2 = p^4 / (p^2 + M^2)
      const double bp2 = points / inverse_bp2;
      const double p2 = 0.5 * (bp2 + std::sqrt(bp2 * bp2 + 4 * bp2 * kMuon * kMuon));
      const double p = std::sqrt(p2), beta = p / std::sqrt(p2 + kMuon * kMuon);
      const Moliere ref(p, beta, L);
      const double theta0 = highland(p, beta, L);
      const double beyond = static_cast<double>(std::count_if(angle.begin(), angle.end(), [&](double a) {
                               return std::fabs(a) > 3 * theta0;
                            })) / static_cast<double>(angle.size());
      const double ref_beyond = 2 * (1 - ref.cdf(3 * theta0));
      const double q = ref.quantile(0.99);
      const double width = central_half_width(angle, 0.98) / q, rms98 = central_rms(angle) / ref.central_rms(q);
      std::printf("TrackSimulator, 1 GeV muons, 14 cm, tails %s: beyond 3 theta0 %.3f %% (Moliere %.3f %%), 98 %% width / "
                  "Moliere's %.4f, rms of the central 98 %% / Moliere's %.4f\n",
                  tails ? "on" : "off", 100 * beyond, 100 * ref_beyond, width, rms98);
      fraction.push_back(beyond / ref_beyond);
      if (tails) {
         EXPECT_NEAR(beyond / ref_beyond, 1, 0.15);
         EXPECT_NEAR(width, 1, 0.04);
         EXPECT_NEAR(rms98, 1, 0.04);
      }
   }
   // Highland's Gaussian: 0.27 % beyond 3 theta_0, a fifth of Moliere's.
   EXPECT_LT(fraction[1], 0.3);
}

} // namespace
