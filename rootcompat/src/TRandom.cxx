#include "TRandom.h"

#include <cmath>

#include "fluctuations/LandauQuantile.h"
#include "random/ZigguratNormal.h"

TESRAK_ROOTCOMPAT_BEGIN

Double_t TRandom::Uniform(Double_t x1, Double_t x2)
{
   return x1 + (x2 - x1) * Rndm();
}

Double_t TRandom::Gaus(Double_t mean, Double_t sigma)
{
   // The ziggurat (Tesrak::normal_ziggurat): no state between calls, one
   // uniform for most draws. Tesrak::gaus_polar gives the polar method of
   // earlier versions.
   return mean + sigma * Tesrak::detail::ZigguratNormal(*this);
}

Double_t TRandom::Landau(Double_t mpv, Double_t sigma)
{
   if (sigma <= 0) return 0;
   return mpv + sigma * Tesrak::detail::LandauQuantile(Rndm());
}

TESRAK_ROOTCOMPAT_END
