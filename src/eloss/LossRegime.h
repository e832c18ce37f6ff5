#ifndef TESRAK_SRC_ELOSS_LOSSREGIME_H
#define TESRAK_SRC_ELOSS_LOSSREGIME_H

// Which distribution draws the random loss of a step, and a draw together
// with the regime that made it: for the stepping loops and the tests, which
// then need not tell the regime from the generator's draw counts.
#include "TRandom.h"
#include "tesrak/Export.h"

namespace Tesrak {

class Eloss;

namespace detail {

// The distribution a step's loss is drawn from. Landau's lambda is the
// standardised variable of the Landau and Vavilov regimes (see
// EnergyLossSampling.cxx).
enum class LossRegime : unsigned char {
   // The mean-conserving draws.
   TruncatedLandau, // kappa < 0.01: Landau truncated where its mean is the Bethe mean
   VavilovFull,     // 0.01 <= kappa < 10: the whole Vavilov distribution
   Gauss,           // kappa >= 10: Gaussian of Bohr's variance, a negative draw taken as no loss
   Gamma,           // Gamma of the Bethe mean and Bohr's variance, where the regime's own draw
                    // could be negative: handed over by the three above, never chosen first
   // The original draws, negative losses included.
   LandauUnbounded,   // kappa < 0.01: one TRandom::Landau draw
   VavilovRestricted, // 0.01 <= kappa < 10: Vavilov restricted to -5 <= lambda <= 40
   GaussUnbounded,    // kappa >= 10: one TRandom::Gaus draw
   // kappa is NaN: no draw, no loss.
   NoDraw,
};

// The regime of a step before anything is drawn, from kappa alone and the
// choice between the mean-conserving and the original draws. Boundaries:
// kappa = 0.01 is Vavilov's, kappa = 10 Gauss's; kappa <= 0 (dx <= 0) is
// Landau's. The mean-conserving samplers may still hand the step to Gamma.
inline LossRegime choose_regime(double kappa, bool mean_conserving)
{
   if (kappa < 0.01) return mean_conserving ? LossRegime::TruncatedLandau : LossRegime::LandauUnbounded;
   if (kappa < 10) return mean_conserving ? LossRegime::VavilovFull : LossRegime::VavilovRestricted;
   if (kappa >= 10) return mean_conserving ? LossRegime::Gauss : LossRegime::GaussUnbounded;
   return LossRegime::NoDraw;
}

// One sampled dE/dx (MeV/mm) and the regime that drew it.
struct LossDraw {
   double dEdx;
   LossRegime regime;
};

// get_dEdx(T, dx, rng) of eloss, bit for bit and with the same draws, with
// the regime that drew it. Exported for the tests only.
TESRAK_EXPORT LossDraw draw_loss_at(const Eloss& eloss, double T, double dx, TRandom& rng);

} // namespace detail
} // namespace Tesrak

#endif
