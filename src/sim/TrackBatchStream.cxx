// A run's tracks handed over block by block while the threads go on: each
// block is made as pieces of a few tracks, one thread each, taken in index
// order on the calling thread into the block as soon as they are done, so
// that no thread waits at the end of a block for the slowest of its tracks
// (a tenth of the time of a run of 512-track blocks on 8 threads, against
// one batch of all its tracks).
#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrderedPipeline.h"
#include "tesrak/random/PhiloxRandom.h"
#include "tesrak/sim/TrackSimulator.h"

namespace Tesrak {

namespace {

// Tracks of one piece: eight pieces a thread per block, so that the
// threads share a block's work evenly and the pieces in flight (two a
// thread) hold a quarter of a block, and at most 16.
std::uint64_t piece_size(std::uint64_t block, int threads)
{
   const std::uint64_t p = block / (8 * static_cast<std::uint64_t>(threads));
   return std::min<std::uint64_t>(std::max<std::uint64_t>(p, 1), 16);
}

// A piece made into its slot: its tracks, or the error of its first track
// that failed (reported when the piece's turn comes, so that the error of
// the first failing track in index order is the one reported, as on one
// thread).
struct Piece {
   TrackBatch tracks;
   std::exception_ptr error;
};

// The most points and tracks of a block handed over so far.
struct BlockSize {
   std::size_t points = 0, tracks = 0;
};

// Room in `block` for `piece` appended. A block starts with room for the
// largest one before it and an eighth more, at least half as much again as
// it had when it runs out: the blocks come back from the sink with another
// block's memory or none, and growing each from there in steps would map
// fresh memory at every step (a page fault for each page of it, which held
// the handing-over thread in the kernel a quarter of the time of a run on
// 15 threads). Memory reserved and not used is never touched, so it costs
// no resident memory.
void make_room(TrackBatch& block, const TrackBatch& piece, const BlockSize& largest)
{
   std::size_t points = block.points() + piece.points(), tracks = block.tracks() + piece.tracks();
   if (block.tracks() == 0) {
      points = std::max(points, largest.points + largest.points / 8);
      tracks = std::max(tracks, largest.tracks + largest.tracks / 8);
   }
   if (points <= block.x.capacity() && tracks < block.offsets.capacity()) return;
   block.reserve(std::max(points, block.x.capacity() + block.x.capacity() / 2),
                 std::max(tracks, block.offsets.capacity() + block.offsets.capacity() / 2));
}

} // namespace

std::uint64_t TrackSimulator::simulate_blocks(const TrackSource& source, const BatchRun& r, std::uint64_t block,
                                              const BlockSink& sink) const
{
   const char* who = "Tesrak::TrackSimulator::simulate_blocks: ";
   if (r.threads < 1)
      throw std::invalid_argument(who + ("threads = " + std::to_string(r.threads) + " is not >= 1"));
   if (r.tracks > std::numeric_limits<std::uint64_t>::max() - r.first)
      throw std::invalid_argument(std::string(who) + "track indices first + n overflow");
   if (block == 0) throw std::invalid_argument(std::string(who) + "block = 0 tracks");
   if (!sink) throw std::invalid_argument(std::string(who) + "no sink");
   source.validate();
   if (r.tracks == 0) return 0;

   const std::uint64_t piece = std::min(piece_size(block, r.threads), block);
   const std::uint64_t per_block = (block - 1) / piece + 1; // pieces of a whole block
   const std::uint64_t blocks = (r.tracks - 1) / block + 1;
   const std::uint64_t last = r.tracks - (blocks - 1) * block; // tracks of the last block
   const std::uint64_t pieces = (blocks - 1) * per_block + (last - 1) / piece + 1;
   // The tracks of piece k: a block's pieces never reach into the next.
   auto range = [&](std::uint64_t k, std::uint64_t& begin, std::uint64_t& end) {
      const std::uint64_t b = k / per_block, q = k % per_block;
      const std::uint64_t block_end = std::min(r.tracks, (b + 1) * block);
      begin = std::min(block_end, b * block + q * piece);
      end = std::min(block_end, begin + piece);
   };

   const unsigned threads = static_cast<unsigned>(std::min<std::uint64_t>(r.threads, pieces));
   OrderedPipeline pipeline(threads, 2 * std::size_t{threads});
   std::vector<Piece> slots(pipeline.window());
   TrackBatch current;
   BlockSize largest;
   std::uint64_t handed = 0;
   struct Stop {};
   try {
      pipeline.run(
         static_cast<std::size_t>(pieces),
         [&](unsigned, std::size_t k, std::size_t slot) {
            Piece& p = slots[slot];
            p.tracks.clear();
            p.error = nullptr;
            std::uint64_t begin = 0, end = 0;
            range(k, begin, end);
            try {
               for (std::uint64_t j = begin; j < end; ++j) {
                  const std::uint64_t i = r.first + j;
                  PhiloxRandom rng(r.seed, i);
                  double T;
                  TVector3 start, dir;
                  source.draw(i, rng, T, start, dir);
                  simulate(T, start, dir, rng, p.tracks, i);
               }
            } catch (...) {
               p.error = std::current_exception();
            }
         },
         [&](std::size_t k, std::size_t slot) {
            Piece& p = slots[slot];
            if (p.error) std::rethrow_exception(p.error);
            make_room(current, p.tracks, largest);
            current.append(p.tracks);
            if (k % per_block != per_block - 1 && k != pieces - 1) return; // the block goes on
            current.options = options();
            largest.points = std::max(largest.points, current.points());
            largest.tracks = std::max(largest.tracks, current.tracks());
            const std::uint64_t b = k / per_block;
            const std::uint64_t n = std::min(r.tracks, (b + 1) * block) - b * block;
            if (!sink(current)) {
               handed += n;
               throw Stop{};
            }
            handed += n;
            current.clear();
         });
   } catch (const Stop&) {
   }
   return handed;
}

} // namespace Tesrak
