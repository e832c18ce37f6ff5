#ifndef TESRAK_RANDOM_PHILOXRANDOM_H
#define TESRAK_RANDOM_PHILOXRANDOM_H

#include <cstdint>

#include "TRandom.h"
#include "tesrak/Export.h"

/// @file
/// The counter-based generator Philox4x32-10 as a TRandom.

namespace Tesrak {

/// Counter-based generator Philox4x32-10 (Salmon, Moraes, Dror and Shaw,
/// "Parallel random numbers: as easy as 1, 2, 3", SC11) as a TRandom.
///
/// A generator is fixed by (seed, stream): the key is the 64-bit seed, the
/// stream index fills the upper half of the 128-bit counter and the lower
/// half counts the blocks drawn. Generators of different streams are
/// statistically independent, so track i of a run with seed s drawing from
/// stream i gives the same track whatever the number of threads or
/// processes and whatever the order in which tracks are made.
///
/// Rndm() maps one 32-bit output k to (k + 1/2) / 2^32, like TRandom3: never
/// 0 or 1. Cheap to construct (no state beyond the key, the counter and one
/// block of four outputs): make one per track.
///
/// Not thread-safe: a generator drawn from by two threads at once is a data
/// race. Give each thread its own (each track its own stream).
class TESRAK_EXPORT PhiloxRandom : public TRandom {
public:
   /// The generator at the start of the given stream of the given seed.
   /// @param seed   the key, any value (0 included)
   /// @param stream stream index, e.g. the track's index in its run
   PhiloxRandom(std::uint64_t seed, std::uint64_t stream);

   /// Restarts stream 0 of the given seed; seed 0 is an ordinary seed here
   /// (no automatic seeding: runs must be reproducible).
   void SetSeed(ULong_t seed = 0) override;
   /// The seed's low 32 bits (TRandom's interface); seed() has all 64.
   UInt_t GetSeed() const override;
   /// The next uniform in (0, 1), from one 32-bit output.
   Double_t Rndm() override;

   /// The next raw 32-bit output.
   std::uint32_t next_uint32();
   /// Jumps to the start of another stream of the same seed.
   void set_stream(std::uint64_t stream);
   /// Skips n outputs of the stream in constant time, as if n next_uint32()
   /// (or n Rndm()) had been drawn.
   void discard(std::uint64_t n);
   /// Outputs drawn from the stream so far (modulo 2^64): with seed() and
   /// stream() the whole state, e.g. to resume a stream elsewhere with discard.
   std::uint64_t position() const { return 4 * fBlock + static_cast<std::uint64_t>(fNext) - 4; }

   /// The 64-bit seed (the key).
   std::uint64_t seed() const { return fSeed; }
   /// The stream index.
   std::uint64_t stream() const { return fStream; }

   /// One Philox4x32-10 block: the bijection of a 128-bit counter under a
   /// 64-bit key, for known-answer tests.
   static void block(const std::uint32_t counter[4], const std::uint32_t key[2], std::uint32_t out[4]);

private:
   TESRAK_LOCAL void refill();

   std::uint64_t fSeed;
   std::uint64_t fStream;
   std::uint64_t fBlock = 0;   ///< blocks drawn from this stream
   std::uint32_t fOut[4] = {}; ///< the current block's outputs
   int fNext = 4;              ///< next unused output of fOut
};

} // namespace Tesrak

#endif
