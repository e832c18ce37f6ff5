#include "TRandom.h"

#include <cmath>

// Park and Miller's minimal standard generator, x -> 16807 x mod (2^31 - 1)
// (Comm. ACM 31 (1988) 1192).
TRandom::TRandom(UInt_t seed) : fSeed(0) { TRandom::SetSeed(seed); }
TRandom::~TRandom() = default;

UInt_t TRandom::GetSeed() const { return fSeed; }

void TRandom::SetSeed(ULong_t seed)
{
   fSeed = static_cast<UInt_t>(seed % 2147483646u) + 1;
}

Double_t TRandom::Rndm()
{
   fSeed = static_cast<UInt_t>((16807ull * fSeed) % 2147483647ull);
   return fSeed / 2147483647.0;
}

Double_t TRandom::Uniform(Double_t x1) { return x1 * Rndm(); }
Double_t TRandom::Uniform(Double_t x1, Double_t x2) { return x1 + (x2 - x1) * Rndm(); }

// Box and Muller's transformation of two uniforms.
Double_t TRandom::Gaus(Double_t mean, Double_t sigma)
{
   const Double_t r = std::sqrt(-2.0 * std::log(Rndm()));
   return mean + sigma * r * std::cos(6.283185307179586 * Rndm());
}

// The Landau distribution is the stable law with alpha = 1, beta = 1, scale
// pi/2 and location 0 (Samorodnitsky-Taqqu parametrisation), drawn by the
// method of Chambers, Mallows and Stuck (JASA 71 (1976) 340) from a uniform
// angle v and an exponential w; for alpha = 1 scaling by pi/2 also moves the
// location, by ln(pi/2), which is added back.
Double_t TRandom::Landau(Double_t mean, Double_t sigma)
{
   if (sigma <= 0) return 0;
   const Double_t halfpi = 1.5707963267948966;
   const Double_t v = 3.141592653589793 * (Rndm() - 0.5);
   const Double_t w = -std::log(Rndm());
   const Double_t lambda =
      (halfpi + v) * std::tan(v) - std::log(halfpi * w * std::cos(v) / (halfpi + v)) + std::log(halfpi);
   return mean + sigma * lambda;
}
