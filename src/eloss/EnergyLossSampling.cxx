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
//
// No step loses negative energy. The loss is negative where lambda falls
// below lambda0 = -(ln kappa + beta2 + 0.422784) - Delta_mean / xi. The
// Bethe mean is at least 2 xi, so lambda0 lies far below the draws in any
// step of ordinary length; it climbs into them only in steps so short (of
// the order of 0.1 um whatever the particle, or steps of slow particles
// with kappa near 0.01) that the mean number of ionising collisions is of
// order one or less, where neither Landau's nor Vavilov's many-collision
// distribution applies. Where the Landau or Vavilov draw would be negative
// with a probability above kNegativeLoss, the loss is drawn instead from a
// Gamma distribution with the mean Delta_mean and the variance of the true
// loss, xi T_max (1 - beta2 / 2) (Bohr's, as in the Gauss regime):
// non-negative, mean kept. Below that probability the regime's own draw is
// kept, and a draw that still falls below zero is taken as no loss (moving
// the mean by less than kNegativeLoss xi).
// set_mean_conserving_fluctuations(false) restores the unbounded Landau,
// the restricted Vavilov and the plain Gaussian draws, negative ones
// included.
#include <atomic>
#include <cmath>

#include "TRandom.h"
#include "eloss/EnergyLossKinematics.h"
#include "fluctuations/TruncatedLandauTable.h"
#include "tesrak/fluctuations/Gamma.h"
#include "tesrak/fluctuations/Landau.h"
#include "tesrak/fluctuations/VavilovSampler.h"

namespace Tesrak {

namespace {
std::atomic<bool> mean_conserving{true};

// Probability of a negative loss above which a Landau or Vavilov step is
// drawn from the Gamma distribution instead (a few 32-bit uniforms' worth).
constexpr double kNegativeLoss = 1e-9;
// Below this lambda0 the Landau draw is negative with a probability under
// kNegativeLoss F(lambda_max): F(-3.95) = 4.5e-10 (landau_cdf) against
// kNegativeLoss F(lambda_max) >= 9.7e-10 for lambda_max >= 45. A cheap test
// that every step of ordinary length passes.
constexpr double kLandauNeverNegativeBelow = -3.95;

// A Gamma distribution of the given mean and standard deviation.
inline double gamma_of_moments(double mean, double sigma, TRandom& rng)
{
   const double shape = (mean / sigma) * (mean / sigma);
   return gamma_draw(shape, sigma * sigma / mean, rng);
}

// Standard deviation of the loss per unit length: Bohr's variance
// xi T_max (1 - beta2 / 2) of a step of dx, divided by dx^2.
inline double bohr_sigma(double Tmax, double xi, double beta2, double dx)
{
   return std::sqrt(Tmax * xi * (1 - 0.5 * beta2) / dx / dx);
}

// dE/dx, a draw below zero taken as no loss (NaN passes).
inline double no_negative(double dEdx) { return dEdx < 0 ? 0.0 : dEdx; }
} // namespace

void Eloss::set_mean_conserving_fluctuations(bool on) { mean_conserving.store(on, std::memory_order_relaxed); }
bool Eloss::get_mean_conserving_fluctuations() { return mean_conserving.load(std::memory_order_relaxed); }

double Eloss::get_dEdx(double T, double dx) const { return get_dEdx(T, dx, *gRandom); }

double Eloss::get_dEdx(double T, double dx, TRandom& rng) const { return sample_dEdx(kinematics(T), dx, rng); }

double Eloss::sample_dEdx(const Kinematics& k, double dx, TRandom& rng) const
{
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
      // The cut's probability 1 - F(L) is looked up only where it is
      // needed: for the rare steps that may be drawn from the Gamma
      // distribution, and for a u that may lie above F(L).
      const detail::TruncatedLandauTable& table = detail::TruncatedLandauTable::instance();
      // lambda0 = target - mean dx / x above the cheap bound (x > 0 here;
      // dx <= 0 or NaN gives a NaN comparison and the Landau draw's NaN).
      // Tested after the uniform is drawn, so that an ordinary step runs as
      // it did; a Gamma step leaves that uniform unused.
      if ((target - kLandauNeverNegativeBelow) * x > mean * dx) {
         const double lambda0 = target - mean * dx / x;
         if (landau_cdf(lambda0) > kNegativeLoss * (1 - table.tailAbove(target)))
            return gamma_of_moments(mean, bohr_sigma(k.Tmax, x, k.beta2, dx), rng);
      }
      if (u > 1 - table.tailAboveBound(target)) {
         const double cut = table.tailAbove(target);
         const double excess = u - (1 - cut); // exact: u >= 1/2 here
         if (excess > 0) lambda = landau_quantile(excess / cut * (1 - cut));
      }
      return no_negative((lnKappa + lambda + k.beta2 + 0.422784) * x / dx + mean);
   }
   if (kappa < 10) {
      const VavilovSampler& sampler = VavilovSampler::instance();
      // kappa lies on the sampler's grid, so that it can take ln kappa from here.
      const double lnKappa = std::log(kappa);
      if (!conserving) {
         // The design's restriction to -5 <= lambda <= 40.
         const double lambda = sampler.quantileLn(rng.Rndm(), kappa, lnKappa, k.beta2);
         return (lnKappa + lambda + 0.422784 + k.beta2) * x / dx + mean;
      }
      // The whole distribution.
      const double lambda = sampler.fullQuantileLn(rng.Rndm(), kappa, lnKappa, k.beta2);
      // The sampler draws no lambda below VavilovSampler::kLow: no negative
      // loss unless lambda0 is above it, and then the sampler's own
      // probability of a lambda below lambda0 decides (full_quantile is
      // increasing in u). As above, a Gamma step leaves the draw unused.
      const double target = -(lnKappa + k.beta2 + 0.422784);
      if ((target - VavilovSampler::kLow) * x > mean * dx) {
         const double lambda0 = target - mean * dx / x;
         if (lambda0 > sampler.full_quantile(kNegativeLoss, kappa, k.beta2))
            return gamma_of_moments(mean, bohr_sigma(k.Tmax, x, k.beta2, dx), rng);
      }
      return no_negative((lnKappa + lambda + 0.422784 + k.beta2) * x / dx + mean);
   }
   if (kappa >= 10) {
      const double sigma = bohr_sigma(k.Tmax, x, k.beta2, dx);
      if (!conserving) return rng.Gaus(mean, sigma);
      // Where the Gaussian would reach below zero (2 sigma > mean: very
      // short steps of slow particles) a Gamma distribution with the same
      // mean and variance, as in Geant4's universal fluctuation model: no
      // negative loss, the mean kept. (With the mean at least 2 xi and
      // kappa >= 10, mean / sigma >= 6.3 for every species: the Gaussian
      // stays, and falls below zero with a probability under 1.3e-10.)
      if (2 * sigma > mean) return gamma_of_moments(mean, sigma, rng);
      return no_negative(rng.Gaus(mean, sigma));
   }
   return 0; // kappa is NaN
}

} // namespace Tesrak
