// Many tracks on several threads. Track i of a run always draws from
// PhiloxRandom(seed, i), whichever thread makes it; the tracks are dealt out
// in blocks of consecutive indices, and the blocks are put together in index
// order as they are finished, so the batch is the same for any number of
// threads.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "tesrak/random/PhiloxRandom.h"
#include "tesrak/sim/TrackSimulator.h"

namespace Tesrak {

namespace {

// Tracks of one block: small enough for the threads to share the work out
// evenly and for the progress to be told often, large enough to keep the
// bookkeeping negligible.
std::uint64_t block_size(std::uint64_t n, int threads)
{
   const std::uint64_t b = n / (static_cast<std::uint64_t>(threads) * 16);
   return std::min<std::uint64_t>(std::max<std::uint64_t>(b, 1), 64);
}

void check_run(std::uint64_t first, std::uint64_t n, int threads)
{
   if (threads < 1)
      throw std::invalid_argument("Tesrak::TrackSimulator::simulate_batch: threads = " + std::to_string(threads) +
                                  " is not >= 1");
   if (n > std::numeric_limits<std::uint64_t>::max() - first)
      throw std::invalid_argument("Tesrak::TrackSimulator::simulate_batch: track indices first + n overflow");
}

// Asks the kernel to back a large fresh allocation with huge pages, where
// transparent huge pages are on request (madvise): a batch's columns are
// written once right after, and a first touch of every 4 KiB page costs
// more than the copy itself.
void advise_huge_pages(void* data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
   constexpr std::uintptr_t huge = std::uintptr_t{1} << 21; // 2 MiB
   const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(data);
   const std::uintptr_t begin = (a + huge - 1) & ~(huge - 1), end = (a + bytes) & ~(huge - 1);
   if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
   (void)data;
   (void)bytes;
#endif
}

// Emptied blocks, kept with their lists' memory for the blocks still to be
// made. Freeing a block and allocating the next costs more than it seems:
// the threads' malloc arenas hand such memory back to the kernel and take it
// again with a system call each time, and each of these calls waits for the
// page faults of all the other threads (and they for it).
class SpareBlocks {
public:
   TrackBatch take()
   {
      const std::lock_guard<std::mutex> lock(fMutex);
      if (fBlocks.empty()) return TrackBatch();
      TrackBatch b = std::move(fBlocks.back());
      fBlocks.pop_back();
      return b;
   }

   void give(TrackBatch& b)
   {
      b.clear();
      const std::lock_guard<std::mutex> lock(fMutex);
      fBlocks.push_back(std::move(b));
   }

private:
   std::mutex fMutex;
   std::vector<TrackBatch> fBlocks;
};

// Puts the blocks together in index order as they are finished: each block
// is appended as soon as all before it are and handed back to the spares at
// once, so that the blocks still to be made reuse its memory instead of
// touching fresh memory (whose first touch costs more than the copy). With
// several threads the calling thread does this while the workers simulate.
class Assembler {
public:
   Assembler(std::uint64_t tracks, SpareBlocks& spares) : fTracks(static_cast<std::size_t>(tracks)), fSpares(spares)
   {
      fAll.reserve(0, fTracks);
   }

   void append(TrackBatch& b)
   {
      const std::size_t points = fAll.points() + b.points();
      if (points > fAll.x.capacity()) reserve_points(points, fAll.tracks() + b.tracks());
      fAll.append(b);
      fSpares.give(b);
   }

   TrackBatch take() { return std::move(fAll); }

private:
   // Room for `points` and, from the points per track so far, the rest of
   // the batch; at least half as much again as before, so that a batch that
   // keeps outrunning the estimate still grows geometrically.
   void reserve_points(std::size_t points, std::size_t tracks)
   {
      const double per_track = static_cast<double>(points) / static_cast<double>(std::max<std::size_t>(tracks, 1));
      const double wanted = per_track * static_cast<double>(fTracks) * 1.05;
      const std::size_t capacity = fAll.x.capacity();
      std::size_t n = std::max(points, capacity + capacity / 2);
      if (wanted > static_cast<double>(n) && wanted < 1e15) n = static_cast<std::size_t>(wanted);
      for_each_point_column([&](const ColumnInfo&, auto member) {
         auto& column = fAll.*member;
         column.reserve(n);
         advise_huge_pages(column.data(), n * sizeof(column[0]));
      });
   }

