#ifndef TESRAK_SRC_RANDOM_ZIGGURATNORMAL_H
#define TESRAK_SRC_RANDOM_ZIGGURATNORMAL_H

#include <cstdint>

#include "TRandom.h"
#include "random/ZigguratTables.h"

// The fast path of the normal ziggurat, inline so that TRandom::Gaus makes
// no call beyond its uniform; see include/tesrak/random/Normal.h.

namespace Tesrak::detail {

// The draws that leave the inner rectangle of their layer (1.2 %): the
// exact test in the wedge, the tail, and the retries (ZigguratNormal.cxx).
double ZigguratOutside(TRandom& rng, std::int32_t bits);

inline double ZigguratNormal(TRandom& rng)
{
   using namespace ziggurat_tables;
   // floor(2^32 u): for TRandom3, whose Rndm is (k + 1/2) / 2^32, the 32
   // bits k of its step; read as a signed number (two's complement).
   const auto bits = static_cast<std::int32_t>(static_cast<std::uint32_t>(rng.Rndm() * 4294967296.0));
   const std::int32_t i = bits & (kLayers - 1);
   // The other 25 bits are the cell, floor(bits / 2^7) in [-2^24, 2^24);
   // with the layer bits replaced by half a cell, the variate is the middle
   // of its cell, so the values are symmetric about 0.
   const std::int32_t cell = (bits & ~(kLayers - 1)) | (kLayers / 2);
   if ((cell < 0 ? -cell : cell) < kInside[i]) return cell * kStep[i];
   return ZigguratOutside(rng, bits);
}

} // namespace Tesrak::detail

#endif
