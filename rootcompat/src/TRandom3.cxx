#include "TRandom3.h"

#include <random>

TESRAK_ROOTCOMPAT_BEGIN

namespace {
TRandom3 gDefaultGenerator;
}

TRandom* gRandom = &gDefaultGenerator;

TRandom3::TRandom3(UInt_t seed) { SetSeed(seed); }

void TRandom3::SetSeed(ULong_t seed)
{
   UInt_t s = static_cast<UInt_t>(seed);
   if (seed == 0) {
      // Automatic seed from the operating system's entropy source; 0 itself
      // is avoided so that GetSeed never reports the request value.
      std::random_device entropy;
      do {
         s = entropy();
      } while (s == 0);
   }
   fSeed = s;
   fEngine.seed(s);
}

TESRAK_ROOTCOMPAT_END
