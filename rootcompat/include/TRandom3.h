#ifndef TESRAK_ROOTCOMPAT_TRANDOM3_H
#define TESRAK_ROOTCOMPAT_TRANDOM3_H

#include <random>

#include "TRandom.h"

/// @file
/// The Mersenne-Twister generator TRandom3.

TESRAK_ROOTCOMPAT_BEGIN

/// Mersenne-Twister generator (MT19937, period 2^19937 - 1).
class TESRAK_ROOTCOMPAT_EXPORT TRandom3 : public TRandom {
public:
   /// The generator started from seed (0: an automatic seed).
   /// @param seed the seed; its low 32 bits are used
   explicit TRandom3(UInt_t seed = 4357);

   /// Restarts from the seed's low 32 bits; 0 draws a non-zero seed from the
   /// operating system's entropy source.
   /// @param seed the seed
   void SetSeed(ULong_t seed = 0) override;
   /// The 32-bit seed in use (never 0).
   UInt_t GetSeed() const override { return fSeed; }
   /// One 32-bit step mapped to the middle of its bin, (k + 1/2) / 2^32:
   /// never exactly 0 or 1.
   Double_t Rndm() override
   {
      return (static_cast<Double_t>(fEngine()) + 0.5) * 2.3283064365386963e-10;
   }

private:
   std::mt19937 fEngine;
   UInt_t fSeed = 0;
};

TESRAK_ROOTCOMPAT_END

#endif
