#ifndef TESRAK_FLUCTUATIONS_VAVILOVSAMPLER_H
#define TESRAK_FLUCTUATIONS_VAVILOVSAMPLER_H
// Placeholder until the sampler lands.
#include "TRandom.h"
#include "tesrak/Export.h"
namespace Tesrak {
class TESRAK_EXPORT VavilovSampler {
public:
   static const VavilovSampler& instance();
   double quantile(double u, double kappa, double beta2) const;
   double sample(double kappa, double beta2, TRandom& rng) const { return quantile(rng.Rndm(), kappa, beta2); }
   static constexpr double kLow = -5.0, kHigh = 40.0;
};
} // namespace Tesrak
#endif
