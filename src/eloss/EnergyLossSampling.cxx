// Random energy loss of one step. The fluctuation model is chosen by the
// Landau-Vavilov parameter kappa = xi / T_max: Landau for thin steps (few
// collisions near T_max), Vavilov in between, Gauss for thick steps.
//
// The loss is written through the standardised variable lambda:
//   Delta = xi (lambda + ln kappa + beta^2 + 1 - C_E) + Delta_mean,
// with 1 - C_E = 0.422784 (Euler's constant to six places) and Delta_mean the
// unrestricted Bethe mean; the result is Delta / dx.
#include <cmath>

#include "TRandom.h"
#include "tesrak/Eloss.h"
#include "tesrak/fluctuations/VavilovSampler.h"

namespace Tesrak {

double Eloss::get_dEdx(double T, double dx) const { return get_dEdx(T, dx, *gRandom); }

double Eloss::get_dEdx(double T, double dx, TRandom& rng) const
{
   const Kinematics k = kinematics(T);
   const double x = xi(k, dx);
   const double kappa = x / k.Tmax;
   const double mean = mean_dEdx(k, 0);

   if (kappa < 0.01) {
      const double lambda = rng.Landau(0, 1);
      return (std::log(kappa) + lambda + k.beta2 + 0.422784) * x / dx + mean;
   }
   if (kappa < 10) {
      // Vavilov's distribution restricted to -5 <= lambda <= 40.
      const double lambda = VavilovSampler::instance().sample(kappa, k.beta2, rng);
      return (std::log(kappa) + lambda + 0.422784 + k.beta2) * x / dx + mean;
   }
   if (kappa >= 10) {
      const double sigma = std::sqrt(k.Tmax * x * (1 - 0.5 * k.beta2) / dx / dx);
      return rng.Gaus(mean, sigma);
   }
   return 0; // kappa is NaN
}

} // namespace Tesrak
