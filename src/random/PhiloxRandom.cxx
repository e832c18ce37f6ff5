#include "tesrak/random/PhiloxRandom.h"

#include <Random123/philox.h>

namespace Tesrak {

namespace {

// 2^-32: maps a 32-bit output k to the middle of its bin, (k + 1/2) / 2^32.
constexpr double kInv2Pow32 = 2.3283064365386963e-10;

std::uint32_t low_word(std::uint64_t x) { return static_cast<std::uint32_t>(x); }
std::uint32_t high_word(std::uint64_t x) { return static_cast<std::uint32_t>(x >> 32); }

} // namespace

PhiloxRandom::PhiloxRandom(std::uint64_t seed, std::uint64_t stream) : fSeed(seed), fStream(stream) {}

void PhiloxRandom::SetSeed(ULong_t seed)
{
   fSeed = seed;
   set_stream(0);
}

UInt_t PhiloxRandom::GetSeed() const
{
   return static_cast<UInt_t>(fSeed);
}

void PhiloxRandom::set_stream(std::uint64_t stream)
{
   fStream = stream;
   fBlock = 0;
   fNext = 4;
}

void PhiloxRandom::block(const std::uint32_t counter[4], const std::uint32_t key[2], std::uint32_t out[4])
{
   const philox4x32_ctr_t c = {{counter[0], counter[1], counter[2], counter[3]}};
   const philox4x32_key_t k = {{key[0], key[1]}};
   const philox4x32_ctr_t r = philox4x32_R(10, c, k);
   for (int i = 0; i < 4; ++i) out[i] = r.v[i];
}

void PhiloxRandom::refill()
{
   // Counter (block lo, block hi, stream lo, stream hi) under key (seed lo,
   // seed hi): 2^64 blocks of four outputs per stream before it would wrap
   // into itself, never into another stream.
   const std::uint32_t counter[4] = {low_word(fBlock), high_word(fBlock), low_word(fStream), high_word(fStream)};
   const std::uint32_t key[2] = {low_word(fSeed), high_word(fSeed)};
   block(counter, key, fOut);
   ++fBlock;
   fNext = 0;
}

void PhiloxRandom::discard(std::uint64_t n)
{
   const std::uint64_t target = position() + n;
   fBlock = target / 4;
   fNext = 4;
   if (target % 4 != 0) {
      refill();
      fNext = static_cast<int>(target % 4);
   }
}

std::uint32_t PhiloxRandom::next_uint32()
{
   if (fNext == 4) refill();
   return fOut[fNext++];
}

Double_t PhiloxRandom::Rndm()
{
   return (static_cast<Double_t>(next_uint32()) + 0.5) * kInv2Pow32;
}

} // namespace Tesrak
