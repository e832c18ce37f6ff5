// The most probable loss of a step: the mode of the distribution that
// get_dEdx draws from, in every regime of kappa = xi / T_max.
//
// The draw is linear in Landau's variable lambda,
//   dE/dx = (ln kappa + lambda + beta^2 + 0.422784) xi / dx + Delta_mean / dx,
// so the mode of dE/dx is this map at the mode of lambda:
//  - kappa < 0.01, Landau (truncated far above its peak, at a lambda where
//    the mean is the Bethe mean: lambda_max > 3 for every kappa < 0.01, so
//    the truncation leaves the peak alone): the Landau mode, found once by
//    maximising landau_pdf;
//  - 0.01 <= kappa < 10, Vavilov: vavilov_pdf maximised over lambda at the
//    step's kappa and beta^2 (the restriction to [-5, 40] of the original
//    draws leaves the peak inside it, so both settings share the mode);
//  - kappa >= 10, Gauss: the mean, or the mode (shape - 1) scale of the
//    Gamma distribution that replaces the Gaussian where 2 sigma > mean.
// Where the draw falls back to a Gamma distribution of Bohr's variance (steps
// so thin that the Landau or Vavilov draw would often be negative), the
// Gamma's mode. Bichsel's closed formula in get_MPV_dEdx is Landau's mode
// with a log term valid for thin absorbers only; this is what the sampling
// actually gives.
#include <cmath>

#include "eloss/EnergyLossKinematics.h"
#include "eloss/LossRegime.h"
#include "eloss/LossSamplers.h"
#include "fluctuations/TruncatedLandauTable.h"
#include "tesrak/fluctuations/Landau.h"
#include "tesrak/fluctuations/Vavilov.h"
#include "tesrak/fluctuations/VavilovSampler.h"

namespace Tesrak {

namespace {

constexpr double kOneMinusEuler = 0.422784;

// Maximum of a unimodal f on [lo, hi] by golden-section search, to a
// bracket of 1e-10 in lambda (the density is flat at its peak, so f cannot
// resolve better than about the square root of its rounding anyway).
template <class F>
double golden_maximum(const F& f, double lo, double hi)
{
   const double r = 0.6180339887498949; // (sqrt 5 - 1) / 2
   double a = lo, b = hi;
   double c = b - r * (b - a), d = a + r * (b - a);
   double fc = f(c), fd = f(d);
   while (b - a > 1e-10) {
      if (fc > fd) {
         b = d;
         d = c;
         fd = fc;
         c = b - r * (b - a);
         fc = f(c);
      } else {
         a = c;
         c = d;
         fc = fd;
         d = a + r * (b - a);
         fd = f(d);
      }
   }
   return 0.5 * (a + b);
}

// Mode of a density of lambda on [lo, hi] that has one peak but may be too
// narrow for the bracket at first: the highest point of a coarse grid
// brackets the peak, golden-section search refines it.
template <class F>
double density_mode(const F& pdf, double lo, double hi, double grid)
{
   double best = lo, fbest = pdf(lo);
   for (double l = lo + grid; l <= hi; l += grid) {
      const double f = pdf(l);
      if (f > fbest) {
         fbest = f;
         best = l;
      }
   }
   return golden_maximum(pdf, best - grid, best + grid);
}

double landau_mode()
{
   static const double mode = density_mode([](double l) { return landau_pdf(l); }, -2.0, 2.0, 0.01);
   return mode;
}

// Mode of Gamma(mean, sigma) per unit length, 0 for shapes up to 1 (the
// density then peaks at no loss).
double gamma_mode(double mean, double sigma)
{
   const double shape = (mean / sigma) * (mean / sigma);
   return shape > 1 ? (shape - 1) * (sigma * sigma / mean) : 0.0;
}


} // namespace

double Eloss::most_probable_dEdx(double T, double dx) const
{
   using detail::LossRegime;
   using detail::LossSamplers;
   const Kinematics k = kinematics(T);
   const double x = xi(k, dx);
   const double kappa = x / k.Tmax;
   const double mean = mean_dEdx(k, 0);
   const detail::LossStep step{x, kappa, mean, dx, k.beta2, k.Tmax};
   const auto loss_at = [&](double lambda) {
      return (std::log(kappa) + lambda + k.beta2 + kOneMinusEuler) * x / dx + mean;
   };
   const auto no_negative = [](double mode) { return mode < 0 ? 0.0 : mode; };
   // The regime of the draws, and where a mean-conserving draw hands the
   // step to the Gamma distribution, as the sampling decides them.
   const LossRegime regime = detail::choose_regime(kappa, get_mean_conserving());
   const double target = -(std::log(kappa) + k.beta2 + kOneMinusEuler);
   switch (regime) {
   case LossRegime::TruncatedLandau:
      if (LossSamplers::landau_may_be_negative(step, target, detail::TruncatedLandauTable::instance()))
         return gamma_mode(mean, LossSamplers::bohr_sigma(step));
      [[fallthrough]];
   case LossRegime::LandauUnbounded: return no_negative(loss_at(landau_mode()));
   case LossRegime::VavilovFull:
      if (LossSamplers::vavilov_may_be_negative(step, target, VavilovSampler::instance()))
         return gamma_mode(mean, LossSamplers::bohr_sigma(step));
      [[fallthrough]];
   case LossRegime::VavilovRestricted: {
      const double beta2 = k.beta2;
      return no_negative(loss_at(density_mode([&](double l) { return vavilov_pdf(l, kappa, beta2); },
                                              VavilovSampler::kLow, 10.0, 0.05)));
   }
   case LossRegime::Gauss: {
      const double sigma = LossSamplers::bohr_sigma(step);
      return 2 * sigma > mean ? gamma_mode(mean, sigma) : mean;
   }
   case LossRegime::GaussUnbounded: return mean;
   case LossRegime::Gamma:
   case LossRegime::NoDraw: break;
   }
   return 0; // kappa is NaN
}

} // namespace Tesrak
