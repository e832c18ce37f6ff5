#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "TRandom3.h"
#include "tesrak/fluctuations/Landau.h"

// The reference values are computed here, in long double, by quadrature of
// the defining integral
//   phi(lambda)   = (1/pi) Int_0^inf exp(-u ln u - lambda u) sin(pi u) du,
//   1 - F(lambda) = (1/pi) Int_0^inf exp(-u ln u - lambda u) sin(pi u) / u du
// (the second is the first integrated over lambda from lambda to infinity).
// The integrand oscillates and grows to exp(e^(-lambda-1)) before it decays,
// so the cancellation limits this form to lambda >~ -4. Deeper in the lower
// tail the tests use the real, positive form on (0, pi),
//   F(lambda) = (1/pi) Int_0^pi exp(-g) dtheta,   phi = (1/pi) Int_0^pi g exp(-g) dtheta,
//   g = (theta / sin theta) exp(-lambda - theta cot theta),
// obtained by moving the inverse-Laplace contour onto the path of steepest
// descent; the two are checked against each other where both are accurate.

namespace {

using LD = long double;
const LD kPi = 3.141592653589793238462643383279502884L;
const double kPiD = 3.14159265358979323846;

struct GaussLegendre {
   static constexpr int n = 20;
   LD x[n], w[n];
   GaussLegendre()
   {
      for (int i = 0; i < n; ++i) {
         LD z = std::cos(kPi * (i + 0.75L) / (n + 0.5L)), dp = 1;
         for (int it = 0; it < 100; ++it) {
            LD p0 = 1, p1 = z;
            for (int k = 2; k <= n; ++k) {
               const LD p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
               p0 = p1;
               p1 = p2;
            }
            dp = n * (z * p1 - p0) / (z * z - 1);
            const LD dz = p1 / dp;
            z -= dz;
            if (std::fabs(dz) < 1e-20L) break;
         }
         x[i] = z;
         w[i] = 2 / ((1 - z * z) * dp * dp);
      }
   }
   template <class F>
   LD operator()(F f, LD a, LD b) const
   {
      const LD c = (a + b) / 2, h = (b - a) / 2;
      LD s = 0;
      for (int i = 0; i < n; ++i) s += w[i] * f(c + h * x[i]);
      return s * h;
   }
};
const GaussLegendre kGL;

// The defining integral; power = 0 gives phi, power = 1 gives 1 - F. Panels
// geometric towards u = 0 (where u ln u is singular and, for large lambda,
// where all the weight is) and of unit length beyond (sin(pi u) vanishes
// at their ends), until the integrand is 1e-26 of its largest value.
LD DefiningIntegral(LD lambda, int power)
{
   const auto f = [&](LD u) {
      const LD s = std::exp(-u * std::log(u) - lambda * u) * std::sin(kPi * u);
      return power == 0 ? s : s / u;
   };
   LD sum = kGL(f, 0, std::ldexp(1.0L, -60));
   for (int k = 60; k >= 1; --k) sum += kGL(f, std::ldexp(1.0L, -k), std::ldexp(1.0L, 1 - k));
   const LD peak = std::exp(-lambda - 1);
   const LD top = std::max(0.0L, peak);
   for (LD u = 1;; u += 1) {
      sum += kGL(f, u, u + 1);
      if (u > peak && -u * std::log(u) - lambda * u < top - 60) break;
   }
   return sum / kPi;
}
LD PdfRef(LD lambda) { return DefiningIntegral(lambda, 0); }
LD CcdfRef(LD lambda) { return DefiningIntegral(lambda, 1); }
LD CdfRef(LD lambda) { return 1 - CcdfRef(lambda); }

// Steepest-descent form, for the lower tail (lambda <~ 0): the weight sits
// near theta = 0 with width ~ exp((lambda+1)/2); 256 panels resolve it.
struct Descent {
   LD cdf, pdf;
};
Descent DescentRef(LD lambda)
{
   Descent r{0, 0};
   const int panels = 256;
   for (int i = 0; i < panels; ++i) {
      const LD a = kPi * i / panels, b = kPi * (i + 1) / panels;
      r.cdf += kGL(
         [&](LD t) {
            const LD g = t / std::sin(t) * std::exp(-lambda - t * std::cos(t) / std::sin(t));
            return std::exp(-g);
         },
         a, b);
      r.pdf += kGL(
         [&](LD t) {
            const LD g = t / std::sin(t) * std::exp(-lambda - t * std::cos(t) / std::sin(t));
            return g > 1e4L ? 0.0L : g * std::exp(-g);
         },
         a, b);
   }
   r.cdf /= kPi;
   r.pdf /= kPi;
   return r;
}

TEST(LandauReference, TheTwoIntegralFormsAgree)
{
   for (LD lambda : {-3.0L, -2.0L, -1.0L, 0.0L, 1.0L}) {
      const Descent d = DescentRef(lambda);
      EXPECT_NEAR(static_cast<double>(d.pdf / PdfRef(lambda)), 1.0, 1e-12) << lambda;
      EXPECT_NEAR(static_cast<double>(d.cdf / CdfRef(lambda)), 1.0, 1e-11) << lambda;
   }
}

TEST(LandauPdf, IsNormalisedAndPeaksAtTheKnownMode)
{
   // Integral of the density on [-8, 1e5] plus the asymptotic upper tail
   // 1/L + (ln L + gamma - 1)/L^2, whose neglected terms are ~ ln^2 L / L^3 ~ 1e-13.
   double sum = 0;
   for (double a = -8; a < 1e5;) {
      const double b = a < 16 ? a + 0.25 : 2 * a;
      sum += static_cast<double>(kGL([](LD x) { return static_cast<LD>(Tesrak::landau_pdf(static_cast<double>(x))); },
                                     a, std::min(b, 1e5)));
      a = b;
   }
   const double L = 1e5;
   sum += 1 / L + (std::log(L) + 0.5772156649015329 - 1) / (L * L);
   EXPECT_NEAR(sum, 1.0, 1e-11);

   // Golden-section search for the maximum.
   double lo = -1, hi = 1;
   const double r = (std::sqrt(5.0) - 1) / 2;
   while (hi - lo > 1e-9) {
      const double m1 = hi - r * (hi - lo), m2 = lo + r * (hi - lo);
      if (Tesrak::landau_pdf(m1) < Tesrak::landau_pdf(m2)) lo = m1; else hi = m2;
   }
   EXPECT_NEAR((lo + hi) / 2, -0.2227829812, 1e-6);
   EXPECT_NEAR(Tesrak::landau_pdf(-0.2227829812), static_cast<double>(PdfRef(-0.2227829812L)), 1e-15);
}

TEST(LandauPdfCdf, MatchTheDefiningIntegral)
{
   for (double x : {-3.0, -2.5, -2.0, -1.999, -1.5, -1.0, -0.5, -0.2227829812, 0.0, 0.3, 0.5, 1.0, 1.3557804, 2.0,
                    3.0, 4.5, 6.0, 7.999, 8.0, 8.5, 10.0, 15.0, 16.0, 20.0, 33.3, 50.0, 75.0, 100.0, 1e3, 1e5, 1e7, 1e9}) {
      const LD pdf = PdfRef(x), ccdf = CcdfRef(x);
      EXPECT_NEAR(Tesrak::landau_pdf(x) / static_cast<double>(pdf), 1.0, 1e-11) << x;
      EXPECT_NEAR(Tesrak::landau_cdf(x), static_cast<double>(1 - ccdf), 1e-13) << x;
      if (x > 0) {
         EXPECT_NEAR((1 - Tesrak::landau_cdf(x)) / static_cast<double>(ccdf), 1.0, x < 1e5 ? 1e-11 : 1e-6) << x;
      }
   }
}

TEST(LandauPdfCdf, FollowTheLowerTailInRelativeTerms)
{
   for (double x : {-3.5, -3.8, -4.0, -4.5, -5.0, -6.0, -7.0, -7.5}) {
      const Descent d = DescentRef(x);
      EXPECT_NEAR(Tesrak::landau_pdf(x) / static_cast<double>(d.pdf), 1.0, 1e-11) << x;
      EXPECT_NEAR(Tesrak::landau_cdf(x) / static_cast<double>(d.cdf), 1.0, 1e-11) << x;
   }
   // Saddle-point limits: phi -> exp(-(x+1)/2 - S)/sqrt(2 pi), F -> exp(-S)/sqrt(2 pi S),
   // S = exp(-(x+1)), with relative corrections O(1/S) (S = 403 at x = -7).
   const double x = -7, S = std::exp(-(x + 1));
   EXPECT_NEAR(Tesrak::landau_pdf(x) / (std::exp(-(x + 1) / 2 - S) / std::sqrt(2 * kPiD)), 1.0, 1.0 / S);
   EXPECT_NEAR(Tesrak::landau_cdf(x) / (std::exp(-S) / std::sqrt(2 * kPiD * S)), 1.0, 1.0 / S);
   EXPECT_EQ(Tesrak::landau_pdf(-8), 0.0);
   EXPECT_EQ(Tesrak::landau_cdf(-8), 0.0);
}

TEST(LandauPdfCdf, LimitsAndNonFiniteValues)
{
   const double inf = std::numeric_limits<double>::infinity();
   EXPECT_EQ(Tesrak::landau_pdf(-inf), 0.0);
   EXPECT_EQ(Tesrak::landau_cdf(-inf), 0.0);
   EXPECT_EQ(Tesrak::landau_pdf(inf), 0.0);
   EXPECT_EQ(Tesrak::landau_cdf(inf), 1.0);
   EXPECT_TRUE(std::isnan(Tesrak::landau_pdf(std::nan(""))));
   EXPECT_TRUE(std::isnan(Tesrak::landau_cdf(std::nan(""))));
   // Far upper tail: phi ~ 1/x^2 (1 + 2 ln x / x); F is within rounding of 1 - 1/x.
   for (double x : {1e12, 1e20, 1e150}) {
      EXPECT_NEAR(Tesrak::landau_pdf(x) * x * x, 1.0, 1e-9) << x;
      EXPECT_NEAR(Tesrak::landau_cdf(x), 1 - 1 / x, 2e-16) << x;
   }
}

// Dense arguments: logarithmic towards both ends, uniform in the body.
std::vector<double> QuantileArguments()
{
   std::vector<double> u;
   for (int i = 0; i <= 400; ++i) u.push_back(1e-6 * std::pow(0.5 / 1e-6, i / 400.0));
   for (int i = 1; i < 500; ++i) u.push_back(i / 500.0 + 1.0 / 7919);
   for (int i = 0; i <= 400; ++i) u.push_back(1 - 1e-6 * std::pow(0.5 / 1e-6, i / 400.0));
   std::sort(u.begin(), u.end());
   return u;
}

TEST(LandauQuantile, InvertsTheDistributionFunction)
{
   double worst = 0, worstRelative = 0;
   for (double u : QuantileArguments()) {
      const double q = Tesrak::landau_quantile(u);
      ASSERT_TRUE(std::isfinite(q)) << u;
      // 1 - F is integrated directly, so the upper tail is checked relative
      // to 1 - u; below lambda = -2.5 the oscillating integral loses digits
      // and the steepest-descent form takes over.
      const double err = u > 0.5    ? static_cast<double>((1 - u) - CcdfRef(q))
                         : q > -2.5 ? static_cast<double>(CdfRef(q) - u)
                                    : static_cast<double>(DescentRef(q).cdf - u);
      worst = std::max(worst, std::fabs(err));
      worstRelative = std::max(worstRelative, std::fabs(err) / std::min(u, 1 - u));
      ASSERT_LE(std::fabs(err), 1e-7) << "u = " << u;
   }
   // The tables are far better than the requirement (about 3e-14 and 2e-13
   // when generated); keep them within 1e-12 of u, relative to the nearer end 2e-12.
   EXPECT_LE(worst, 1e-12);
   EXPECT_LE(worstRelative, 2e-12);
}

TEST(LandauQuantile, IsIncreasingAcrossEveryPieceBoundary)
{
   std::vector<double> u = QuantileArguments();
   // The pieces follow binades of u and of 1 - u, 32 to a binade; probe
   // both sides of each boundary.
   for (int e = -64; e <= -2; ++e)
      for (int s = 0; s < 32; ++s) {
         const double b = std::ldexp(1 + s / 32.0, e);
         for (double c : {b, 1 - b}) {
            u.push_back(c);
            u.push_back(std::nextafter(c, 0.0));
            u.push_back(c * (1 - 1e-12));
         }
      }
   for (double t = 1e-300; t < 1e-20; t *= 1.7) u.push_back(t);
   // The median, where the lower side hands over to the upper one.
   for (double m : {std::nextafter(0.5, 0.0), 0.5, std::nextafter(0.5, 1.0)}) u.push_back(m);
   std::sort(u.begin(), u.end());
   u.erase(std::unique(u.begin(), u.end()), u.end());
   for (size_t i = 1; i < u.size(); ++i)
      EXPECT_LE(Tesrak::landau_quantile(u[i - 1]), Tesrak::landau_quantile(u[i])) << u[i - 1] << " " << u[i];
}

TEST(LandauQuantile, FollowsBothTailsBeyondTheBody)
{
   // Lower tail, against the steepest-descent form, relative to u.
   for (double u : {1e-8, 1e-10, 1e-15, 1e-19, 1e-25, 1e-60, 1e-150, 1e-300}) {
      const double q = Tesrak::landau_quantile(u);
      const LD f = DescentRef(q).cdf;
      EXPECT_NEAR(static_cast<double>(f / u), 1.0, 1e-9) << u;
      // Double-exponential fall-off: F = exp(-S)/sqrt(2 pi S) (1 + O(1/S)), S = exp(-(q+1)).
      const double S = std::exp(-(q + 1));
      EXPECT_NEAR(-std::log(u) - S - 0.5 * std::log(2 * kPiD * S), 0.0, 2.0 / S) << u;
   }
   EXPECT_TRUE(std::isfinite(Tesrak::landau_quantile(std::numeric_limits<double>::denorm_min())));
   EXPECT_GT(Tesrak::landau_quantile(std::numeric_limits<double>::denorm_min()), -8.0);

   // Upper tail: 1 - F(q) = t with q = 1/t + ln(1/t) + gamma - 1 + O(t ln t).
   for (double t : {1e-7, 1e-9, 1e-12, 1e-15, std::ldexp(1.0, -53)}) {
      const double u = 1 - t;
      const double tt = 1 - u; // t as represented
      const double q = Tesrak::landau_quantile(u);
      if (tt >= 1e-9) {
         EXPECT_NEAR(static_cast<double>(CcdfRef(q) / tt), 1.0, 1e-9) << t;
      }
      const double asym = 1 / tt + std::log(1 / tt) + 0.5772156649015329 - 1;
      EXPECT_NEAR(q / asym, 1.0, 20 * tt * std::log(1 / tt) + 1e-15) << t;
   }
}

TEST(LandauQuantile, EndpointsAndInvalidArguments)
{
   const double inf = std::numeric_limits<double>::infinity();
   EXPECT_EQ(Tesrak::landau_quantile(0.0), -inf);
   EXPECT_EQ(Tesrak::landau_quantile(1.0), inf);
   for (double u : {std::nan(""), -0.1, 1.1, -inf, inf}) EXPECT_TRUE(std::isnan(Tesrak::landau_quantile(u))) << u;
   EXPECT_NEAR(static_cast<double>(CdfRef(Tesrak::landau_quantile(0.5))), 0.5, 1e-15);
}

TEST(LandauDraw, BinFractionsMatchTheDistribution)
{
   // n draws; each bin count is binomial(n, p): the tolerance is 5 standard
   // deviations, sqrt(n p (1 - p)). The seed is fixed, so the test is
   // deterministic; a correct generator passes with probability ~1 - 1e-5.
   const int n = 2000000;
   const std::vector<double> edges = {-3, -2, -1.5, -1, -0.5, 0, 0.5, 1, 1.5, 2, 3, 4, 6, 10, 20, 50, 200, 1000};
   std::vector<long> count(edges.size() + 1, 0);
   gRandom->SetSeed(20241222);
   const double mpv = 3.5, sigma = 0.25;
   for (int i = 0; i < n; ++i) {
      const double x = (gRandom->Landau(mpv, sigma) - mpv) / sigma;
      ++count[std::upper_bound(edges.begin(), edges.end(), x) - edges.begin()];
   }
   double chi2 = 0;
   for (size_t k = 0; k < count.size(); ++k) {
      const double lo = k == 0 ? 0.0 : static_cast<double>(CdfRef(edges[k - 1]));
      const double hi = k == edges.size() ? 1.0 : static_cast<double>(CdfRef(edges[k]));
      const double p = hi - lo, mean = n * p, sd = std::sqrt(n * p * (1 - p));
      EXPECT_NEAR(static_cast<double>(count[k]), mean, 5 * sd) << "bin " << k;
      chi2 += (count[k] - mean) * (count[k] - mean) / mean;
   }
   // 17 degrees of freedom: P(chi2 > 50) ~ 4e-5.
   EXPECT_LT(chi2, 50.0);
}

TEST(LandauDraw, LocationAndScale)
{
   TRandom3 a(99), b(99);
   for (int i = 0; i < 1000; ++i) EXPECT_EQ(a.Landau(2.0, 0.5), 2.0 + 0.5 * b.Landau(0, 1));
   for (double sigma : {0.0, -1.0}) EXPECT_EQ(a.Landau(2.0, sigma), 0.0);
}

} // namespace
