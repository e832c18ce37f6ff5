#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "TRandom3.h"
#include "TString.h"

namespace {

std::vector<double> Draw(TRandom& r, int n)
{
   std::vector<double> v(n);
   for (auto& x : v) x = r.Rndm();
   return v;
}

TEST(TRandom3, SameNonZeroSeedRepeatsTheSequence)
{
   TRandom3 r;
   r.SetSeed(12345);
   EXPECT_EQ(r.GetSeed(), 12345u);
   const auto first = Draw(r, 100);
   r.SetSeed(12345);
   EXPECT_EQ(Draw(r, 100), first);
   r.SetSeed(12346);
   EXPECT_NE(Draw(r, 100), first);
}

TEST(TRandom3, SeedZeroChoosesADifferentSeedEachTime)
{
   TRandom3 r;
   r.SetSeed(0);
   const unsigned s1 = r.GetSeed();
   const auto a = Draw(r, 10);
   r.SetSeed(0);
   EXPECT_NE(r.GetSeed(), 0u);
   EXPECT_NE(Draw(r, 10), a);
   EXPECT_NE(r.GetSeed(), s1); // a repeat has probability 2^-32
}

TEST(TRandom3, RndmIsStrictlyInsideTheUnitInterval)
{
   TRandom3 r(7);
   double lo = 1, hi = 0, sum = 0;
   const int n = 1000000;
   for (int i = 0; i < n; ++i) {
      const double u = r.Rndm();
      lo = std::min(lo, u);
      hi = std::max(hi, u);
      sum += u;
   }
   EXPECT_GT(lo, 0.0);
   EXPECT_LT(hi, 1.0);
   // Mean of U(0,1): 1/2 with standard error sqrt(1/12/n); 5 sigma.
   EXPECT_NEAR(sum / n, 0.5, 5 * std::sqrt(1.0 / 12 / n));
}

TEST(TRandom, UniformAndGausMoments)
{
   TRandom3 r(2024);
   const int n = 400000;
   double su = 0, sg = 0, sg2 = 0;
   for (int i = 0; i < n; ++i) {
      su += r.Uniform(-1.0, 3.0);
      const double g = r.Gaus(1.5, 2.0);
      sg += g;
      sg2 += (g - 1.5) * (g - 1.5);
   }
   // 5-sigma bands: uniform mean (sd 4/sqrt(12n)), normal mean (2/sqrt(n)),
   // normal variance (sd sigma^2 sqrt(2/n)).
   EXPECT_NEAR(su / n, 1.0, 5 * 4 / std::sqrt(12.0 * n));
   EXPECT_NEAR(sg / n, 1.5, 5 * 2 / std::sqrt(double(n)));
   EXPECT_NEAR(sg2 / n, 4.0, 5 * 4 * std::sqrt(2.0 / n));
}

TEST(TRandom, GlobalGeneratorIsAMersenneTwister)
{
   ASSERT_NE(gRandom, nullptr);
   EXPECT_NE(dynamic_cast<TRandom3*>(gRandom), nullptr);
}

TEST(TString, BehavesAsAPathArgument)
{
   const TString a = "input_data_files/proton_argon.dat";
   const TString b = std::string("input_data_files/proton_argon.dat");
   EXPECT_EQ(a, b);
   EXPECT_STREQ(a.Data(), "input_data_files/proton_argon.dat");
   EXPECT_EQ(a.Length(), 33);
   EXPECT_NE(a, TString("other"));
   EXPECT_EQ(TString(static_cast<const char*>(nullptr)).Length(), 0);
}

} // namespace
