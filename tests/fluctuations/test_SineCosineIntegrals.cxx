#include <cmath>

#include <gtest/gtest.h>

#include "fluctuations/SineCosineIntegrals.h"
#include "fluctuations/VavilovReference.h"

namespace {

using Tesrak::detail::sine_cosine_integrals;

// Si(x) = Integral_0^x sin t / t dt and Cin(x) = Integral_0^x (1 - cos t)/t dt
// by Gauss-Legendre panels of width <= 0.5 in long double.
void quadrature(double x, long double& si, long double& cin)
{
   const auto& g = vavilov_reference::rule();
   const int panels = std::max(1, (int)std::ceil(x / 0.5));
   const long double h = (long double)x / panels;
   si = cin = 0;
   for (int p = 0; p < panels; ++p)
      for (std::size_t i = 0; i < g.x.size(); ++i) {
         const long double t = (p + g.x[i]) * h;
         si += g.w[i] * h * std::sin(t) / t;
         cin += g.w[i] * h * 2 * std::pow(std::sin(t / 2), 2) / t;
      }
}

TEST(SineCosineIntegrals, AgreeWithQuadratureOnBothSidesOfTheSwitch)
{
   // Series below x = 4, continued fraction above; Ci = gamma + ln x - Cin.
   const double xs[] = {1e-8, 1e-3, 0.1, 0.7, 1.0, 2.5, 3.999, 4.0, 4.001, 5.5, 9.0, 17.3, 60.0, 250.0, 2400.0};
   for (double x : xs) {
      long double si, cin;
      quadrature(x, si, cin);
      const auto r = sine_cosine_integrals(x);
      EXPECT_NEAR(r.si, (double)si, 2e-15 * std::max(1.0, x / 10)) << x;
      EXPECT_NEAR(r.cin, (double)cin, 2e-15 * std::max(1.0, std::log(x))) << x;
      EXPECT_NEAR(r.ci, 0.5772156649015329 + std::log(x) - (double)cin, 4e-15 * std::max(1.0, std::fabs(std::log(x))))
         << x;
   }
   EXPECT_EQ(sine_cosine_integrals(0.0).si, 0.0);
   EXPECT_EQ(sine_cosine_integrals(0.0).cin, 0.0);
}

} // namespace
