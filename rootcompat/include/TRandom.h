#ifndef TESRAK_ROOTCOMPAT_TRANDOM_H
#define TESRAK_ROOTCOMPAT_TRANDOM_H

#include "RtypesCore.h"

/// @file
/// Base of the random-number generators, and the process-wide gRandom.

TESRAK_ROOTCOMPAT_BEGIN

/// Random-number generator base with ROOT's TRandom interface. The
/// distributions are built on Rndm(), which the concrete generator provides.
class TESRAK_ROOTCOMPAT_EXPORT TRandom {
public:
   /// Destroys the generator.
   virtual ~TRandom() = default;

   /// Restarts the generator from a seed. Seed 0 asks for a seed chosen
   /// automatically, different at every call (TRandom3; PhiloxRandom takes 0
   /// as an ordinary seed).
   /// @param seed the seed
   virtual void SetSeed(ULong_t seed = 0) = 0;
   /// The seed the generator was last started from.
   virtual UInt_t GetSeed() const = 0;
   /// Uniform in the open interval (0, 1).
   virtual Double_t Rndm() = 0;

   /// Uniform in [x1, x2): x1 + (x2 - x1) Rndm(); one uniform.
   /// @param x1 lower end
   /// @param x2 upper end
   virtual Double_t Uniform(Double_t x1, Double_t x2);
   /// Gaussian of the given mean and standard deviation, by Marsaglia's
   /// polar method (two uniforms per try; the pair's second variate is not
   /// kept, so the generator holds no state between calls).
   /// @param mean  mean, in the unit of the result
   /// @param sigma standard deviation, same unit
   virtual Double_t Gaus(Double_t mean = 0, Double_t sigma = 1);
   /// Landau distribution with location mpv and scale sigma; (0, 1) gives the
   /// standard Landau variable, whose mode is near -0.22278. One uniform,
   /// through landau_quantile.
   /// @param mpv   location, in the unit of the result
   /// @param sigma scale, same unit
   virtual Double_t Landau(Double_t mpv = 0, Double_t sigma = 1);
};

/// The process-wide generator; by default a TRandom3.
TESRAK_ROOTCOMPAT_EXPORT extern TRandom* gRandom;

TESRAK_ROOTCOMPAT_END

#endif
