#include "TRandom3.h"

#include <random>

namespace {
TRandom3 gDefault;
}

TRandom* gRandom = &gDefault;

TRandom3::TRandom3(UInt_t seed) : fState(0), fDraws(0) { TRandom3::SetSeed(seed); }
TRandom3::~TRandom3() = default;

UInt_t TRandom3::GetSeed() const { return fSeed; }

void TRandom3::SetSeed(ULong_t seed)
{
   if (seed == 0) seed = std::random_device{}() | 1u;
   fSeed = static_cast<UInt_t>(seed);
   // SplitMix64 of the seed: a well-mixed, non-zero state.
   unsigned long long z = seed + 0x9e3779b97f4a7c15ull;
   z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
   z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
   fState = (z ^ (z >> 31)) | 1u;
   fDraws = 0;
}

// Marsaglia's xorshift with Vigna's multiplier (xorshift64*), 53 bits mapped
// to the middle of their bin: never 0 or 1.
Double_t TRandom3::Rndm()
{
   fState ^= fState >> 12;
   fState ^= fState << 25;
   fState ^= fState >> 27;
   ++fDraws;
   return (static_cast<Double_t>((fState * 2685821657736338717ull) >> 11) + 0.5) * 1.1102230246251565e-16;
}
