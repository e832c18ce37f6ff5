#include "TRandom3.h"

#include <new>
#include <random>

TESRAK_ROOTCOMPAT_BEGIN

namespace {
// The default generator lives in static storage and is never destroyed, so
// that code drawing from gRandom after main (a static destructor anywhere,
// an exit handler, a thread still running) finds a live object whatever the
// order in which the libraries' static destructors run.
alignas(TRandom3) unsigned char gDefaultGeneratorStorage[sizeof(TRandom3)];
} // namespace

TRandom* gRandom = ::new (static_cast<void*>(gDefaultGeneratorStorage)) TRandom3();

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
