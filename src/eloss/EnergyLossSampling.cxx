// Random energy loss of one step. The fluctuation model is chosen by the
// Landau-Vavilov parameter kappa = xi / T_max: Landau for thin steps (few
// collisions near T_max), Vavilov in between, Gauss for thick steps.
//
// The loss is written through the standardised variable lambda:
//   Delta = xi (lambda + ln kappa + beta^2 + 1 - C_E) + Delta_mean,
// with 1 - C_E = 0.422784 (Euler's constant to six places) and Delta_mean the
// unrestricted Bethe mean; the result is Delta / dx.
//
// The Landau distribution has no mean, and Vavilov's restricted to
// [-5, 40] has a smaller one than the loss: by default the Landau draw is
// truncated where its mean is the one the formula above needs,
// E[lambda] = -(ln kappa + beta2 + 0.422784), and the Vavilov draw covers
// the whole distribution, so that E[Delta] = Delta_mean in every regime.
// In the Gauss regime, where the Gaussian would draw negative losses, a
// Gamma distribution of the same mean and variance takes its place.
// set_mean_conserving_fluctuations(false) restores the unbounded Landau,
// the restricted Vavilov and the plain Gaussian draws.
#include <atomic>
#include <cmath>

#include "TRandom.h"
#include "fluctuations/TruncatedLandauTable.h"
#include "tesrak/Eloss.h"
#include "tesrak/fluctuations/Gamma.h"
#include "tesrak/fluctuations/Landau.h"
#include "tesrak/fluctuations/VavilovSampler.h"

namespace Tesrak {

namespace {
std::atomic<bool> mean_conserving{true};
} // namespace

void Eloss::set_mean_conserving_fluctuations(bool on) { mean_conserving.store(on, std::memory_order_relaxed); }
bool Eloss::get_mean_conserving_fluctuations() { return mean_conserving.load(std::memory_order_relaxed); }

double Eloss::get_dEdx(double T, double dx) const { return get_dEdx(T, dx, *gRandom); }

double Eloss::get_dEdx(double T, double dx, TRandom& rng) const
{
   const Kinematics k = kinematics(T);
   const double x = xi(k, dx);
   const double kappa = x / k.Tmax;
   const double mean = mean_dEdx(k, 0);

   const bool conserving = mean_conserving.load(std::memory_order_relaxed);
   if (kappa < 0.01) {
      if (!conserving) {
         const double lambda = rng.Landau(0, 1);
         return (std::log(kappa) + lambda + k.beta2 + 0.422784) * x / dx + mean;
      }
      // Landau truncated at L, from one uniform u: lambda = Q(u) when
      // u <= F(L), the design's draw itself; the rest, u in (F(L), 1], is
      // mapped linearly onto (0, F(L)]. Conditional on either branch the
      // draw is Landau below L, so lambda follows F(lambda) / F(L) exactly,
      // and the quantile does not wait for kappa: its evaluation overlaps
      // the step's kinematics. The table gives 1 - F(L) for the mean.
      const double u = rng.Rndm();
      double lambda = landau_quantile(u);
      const double lnKappa = std::log(kappa);
      const double target = -(lnKappa + k.beta2 + 0.422784);
      const double cut = detail::TruncatedLandauTable::instance().tailAbove(target);
      const double excess = u - (1 - cut);  // exact: u >= 1/2 here
      if (excess > 0) lambda = landau_quantile(excess / cut * (1 - cut));
      return (lnKappa + lambda + k.beta2 + 0.422784) * x / dx + mean;
   }
   if (kappa < 10) {
      const VavilovSampler& sampler = VavilovSampler::instance();
      // The whole distribution, or the design's restriction to -5 <= lambda <= 40.
      const double lambda = conserving ? sampler.sample_full(kappa, k.beta2, rng) : sampler.sample(kappa, k.beta2, rng);
      return (std::log(kappa) + lambda + 0.422784 + k.beta2) * x / dx + mean;
   }
   if (kappa >= 10) {
      const double sigma = std::sqrt(k.Tmax * x * (1 - 0.5 * k.beta2) / dx / dx);
      // Where the Gaussian would reach below zero (2 sigma > mean: very
      // short steps of slow particles) a Gamma distribution with the same
      // mean and variance, as in Geant4's universal fluctuation model: no
      // negative loss, the mean kept.
      if (conserving && 2 * sigma > mean) {
         const double shape = (mean / sigma) * (mean / sigma);
         return gamma_draw(shape, sigma * sigma / mean, rng);
      }
      return rng.Gaus(mean, sigma);
   }
   return 0; // kappa is NaN
}

} // namespace Tesrak
