// Delta rays as tracks of their own: their number and spectrum against the
// free-electron cross section, the energy of every tree, the same trees on
// any threads and shards, the charge per MeV for any step and cut, and
// range straggling against Bohr's. Fixed seeds; each tolerance is stated
// with the statistical error of its sample.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "tesrak/Eloss.h"
#include "tesrak/Units.h"
#include "tesrak/random/PhiloxRandom.h"
#include "tesrak/sim/TrackSimulator.h"

namespace {

using Tesrak::Eloss;
using Tesrak::TrackBatch;
using Tesrak::TrackOptions;
using Tesrak::TrackSimulator;
using Tesrak::TrackSource;

constexpr double kMe = 0.51099895;          // MeV (PDG)
constexpr double kK = 0.307075;             // MeV cm^2/mol (PDG)
constexpr double kZOverA = 18 / 39.948;     // argon (PDG)
constexpr double kWion = 23.6e-6;           // MeV per ion pair in LAr (Miyajima et al. 1974)

// K/2 (Z/A) rho, MeV/mm, at the liquid's density of Eloss.
double bethe_C(const Eloss& e) { return 0.5 * kK * kZOverA * (e.get_density() / Tesrak::units::g_per_cm3) / 10; }

struct Kin {
   double beta2, E, Tmax;
};
Kin kin(double T, double M)
{
   const double g = 1 + T / M, bg2 = g * g - 1;
   return {bg2 / (g * g), T + M, 2 * kMe * bg2 / (1 + 2 * g * kMe / M + (kMe / M) * (kMe / M))};
}

// The spin-1/2 delta-ray spectrum d^2N/dT dx per mm (PDG "Passage of
// particles through matter", with the spin term of the Geant4 Physics
// Reference Manual), integrated by Simpson's rule in ln T from a to b.
double spin_half_integral(double C, const Kin& k, double a, double b)
{
   const int n = 4000;
   const double la = std::log(a), h = (std::log(b) - la) / n;
   double sum = 0;
   for (int i = 0; i <= n; ++i) {
      const double T = std::exp(la + i * h);
      const double f = C / k.beta2 * (1 - k.beta2 * T / k.Tmax + T * T / (2 * k.E * k.E)) / (T * T) * T;
      sum += (i == 0 || i == n ? 1 : (i % 2 ? 4 : 2)) * f;
   }
   return sum * h / 3;
}

TrackBatch run(const TrackOptions& o, double T, std::uint64_t n, std::uint64_t seed, int threads = 3,
               std::uint64_t first = 0)
{
   TrackSource s;
   s.T_min = T;
   return TrackSimulator(o).simulate_batch(
      s, Tesrak::BatchRun().set_first(first).set_tracks(n).set_seed(seed).set_threads(threads));
}

TEST(DeltaRays, NumberAndSpectrumAboveOneMeVAreTheCrossSections)
{
   // 1 GeV muons over their first 10 cm (they lose about 2 %, which moves
   // the integral by well under 0.1 %), delta rays above 1 MeV.
   TrackOptions o;
   o.delta_ray_cut = 1;
   o.max_length = 100;
   const TrackBatch b = run(o, 1000, 20000, 11);
   std::vector<double> T;
   for (std::size_t j = 0; j < b.tracks(); ++j)
      if (b.parent_id[j] == 0) T.push_back(b.T0[j]);
   const Eloss mu(3, Eloss::NoReseed{});
   const Kin k = kin(990, mu.get_mass());
   const double per_cm = 10 * spin_half_integral(bethe_C(mu), k, 1, k.Tmax);
   const double measured = static_cast<double>(T.size()) / (20000 * 10.0);
   std::printf("delta rays above 1 MeV: %.5f per cm, cross section %.5f\n", measured, per_cm);
   // About 19000 delta rays: a Poisson error of 0.7 %, against 3 %.
   EXPECT_NEAR(measured / per_cm, 1, 0.03);

   // Kolmogorov distance of their energies from the spectrum's CDF; the
   // 0.1 % critical value is 1.95 / sqrt(n).
   std::sort(T.begin(), T.end());
   const double total = spin_half_integral(bethe_C(mu), k, 1, k.Tmax);
   double D = 0;
   for (std::size_t i = 0; i < T.size(); i += 7) { // every 7th: the CDF is smooth
      const double F = spin_half_integral(bethe_C(mu), k, 1, std::min(T[i], k.Tmax)) / total;
      const double n = static_cast<double>(T.size());
      D = std::max({D, std::abs(F - i / n), std::abs(F - (i + 1) / n)});
   }
   std::printf("Kolmogorov distance %.4f, 0.1 %% critical %.4f\n", D, 1.95 / std::sqrt(T.size()));
   EXPECT_LT(D, 1.95 / std::sqrt(static_cast<double>(T.size())));
}

TEST(DeltaRays, ElectronsKnockOnMollersNumber)
{
   // 100 MeV electrons over their first 2 cm (bremsstrahlung and collisions
   // take about 18 MeV: Moller's rate above 1 MeV moves by about 0.1 % over
   // it), delta rays above 1 MeV against Moller's cross section (Geant4
   // Physics Reference Manual) integrated here at 91 MeV.
   TrackOptions o;
   o.species = 5;
   o.delta_ray_cut = 1;
   o.max_length = 20;
   const std::uint64_t n = 40000;
   const TrackBatch b = run(o, 100, n, 13);
   std::size_t count = 0;
   for (std::size_t j = 0; j < b.tracks(); ++j) count += b.parent_id[j] == 0;
   const Eloss e(5, Eloss::NoReseed{});
   const double Tp = 91, g = 1 + Tp / kMe, beta2 = 1 - 1 / (g * g);
   const double a = ((g - 1) / g) * ((g - 1) / g), c = (2 * g - 1) / (g * g);
   const int steps = 4000;
   const double la = std::log(1.0), h = (std::log(Tp / 2) - la) / steps;
   double per_mm = 0;
   for (int i = 0; i <= steps; ++i) {
      const double T = std::exp(la + i * h), eps = T / Tp;
      const double f = bethe_C(e) / (beta2 * Tp * Tp) *
                       (a + 1 / (eps * eps) + 1 / ((1 - eps) * (1 - eps)) - c / (eps * (1 - eps))) * T;
      per_mm += (i == 0 || i == steps ? 1 : (i % 2 ? 4 : 2)) * f;
   }
   per_mm *= h / 3;
   const double measured = static_cast<double>(count) / (static_cast<double>(n) * 20);
   std::printf("electrons' delta rays above 1 MeV: %.5f per mm, Moller %.5f\n", measured, per_mm);
   // About 7700 delta rays: a Poisson error of 1.1 %, against 4 %.
   EXPECT_NEAR(measured / per_mm, 1, 0.04);
}

TEST(DeltaRays, EveryTreeSpendsItsPrimarysEnergy)
{
   struct Case {
      int species;
      double T;
   };
   for (const Case c : {Case{3, 1000}, Case{4, 500}, Case{1, 300}, Case{5, 100}}) {
      SCOPED_TRACE(c.species);
      TrackOptions o;
      o.species = c.species;
      const TrackBatch b = run(o, c.T, 20, 5);
      const TrackBatch::Sums s = b.track_sums();
      std::size_t j = 0, trees = 0, deltas = 0;
      while (j < b.tracks()) {
         ASSERT_EQ(b.track_id[j], 0);
         ASSERT_EQ(b.parent_id[j], -1);
         const std::uint64_t index = b.index[j];
         double spent = 0;
         std::size_t k = j;
         for (; k < b.tracks() && (k == j || b.track_id[k] != 0); ++k) {
            EXPECT_EQ(b.index[k], index);
            EXPECT_EQ(b.track_id[k], static_cast<int>(k - j));
            if (k > j) {
               EXPECT_EQ(b.species[k], 5);
               EXPECT_LT(b.parent_id[k], b.track_id[k]);
               EXPECT_GE(b.parent_id[k], 0);
            }
            spent += s.dE[k] + b.radiated[k];
         }
         EXPECT_NEAR(spent / b.T0[j], 1, 1e-12);
         deltas += k - j - 1;
         ++trees;
         j = k;
      }
      EXPECT_EQ(trees, 20u);
      EXPECT_GT(deltas, 0u);
   }
}

TEST(DeltaRays, DeltaRaysStartOnTheirPrimarysClock)
{
   // Straight muons along +z: a delta ray knocked on at z starts between
   // the times of the muon's points around z.
   TrackOptions o;
   o.scattering = false;
   o.max_length = 300;
   const TrackBatch b = run(o, 1000, 50, 17);
   std::size_t checked = 0, primary = 0;
   for (std::size_t j = 0; j < b.tracks(); ++j) {
      if (b.track_id[j] == 0) {
         primary = j;
         continue;
      }
      if (b.parent_id[j] != 0) continue;
      const double t0 = b.t[b.offsets[j]], z = b.start_z[j];
      const std::size_t first = b.offsets[primary], end = b.offsets[primary + 1];
      std::size_t k = first;
      while (k + 1 < end && b.z[k + 1] <= z) ++k;
      // After the last point: within its step, at beta above 0.99 (a muon
      // of 1 GeV has 0.9945, and loses 7 % of its energy over the 30 cm).
      const double next = k + 1 < end ? b.t[k + 1] : b.t[k] + b.dx[k] / (0.99 * Tesrak::units::c_light);
      EXPECT_LE(b.t[k], t0);
      EXPECT_GE(next, t0);
      ++checked;
   }
   EXPECT_GT(checked, 100u);
}

TEST(DeltaRays, TreesAreTheSameOnAnyThreadsAndShards)
{
   TrackOptions o;
   o.species = 3;
   const TrackBatch one = run(o, 500, 30, 9, 1);
   const auto same = [](const TrackBatch& a, const TrackBatch& b) {
      bool equal = a.offsets == b.offsets;
      Tesrak::for_each_column([&](const Tesrak::ColumnInfo&, auto m) { equal = equal && a.*m == b.*m; });
      return equal;
   };
   EXPECT_TRUE(same(one, run(o, 500, 30, 9, 3)));
   EXPECT_TRUE(same(one, run(o, 500, 30, 9, 15)));
   TrackBatch shards = run(o, 500, 7, 9, 2, 0);
   shards.append(run(o, 500, 13, 9, 1, 7));
   shards.append(run(o, 500, 10, 9, 3, 20));
   EXPECT_TRUE(same(one, shards));
}

// Charge per MeV of whole trees of stopping muons, modified Box at 0.5 kV/cm.
double charge_per_MeV(double step, double cut, std::uint64_t n, double T)
{
   TrackOptions o;
   o.step = step;
   o.delta_ray_cut = cut;
   const TrackBatch b = run(o, T, n, 21);
   double q = 0;
   for (const double x : b.dQ) q += x;
   return q * kWion / (static_cast<double>(n) * T);
}

TEST(DeltaRays, ChargePerMeVDependsNeitherOnTheStepNorOnTheCut)
{
   // 20 muons of 1 GeV: their charge per MeV scatters by about 0.5 % from
   // muon to muon, so the mean of each sample is good to about 0.1 %.
   std::vector<double> by_step, by_cut;
   for (const double s : {0.1, 0.3, 1.0, 3.0, 5.0}) by_step.push_back(charge_per_MeV(s, 0.3, 20, 1000));
   for (const double cut : {0.1, 0.3, 1.0, 3.0}) by_cut.push_back(charge_per_MeV(1.0, cut, 20, 1000));
   for (const double q : by_step) std::printf("by step: %.4f\n", q);
   for (const double q : by_cut) std::printf("by cut: %.4f\n", q);
   const auto spread = [](const std::vector<double>& v) {
      const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
      return (*hi - *lo) / *lo;
   };
   EXPECT_LT(spread(by_step), 0.01);
   EXPECT_LT(spread(by_cut), 0.02);
}

TEST(DeltaRays, RangeStragglingIsBohrsAndTheMeanRangeTheCsdaRange)
{
   struct Case {
      int species;
      double T;
   };
   for (const Case c : {Case{3, 300}, Case{4, 300}}) {
      SCOPED_TRACE(c.species);
      TrackOptions o;
      o.species = c.species;
      o.scattering = false;
      const TrackBatch b = run(o, c.T, 2000, 31);
      std::vector<double> L;
      for (std::size_t j = 0; j < b.tracks(); ++j)
         if (b.track_id[j] == 0) L.push_back(b.length[j]);
      const Eloss e(c.species, Eloss::NoReseed{});
      const double M = e.get_mass(), C = bethe_C(e);
      const auto S = [&](double T) { return e.get_mean_dEdx(T, 0); };
      const double csda = SimTest::range_integral(S, c.T);
      // Bohr: d sigma^2 / dx = C / beta^2 T_max (1 - beta^2 / 2); the range's
      // variance the integral of it over S^3 (by Simpson's rule in ln T).
      const int n = 20000;
      const double lo = 1e-4, la = std::log(lo), h = (std::log(c.T) - la) / n;
      double var = 0;
      for (int i = 0; i <= n; ++i) {
         const double T = std::exp(la + i * h);
         const Kin k = kin(T, M);
         const double f = C / k.beta2 * k.Tmax * (1 - k.beta2 / 2) / std::pow(S(T), 3) * T;
         var += (i == 0 || i == n ? 1 : (i % 2 ? 4 : 2)) * f;
      }
      const double bohr = std::sqrt(var * h / 3);
      const SimTest::Moments m = SimTest::moments(L);
      std::printf("species %d %g MeV: range %.2f mm (CSDA %.2f), straggling %.3f mm (Bohr %.3f, ratio %.3f)\n",
                  c.species, c.T, m.mean, csda, m.sd, bohr, m.sd / bohr);
      // 2000 tracks: the standard deviation is good to about 1.6 %, 3 sigma
      // within the 5 % asked.
      EXPECT_NEAR(m.sd / bohr, 1, 0.05);
      EXPECT_NEAR(m.mean / csda, 1, 0.01);
   }
}

TEST(DeltaRays, BelowTheCutTheLossIsDrawnAsWithout)
{
   // A 50 MeV proton hands at most 0.11 MeV to an electron, below the
   // 0.3 MeV cut: no delta rays, and the same losses bit for bit.
   TrackOptions on, off;
   off.delta_rays = false;
   on.species = off.species = 4;
   const TrackBatch a = run(on, 50, 10, 3), b = run(off, 50, 10, 3);
   EXPECT_EQ(a.tracks(), 10u);
   EXPECT_EQ(a.dE, b.dE);
   EXPECT_EQ(a.x, b.x);
}

} // namespace