   std::size_t fTracks;
   SpareBlocks& fSpares;
   TrackBatch fAll;
};

// A block's lists are reserved once, from the sum of its tracks' expected
// points with this margin for their lengths' spread, instead of growing
// track by track: growing copies the block about once more and, with every
// thread allocating and freeing at once, the kernel's work for the fresh
// memory is what keeps the threads from scaling.
constexpr double kBlockMargin = 1.05;
// Beyond this many points (128 MiB a column) a block grows as it goes: the
// reserve is made before any track has been checked or has run.
constexpr double kLargestBlockReserve = 1 << 24;

// Runs make(i, rng, out) for tracks first .. first + n - 1; points(i, rng)
// estimates the points of track i from a fresh stream of it.
template <class Make, class Points>
TrackBatch run(std::uint64_t first, std::uint64_t n, std::uint64_t seed, int threads, std::size_t max_points,
               const TrackSimulator::Progress& progress, const Make& make, const Points& points)
{
   const std::uint64_t bs = block_size(n, threads);
   const std::uint64_t n_blocks = n == 0 ? 0 : (n - 1) / bs + 1;
   std::vector<TrackBatch> blocks(static_cast<std::size_t>(n_blocks));
   SpareBlocks spares;
   Assembler all(n, spares);
   const double bound = static_cast<double>(max_points);

   const auto make_block = [&](std::uint64_t b) {
      const std::uint64_t begin = b * bs, end = std::min(n, begin + bs);
      // Filled apart and moved in at the end: neighbouring blocks, made at
      // the same time on other threads, would share cache lines with it.
      TrackBatch out = spares.take();
      double expected = 0;
      for (std::uint64_t j = begin; j < end; ++j) {
         PhiloxRandom rng(seed, first + j);
         // A track above the bound is refused by simulate before it allocates.
         const double e = points(j, rng);
         if (e <= bound) expected += e;
      }
      expected = std::min(expected * kBlockMargin, kLargestBlockReserve);
      out.reserve(out.points() + static_cast<std::size_t>(expected), out.tracks() + static_cast<std::size_t>(end - begin));
      for (std::uint64_t j = begin; j < end; ++j) {
         PhiloxRandom rng(seed, first + j);
         make(j, rng, out);
      }
      blocks[static_cast<std::size_t>(b)] = std::move(out);
      return end - begin;
   };

   std::uint64_t done = 0;
   const int workers = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(threads), n_blocks));
   if (workers <= 1) {
      for (std::uint64_t b = 0; b < n_blocks; ++b) {
         done += make_block(b);
         all.append(blocks[static_cast<std::size_t>(b)]);
         if (progress && !progress(done)) throw BatchCancelled(done);
      }
   } else {
      std::vector<char> finished(static_cast<std::size_t>(n_blocks), 0);
      std::size_t assembled = 0; // blocks appended to `all`
      std::mutex mu;
      std::condition_variable cv;
      std::atomic<std::uint64_t> next{0};
      std::atomic<bool> stop{false};
      std::exception_ptr error;
      std::uint64_t error_block = n_blocks;
      int running = 0;

      const auto work = [&] {
         for (;;) {
            if (stop.load()) break;
            const std::uint64_t b = next.fetch_add(1);
            if (b >= n_blocks) break;
            try {
               const std::uint64_t k = make_block(b);
               const std::lock_guard<std::mutex> lock(mu);
               done += k;
               finished[static_cast<std::size_t>(b)] = 1;
            } catch (...) {
               // The error of the lowest block is the one reported, as one
               // thread would have met it first.
               const std::lock_guard<std::mutex> lock(mu);
               if (b < error_block) {
                  error = std::current_exception();
                  error_block = b;
               }
               stop.store(true);
            }
            cv.notify_all();
         }
         const std::lock_guard<std::mutex> lock(mu);
         --running;
         cv.notify_all();
      };

      std::vector<std::thread> pool;
      pool.reserve(static_cast<std::size_t>(workers));
      std::exception_ptr caller_error;
      bool cancelled = false;
      try {
         for (int t = 0; t < workers; ++t) {
            {
               const std::lock_guard<std::mutex> lock(mu);
               ++running;
            }
            try {
               pool.emplace_back(work);
            } catch (...) {
               const std::lock_guard<std::mutex> lock(mu);
               --running;
               throw;
            }
         }
      } catch (...) {
         caller_error = std::current_exception();
         stop.store(true);
      }

      // The calling thread tells the progress, so that a callback never
      // runs on a worker, and puts the finished blocks together.
      std::uint64_t told = 0;
      std::unique_lock<std::mutex> lock(mu);
      const auto assemble = [&] {
         std::size_t upto = assembled;
         while (upto < finished.size() && finished[upto]) ++upto;
         if (upto == assembled || stop.load()) return;
         lock.unlock();
         try {
            for (; assembled < upto; ++assembled) all.append(blocks[assembled]);
         } catch (...) {
            caller_error = std::current_exception();
            stop.store(true);
         }
         lock.lock();
      };
      for (;;) {
         cv.wait(lock, [&] { return done != told || running == 0; });
         assemble();
         if (done != told) {
            told = done;
            if (progress && !stop.load()) {
               lock.unlock();
               bool go = true;
               try {
                  go = progress(told);
               } catch (...) {
                  caller_error = std::current_exception();
                  go = false;
               }
               lock.lock();
               if (!go) {
                  cancelled = true;
                  stop.store(true);
               }
            }
            continue;
         }
         if (running == 0) break;
      }
      lock.unlock();
      for (std::thread& t : pool) t.join();
      if (caller_error) std::rethrow_exception(caller_error);
      if (error) std::rethrow_exception(error);
      if (cancelled) throw BatchCancelled(done);
      for (; assembled < blocks.size(); ++assembled) all.append(blocks[assembled]);
   }
   return all.take();
}

} // namespace

