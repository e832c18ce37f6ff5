#ifndef TESRAK_SRC_ELOSS_LOSSSAMPLERS_H
#define TESRAK_SRC_ELOSS_LOSSSAMPLERS_H

// One small sampler per loss regime (eloss/LossRegime.h), inline: each is
// used in one place, EnergyLossSampling.cxx, and works into the draw there
// as the one long function did. Every expression is evaluated in the order
// written, and each sampler makes its draws in the order of the original
// function: the results are relied on to the last bit.
//
// The loss is written through the standardised variable lambda:
//   Delta = xi (lambda + ln kappa + beta^2 + 1 - C_E) + Delta_mean,
// with 1 - C_E = 0.422784 (Euler's constant to six places) and Delta_mean the
// unrestricted Bethe mean; the result is Delta / dx.
//
// The Landau distribution has no mean, and Vavilov's restricted to
// [-5, 40] has a smaller one than the loss: the mean-conserving Landau draw
// is truncated where its mean is the one the formula above needs,
// E[lambda] = -(ln kappa + beta2 + 0.422784), and the Vavilov draw covers
// the whole distribution, so that E[Delta] = Delta_mean in every regime.
// In the Gauss regime, where the Gaussian would draw negative losses, a
// Gamma distribution of the same mean and variance takes its place.
//
// No mean-conserving step loses negative energy. The loss is negative where
// lambda falls below lambda0 = -(ln kappa + beta2 + 0.422784) - Delta_mean /
// xi. The Bethe mean is at least 2 xi, so lambda0 lies far below the draws
// in any step of ordinary length; it climbs into them only in steps so short
// (of the order of 0.1 um whatever the particle, or steps of slow particles
// with kappa near 0.01) that the mean number of ionising collisions is of
// order one or less, where neither Landau's nor Vavilov's many-collision
// distribution applies. Where the Landau or Vavilov draw would be negative
// with a probability above kNegativeLoss, the loss is drawn instead from a
// Gamma distribution with the mean Delta_mean and the variance of the true
// loss, xi T_max (1 - beta2 / 2) (Bohr's, as in the Gauss regime):
// non-negative, mean kept. Below that probability the regime's own draw is
// kept, and a draw that still falls below zero is taken as no loss (moving
// the mean by less than kNegativeLoss xi).
//
// The original samplers draw the unbounded Landau, the restricted Vavilov
// and the plain Gaussian, negative losses included.
#include <cmath>

#include "TRandom.h"
#include "eloss/LossRegime.h"
#include "fluctuations/TruncatedLandauTable.h"
#include "tesrak/fluctuations/Gamma.h"
#include "tesrak/fluctuations/Landau.h"
#include "tesrak/fluctuations/VavilovSampler.h"

namespace Tesrak {
namespace detail {

// What the loss draw of one step needs: its Landau scale xi (MeV), kappa =
// xi / T_max, the unrestricted Bethe mean (MeV/mm), the step (mm), beta^2
// and T_max (MeV).
struct LossStep {
   double xi, kappa, mean, dx, beta2, Tmax;
};

// The samplers, one per regime. Gathered in one struct because the Vavilov
// ones take ln kappa from the caller (VavilovSampler's quantiles from ln
// kappa, which it grants to this struct).
struct LossSamplers {
   // Probability of a negative loss above which a Landau or Vavilov step is
   // drawn from the Gamma distribution instead (a few 32-bit uniforms' worth).
   static constexpr double kNegativeLoss = 1e-9;
   // Below this lambda0 the Landau draw is negative with a probability under
   // kNegativeLoss F(lambda_max): F(-3.95) = 4.5e-10 (landau_cdf) against
   // kNegativeLoss F(lambda_max) >= 9.7e-10 for lambda_max >= 45. A cheap test
   // that every step of ordinary length passes.
   static constexpr double kLandauNeverNegativeBelow = -3.95;

   // Standard deviation of the loss per unit length: Bohr's variance
   // xi T_max (1 - beta2 / 2) of a step of dx, divided by dx^2.
   static double bohr_sigma(const LossStep& s) { return std::sqrt(s.Tmax * s.xi * (1 - 0.5 * s.beta2) / s.dx / s.dx); }

   // dE/dx, a draw below zero taken as no loss (NaN passes).
   static double no_negative(double dEdx) { return dEdx < 0 ? 0.0 : dEdx; }

   // A Gamma distribution of the given mean and standard deviation.
   static double gamma(double mean, double sigma, TRandom& rng)
   {
      const double shape = (mean / sigma) * (mean / sigma);
      return gamma_draw(shape, sigma * sigma / mean, rng);
   }

   // The original Landau draw: one TRandom::Landau.
   static double landau_unbounded(const LossStep& s, TRandom& rng)
   {
      const double lambda = rng.Landau(0, 1);
      return (std::log(s.kappa) + lambda + s.beta2 + 0.422784) * s.xi / s.dx + s.mean;
   }

   // Whether the Landau draw would be negative with a probability above
   // kNegativeLoss (relative to the truncated distribution): lambda0 = target
   // - mean dx / xi, tested exactly only above the cheap bound (xi > 0 here;
   // dx <= 0 or NaN gives a NaN comparison, false).
   static bool landau_may_be_negative(const LossStep& s, double target, const TruncatedLandauTable& table)
   {
      if ((target - kLandauNeverNegativeBelow) * s.xi > s.mean * s.dx) {
         const double lambda0 = target - s.mean * s.dx / s.xi;
         return landau_cdf(lambda0) > kNegativeLoss * (1 - table.tailAbove(target));
      }
      return false;
   }

