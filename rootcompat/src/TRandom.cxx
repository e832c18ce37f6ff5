#include "TRandom.h"

#include <cmath>

#include "tesrak/fluctuations/Landau.h"

TESRAK_ROOTCOMPAT_BEGIN

Double_t TRandom::Uniform(Double_t x1, Double_t x2)
{
   return x1 + (x2 - x1) * Rndm();
}

Double_t TRandom::Gaus(Double_t mean, Double_t sigma)
{
   // Marsaglia's polar method; the second variate of the pair is discarded
   // so that every call consumes uniforms only and the generator holds no
   // hidden state between calls.
   Double_t v1, v2, s;
   do {
      v1 = 2.0 * Rndm() - 1.0;
      v2 = 2.0 * Rndm() - 1.0;
      s = v1 * v1 + v2 * v2;
   } while (s >= 1.0 || s == 0.0);
   return mean + sigma * v1 * std::sqrt(-2.0 * std::log(s) / s);
}

Double_t TRandom::Landau(Double_t mpv, Double_t sigma)
{
   if (sigma <= 0) return 0;
   return mpv + sigma * Tesrak::landau_quantile(Rndm());
}

TESRAK_ROOTCOMPAT_END