TrackBatch TrackSimulator::simulate_batch(const TrackSource& source, const BatchRun& r, const Progress& progress) const
{
   const std::uint64_t first = r.first;
   check_run(first, r.tracks, r.threads);
   source.validate();
   TrackBatch all = run(
      first, r.tracks, r.seed, r.threads, options().max_points, progress,
      [&](std::uint64_t j, TRandom& rng, TrackBatch& out) {
         double T;
         TVector3 start, dir;
         source.draw(first + j, rng, T, start, dir);
         simulate(T, start, dir, rng, out, first + j);
      },
      [&](std::uint64_t j, TRandom& rng) {
         double T;
         TVector3 start, dir;
         source.draw(first + j, rng, T, start, dir);
         return expected_points(T);
      });
   all.options = options();
   return all;
}

TrackBatch TrackSimulator::simulate_batch(const std::vector<double>& T, const std::vector<TVector3>& starts,
                                          const std::vector<TVector3>& dirs, const BatchRun& r,
                                          const Progress& progress) const
{
   if (starts.size() != T.size() || dirs.size() != T.size())
      throw std::invalid_argument("Tesrak::TrackSimulator::simulate_batch: " + std::to_string(T.size()) +
                                  " energies, " + std::to_string(starts.size()) + " starts and " +
                                  std::to_string(dirs.size()) + " directions: the sizes differ");
   if (r.tracks != T.size())
      throw std::invalid_argument("Tesrak::TrackSimulator::simulate_batch: the run asks for " +
                                  std::to_string(r.tracks) + " tracks but " + std::to_string(T.size()) +
                                  " starts are given");
   const std::uint64_t first = r.first;
   check_run(first, T.size(), r.threads);
   TrackBatch all = run(
      first, T.size(), r.seed, r.threads, options().max_points, progress,
      [&](std::uint64_t j, TRandom& rng, TrackBatch& out) {
         const std::size_t k = static_cast<std::size_t>(j);
         simulate(T[k], starts[k], dirs[k], rng, out, first + j);
      },
      [&](std::uint64_t j, TRandom&) { return expected_points(T[static_cast<std::size_t>(j)]); });
   all.options = options();
   return all;
}

TrackBatch TrackSimulator::simulate_batch(const TrackSource& source, std::uint64_t first, std::uint64_t n,
                                          std::uint64_t seed, int threads, const Progress& progress) const
{
   return simulate_batch(source, BatchRun().set_first(first).set_tracks(n).set_seed(seed).set_threads(threads),
                         progress);
}

TrackBatch TrackSimulator::simulate_batch(const std::vector<double>& T, const std::vector<TVector3>& starts,
                                          const std::vector<TVector3>& dirs, std::uint64_t seed, std::uint64_t first,
                                          int threads, const Progress& progress) const
{
   return simulate_batch(T, starts, dirs,
                         BatchRun().set_first(first).set_tracks(T.size()).set_seed(seed).set_threads(threads),
                         progress);
}

} // namespace Tesrak