   // Landau truncated at L, from one uniform u: lambda = Q(u) when u <= F(L),
   // the original draw itself; the rest, u in (F(L), 1], is mapped linearly
   // onto (0, F(L)]. Conditional on either branch the draw is Landau below L,
   // so lambda follows F(lambda) / F(L) exactly, and the quantile does not
   // wait for kappa: its evaluation overlaps the step's kinematics. The table
   // gives 1 - F(L) for the mean. Where the draw may be negative, the Gamma
   // draw instead; it is decided after the uniform is drawn, so that an
   // ordinary step runs as it did, and a Gamma step leaves that uniform
   // unused.
   static LossDraw truncated_landau(const LossStep& s, TRandom& rng)
   {
      const double u = rng.Rndm();
      double lambda = landau_quantile(u);
      const double lnKappa = std::log(s.kappa);
      const double target = -(lnKappa + s.beta2 + 0.422784);
      // The cut's probability 1 - F(L) is looked up only where it is
      // needed: for the rare steps that may be drawn from the Gamma
      // distribution, and for a u that may lie above F(L).
      const TruncatedLandauTable& table = TruncatedLandauTable::instance();
      if (landau_may_be_negative(s, target, table)) return {gamma(s.mean, bohr_sigma(s), rng), LossRegime::Gamma};
      if (u > 1 - table.tailAboveBound(target)) {
         const double cut = table.tailAbove(target);
         const double excess = u - (1 - cut); // exact: u >= 1/2 here
         if (excess > 0) lambda = landau_quantile(excess / cut * (1 - cut));
      }
      return {no_negative((lnKappa + lambda + s.beta2 + 0.422784) * s.xi / s.dx + s.mean),
              LossRegime::TruncatedLandau};
   }

   // The original Vavilov draw, restricted to -5 <= lambda <= 40. kappa lies
   // on the sampler's grid, so that it can take ln kappa from here. (The
   // Vavilov loss adds 0.422784 before beta2, the Landau loss after: each as
   // it always has.)
   static double vavilov_restricted(const LossStep& s, TRandom& rng)
   {
      const VavilovSampler& sampler = VavilovSampler::instance();
      const double lnKappa = std::log(s.kappa);
      const double lambda = sampler.quantileLn(rng.Rndm(), s.kappa, lnKappa, s.beta2);
      return (lnKappa + lambda + 0.422784 + s.beta2) * s.xi / s.dx + s.mean;
   }

   // Whether the whole-Vavilov draw would be negative with a probability above
   // kNegativeLoss. The sampler draws no lambda below VavilovSampler::kLow:
   // no negative loss unless lambda0 is above it, and then the sampler's own
   // probability of a lambda below lambda0 decides (full_quantile is
   // increasing in u).
   static bool vavilov_may_be_negative(const LossStep& s, double target, const VavilovSampler& sampler)
   {
      if ((target - VavilovSampler::kLow) * s.xi > s.mean * s.dx) {
         const double lambda0 = target - s.mean * s.dx / s.xi;
         return lambda0 > sampler.full_quantile(kNegativeLoss, s.kappa, s.beta2);
      }
      return false;
   }

   // The whole Vavilov distribution from one uniform; where the draw may be
   // negative, the Gamma draw instead, decided after the uniform as above.
   static LossDraw vavilov_full(const LossStep& s, TRandom& rng)
   {
      const VavilovSampler& sampler = VavilovSampler::instance();
      const double lnKappa = std::log(s.kappa);
      const double lambda = sampler.fullQuantileLn(rng.Rndm(), s.kappa, lnKappa, s.beta2);
      const double target = -(lnKappa + s.beta2 + 0.422784);
      if (vavilov_may_be_negative(s, target, sampler)) return {gamma(s.mean, bohr_sigma(s), rng), LossRegime::Gamma};
      return {no_negative((lnKappa + lambda + 0.422784 + s.beta2) * s.xi / s.dx + s.mean), LossRegime::VavilovFull};
   }

   // The original Gauss draw: one TRandom::Gaus of Bohr's width.
   static double gauss_unbounded(const LossStep& s, TRandom& rng) { return rng.Gaus(s.mean, bohr_sigma(s)); }

   // The Gaussian of Bohr's width, or where it would reach below zero (2
   // sigma > mean: very short steps of slow particles) a Gamma distribution
   // with the same mean and variance, as in Geant4's universal fluctuation
   // model: no negative loss, the mean kept. (With the mean at least 2 xi and
   // kappa >= 10, mean / sigma >= 6.3 for every species: the Gaussian stays,
   // and falls below zero with a probability under 1.3e-10.)
   static LossDraw gauss(const LossStep& s, TRandom& rng)
   {
      const double sigma = bohr_sigma(s);
      if (2 * sigma > s.mean) return {gamma(s.mean, sigma, rng), LossRegime::Gamma};
      return {no_negative(rng.Gaus(s.mean, sigma)), LossRegime::Gauss};
   }
};

} // namespace detail
} // namespace Tesrak

#endif
