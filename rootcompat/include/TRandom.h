#ifndef TESRAK_ROOTCOMPAT_TRANDOM_H
#define TESRAK_ROOTCOMPAT_TRANDOM_H

#include "RtypesCore.h"

TESRAK_ROOTCOMPAT_BEGIN

// Random-number generator base with ROOT's TRandom interface. The
// distributions are built on Rndm(), which the concrete generator provides.
class TESRAK_ROOTCOMPAT_EXPORT TRandom {
public:
   virtual ~TRandom() = default;

   // Seed 0 asks for a seed chosen automatically, different at every call.
   virtual void SetSeed(ULong_t seed = 0) = 0;
   virtual UInt_t GetSeed() const = 0;
   // Uniform in the open interval (0, 1).
   virtual Double_t Rndm() = 0;

   virtual Double_t Uniform(Double_t x1, Double_t x2);
   virtual Double_t Gaus(Double_t mean = 0, Double_t sigma = 1);
   // Landau distribution with location mpv and scale sigma; (0, 1) gives the
   // standard Landau variable, whose mode is near -0.22278.
   virtual Double_t Landau(Double_t mpv = 0, Double_t sigma = 1);
};

// The process-wide generator; by default a TRandom3.
TESRAK_ROOTCOMPAT_EXPORT extern TRandom* gRandom;

TESRAK_ROOTCOMPAT_END

#endif
