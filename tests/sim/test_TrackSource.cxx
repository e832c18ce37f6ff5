// Starts of a run's tracks: each distribution against its own moments.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "TRandom3.h"
#include "tesrak/sim/TrackBatch.h"
#include "tesrak/sim/TrackSource.h"

namespace {

using Tesrak::TrackSource;

constexpr int kDraws = 200000;

struct Draws {
   std::vector<double> T;
   std::vector<TVector3> x, d;
};

Draws draw(const TrackSource& s)
{
   s.validate();
   TRandom3 rng(17);
   Draws r;
   for (int i = 0; i < kDraws; ++i) {
      double T;
      TVector3 x, d;
      s.draw(static_cast<std::uint64_t>(i), rng, T, x, d);
      r.T.push_back(T);
      r.x.push_back(x);
      r.d.push_back(d);
   }
   return r;
}

double mean(const std::vector<double>& v)
{
   double m = 0;
   for (const double x : v) m += x;
   return m / static_cast<double>(v.size());
}

// Tolerances: 5 standard errors of the mean of kDraws draws (sd / 447).
TEST(TrackSource, EnergyDistributionsHaveTheirMeans)
{
   TrackSource s;
   s.T_min = 10;
   s.T_max = 1000;
   s.energy = TrackSource::Energy::Uniform;
   EXPECT_NEAR(mean(draw(s).T), 505, 5 * 286.0 / 447); // sd (b - a) / sqrt(12)
   s.energy = TrackSource::Energy::LogUniform;
   // Mean (b - a) / ln(b / a) = 214.97; sd 260.
   EXPECT_NEAR(mean(draw(s).T), 990 / std::log(100.0), 5 * 260.0 / 447);
   s.energy = TrackSource::Energy::PowerLaw;
   s.power_index = -2;
   // dN/dT ~ T^-2 on [a, b]: mean a b ln(b / a) / (b - a) = 46.52; sd 91.
   const Draws p = draw(s);
   EXPECT_NEAR(mean(p.T), 10 * 1000 * std::log(100.0) / 990, 5 * 91.0 / 447);
   for (const double T : p.T) ASSERT_TRUE(T >= 10 && T <= 1000) << T;
   s.energy = TrackSource::Energy::Fixed;
   EXPECT_EQ(draw(s).T[7], 10);
}

// Distribution function of dN/dT ~ T^g on [a, b], each power taken relative
// to the end that carries the mass, so that it stays in range for any g.
double power_law_cdf(double T, double a, double b, double g)
{
   const double g1 = g + 1;
   if (g1 < 0) return std::expm1(g1 * std::log(T / a)) / std::expm1(g1 * std::log(b / a));
   const double r = std::exp(g1 * std::log(a / b));
   return (std::exp(g1 * std::log(T / b)) - r) / (1 - r);
}

// Kolmogorov-Smirnov distance of the draws from a distribution function.
template <class Cdf>
double ks_distance(std::vector<double> x, Cdf cdf)
{
   std::sort(x.begin(), x.end());
   const double n = static_cast<double>(x.size());
   double d = 0;
   for (std::size_t i = 0; i < x.size(); ++i) {
      const double F = cdf(x[i]);
      d = std::max({d, F - static_cast<double>(i) / n, static_cast<double>(i + 1) / n - F});
   }
   return d;
}

// From shallow indices to ones whose powers of T leave the doubles (10^1000
// and 10^-1000 at the ends): the KS distance below 1.95 / sqrt(n), the 0.1 %
// critical value.
TEST(TrackSource, PowerLawFollowsItsDistributionForAnyIndex)
{
   for (const double g : {-2.0, 1.5, -150.0, 140.0, -1000.0, 1000.0, -1e6}) {
      TrackSource s;
      s.energy = TrackSource::Energy::PowerLaw;
      s.T_min = 10;
      s.T_max = 1000;
      s.power_index = g;
      const std::vector<double> T = draw(s).T;
      for (const double t : T) ASSERT_TRUE(t >= 10 && t <= 1000) << "index " << g << ": " << t;
      const double d = ks_distance(T, [g](double t) { return power_law_cdf(t, 10, 1000, g); });
      EXPECT_LT(d, 1.95 / std::sqrt(double{kDraws})) << "index " << g;
   }
}

// Where the powers of the ends are normal numbers, the draw is the direct
// inverse T = (a + (b - a) u)^(1 / (g + 1)), a = T_min^(g + 1), b = T_max^(g + 1),
// bit for bit: samples made before keep their energies.
TEST(TrackSource, PowerLawOfOrdinaryIndicesIsTheDirectInverse)
{
   for (const double g : {-2.7, -1.5, 0.5, 3.0}) {
      TrackSource s;
      s.energy = TrackSource::Energy::PowerLaw;
      s.T_min = 2;
      s.T_max = 5e4;
      s.power_index = g;
      for (unsigned seed = 1; seed <= 200; ++seed) {
         TRandom3 rng(seed), same(seed);
         double T;
         TVector3 x, d;
         s.draw(0, rng, T, x, d);
         const double g1 = g + 1, a = std::pow(2.0, g1), b = std::pow(5e4, g1);
         const double direct = std::pow(a + (b - a) * same.Rndm(), 1 / g1);
         ASSERT_EQ(T, std::min(std::max(direct, 2.0), 5e4)) << "index " << g << ", seed " << seed;
      }
   }
}

TEST(TrackSource, ListGivesTrackIItsEntry)
{
   TrackSource s;
   s.energy = TrackSource::Energy::List;
   s.energies = {3, 1, 4, 1, 5};
   TRandom3 rng(1);
   double T;
   TVector3 x, d;
   s.draw(2, rng, T, x, d);
   EXPECT_EQ(T, 4);
   EXPECT_THROW(s.draw(5, rng, T, x, d), std::out_of_range);
}

TEST(TrackSource, DirectionsAreUniformInSolidAngle)
{
   TrackSource s;
   s.direction = TrackSource::Direction::Isotropic;
   std::vector<double> c, c2, dx;
   for (const TVector3& d : draw(s).d) {
      ASSERT_NEAR(d.Mag(), 1, 1e-12);
      c.push_back(d.Z());
      c2.push_back(d.Z() * d.Z());
      dx.push_back(d.X());
   }
   EXPECT_NEAR(mean(c), 0, 5 * 0.577 / 447);        // <cos> = 0, sd 1/sqrt(3)
   EXPECT_NEAR(mean(c2), 1.0 / 3, 5 * 0.298 / 447); // <cos^2> = 1/3, sd 2/sqrt(45)
   EXPECT_NEAR(mean(dx), 0, 5 * 0.577 / 447);

   // A cone of 0.3 rad about (1, 0, 0): cos to the axis uniform in [cos 0.3, 1].
   s.direction = TrackSource::Direction::Cone;
   s.axis = TVector3(2, 0, 0);
   s.cone_half_angle = 0.3;
   std::vector<double> ca;
   for (const TVector3& d : draw(s).d) {
      ASSERT_GE(d.X(), std::cos(0.3) - 1e-12);
      ca.push_back(d.X());
   }
   const double lo = std::cos(0.3);
   EXPECT_NEAR(mean(ca), (1 + lo) / 2, 5 * (1 - lo) / std::sqrt(12.0) / 447);
}

TEST(TrackSource, BoxStartsFillTheBox)
{
   TrackSource s;
   s.start = TrackSource::Start::Box;
   s.start_min = TVector3(-1, 0, 10);
   s.start_max = TVector3(1, 0, 30);
   std::vector<double> x, z;
   for (const TVector3& p : draw(s).x) {
      ASSERT_TRUE(p.X() >= -1 && p.X() <= 1 && p.Y() == 0 && p.Z() >= 10 && p.Z() <= 30);
      x.push_back(p.X());
      z.push_back(p.Z());
   }
   EXPECT_NEAR(mean(x), 0, 5 * 0.577 / 447);
   EXPECT_NEAR(mean(z), 20, 5 * 5.77 / 447);
}

TEST(TrackSource, RejectsBadFields)
{
   const double nan = std::nan("");
   std::vector<TrackSource> bad(10);
   bad[0].T_min = -1;
   bad[1].T_min = nan;
   bad[2].energy = TrackSource::Energy::Uniform, bad[2].T_min = 5, bad[2].T_max = 1;
   bad[3].energy = TrackSource::Energy::LogUniform, bad[3].T_min = 0;
   bad[4].energy = TrackSource::Energy::List;
   bad[5].energy = TrackSource::Energy::List, bad[5].energies = {1, nan};
   bad[6].start = TrackSource::Start::Box, bad[6].start_min = TVector3(1, 0, 0);
   bad[7].axis = TVector3(0, 0, 0);
   bad[8].direction = TrackSource::Direction::Cone, bad[8].cone_half_angle = 4;
   bad[9].energy = TrackSource::Energy::PowerLaw, bad[9].T_min = 1, bad[9].T_max = 2, bad[9].power_index = nan;
   for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_THROW(bad[i].validate(), std::invalid_argument) << i;
}

TEST(TrackBatch, AppendAndClearKeepTheColumnsTogether)
{
   using Tesrak::ColumnInfo;
   using Tesrak::ColumnPer;
   Tesrak::TrackBatch a, b;
   b.offsets = {0, 1, 3};
   Tesrak::for_each_column([&](const ColumnInfo& c, auto member) { (b.*member).assign(c.per == ColumnPer::Point ? 3 : 2, 1); });
   const auto sizes = [](const Tesrak::TrackBatch& x) {
      std::vector<std::size_t> n{x.offsets.size()};
      Tesrak::for_each_column([&](const ColumnInfo&, auto member) { n.push_back((x.*member).size()); });
      return n;
   };
   const auto expect_sizes = [&](const Tesrak::TrackBatch& x, std::size_t points, std::size_t tracks) {
      Tesrak::for_each_column([&](const ColumnInfo& c, auto member) {
         EXPECT_EQ((x.*member).size(), c.per == ColumnPer::Point ? points : tracks) << c.name;
      });
      EXPECT_EQ(x.offsets.size(), tracks + 1);
   };
   a.append(b);
   a.append(b);
   EXPECT_EQ(a.offsets, (std::vector<std::uint64_t>{0, 1, 3, 4, 6}));
   expect_sizes(a, 6, 4);
   // Undoing the appends of a half-made track: its point columns are ragged.
   const auto before = sizes(a);
   a.x.push_back(0);
   a.dE.push_back(0);
   a.offsets.push_back(7);
   a.truncate(6, 4);
   EXPECT_EQ(sizes(a), before);
   a.clear();
   expect_sizes(a, 0, 0);
   EXPECT_EQ(a.offsets, std::vector<std::uint64_t>{0});
}

} // namespace
