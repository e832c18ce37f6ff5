// Many tracks on several threads. Track i of a run always draws from
// PhiloxRandom(seed, i), whichever thread makes it; the tracks are dealt out
// in blocks of consecutive indices, and the blocks are put together in index
// order as they are finished, so the batch is the same for any number of
// threads.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <condition_variable>
#include <exception>
#include <functional>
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

// Advises the kernel on the whole 2 MiB pages of a large fresh allocation
// (MADV_HUGEPAGE or MADV_NOHUGEPAGE). A batch's columns are written once
// right after, and where one or two threads write them, a first touch of
// every 4 KiB page costs more than the copy itself: huge pages are asked
// for. Where more threads touch the columns at once, a first touch of a
// huge page waits, with transparent huge pages on request, for the kernel
// to compact memory for it, and how long depends on the whole machine's
// memory: measured on a loaded 15-core machine (bench/batch_vs_processes.py,
// 1536 muons a thread), with huge pages the threads made 0.74 to 0.86 of
// the throughput of as many one-thread processes on 4, 8 and 15 threads
// (1.6 to 5.0 s of system time), with 4 KiB pages 1.00 to 1.27 (1.1 to
// 2.1 s, growing with the memory and nothing else); on 2 threads huge pages
// gave 1.02 to 1.04, 4 KiB pages 0.86 to 1.00.
void advise_pages(void* data, std::size_t bytes, int advice)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
   constexpr std::uintptr_t huge = std::uintptr_t{1} << 21; // 2 MiB
   const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(data);
   const std::uintptr_t begin = (a + huge - 1) & ~(huge - 1), end = (a + bytes) & ~(huge - 1);
   if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, advice);
#else
   (void)data;
   (void)bytes;
   (void)advice;
#endif
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr int kHugePages = MADV_HUGEPAGE, kSmallPages = MADV_NOHUGEPAGE;
#else
constexpr int kHugePages = 0, kSmallPages = 0;
#endif
// Threads up to which the batch's columns are asked for in huge pages.
constexpr int kHugePagesUpToThreads = 2;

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

// Puts the blocks of one thread together in index order: each block is
// appended as soon as it is made and handed back to the spares at once, so
// that the next block reuses its memory instead of touching fresh memory
// (whose first touch costs more than the copy).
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
         advise_pages(column.data(), n * sizeof(column[0]), kHugePages);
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
// Beyond this many points (128 MiB a column) a reserve is not made ahead:
// it is made before any track has been checked or has run.
constexpr double kLargestBlockReserve = 1 << 24;

// Makes blocks of a run: block b is tracks b * size .. (b + 1) * size - 1 of
// the run, appended to the batch given. make(i, rng, out) makes track i;
// points(i, rng) estimates its points from a fresh stream of it.
template <class Make, class Points>
class BlockMaker {
public:
   BlockMaker(std::uint64_t first, std::uint64_t n, std::uint64_t seed, int threads, std::size_t max_points,
              const Make& make, const Points& points)
      : fFirst(first), fN(n), fSeed(seed), fSize(block_size(n, threads)), fBound(static_cast<double>(max_points)),
        fMake(make), fPoints(points)
   {
   }

   std::uint64_t blocks() const { return fN == 0 ? 0 : (fN - 1) / fSize + 1; }
   std::uint64_t size() const { return fSize; }

   // Expected points of block b, from its tracks' estimates.
   double expected(std::uint64_t b) const
   {
      double e = 0;
      for (std::uint64_t j = begin(b); j < end(b); ++j) {
         PhiloxRandom rng(fSeed, fFirst + j);
         // A track above the bound is refused by simulate before it allocates.
         const double p = fPoints(j, rng);
         if (p <= fBound) e += p;
      }
      return std::min(e * kBlockMargin, kLargestBlockReserve);
   }

   // Appends the tracks of block b to out; returns their number.
   std::uint64_t make(std::uint64_t b, TrackBatch& out) const
   {
      for (std::uint64_t j = begin(b); j < end(b); ++j) {
         PhiloxRandom rng(fSeed, fFirst + j);
         fMake(j, rng, out);
      }
      return end(b) - begin(b);
   }

private:
   std::uint64_t begin(std::uint64_t b) const { return b * fSize; }
   std::uint64_t end(std::uint64_t b) const { return std::min(fN, begin(b) + fSize); }

   std::uint64_t fFirst, fN, fSeed, fSize;
   double fBound;
   const Make& fMake;
   const Points& fPoints;
};

// One thread: each block is made into the same spare lists and appended at
// once, so that only the batch itself touches fresh memory.
template <class Maker>
TrackBatch run_one_thread(std::uint64_t n, const Maker& maker, const TrackSimulator::Progress& progress)
{
   SpareBlocks spares;
   Assembler all(n, spares);
   std::uint64_t done = 0;
   for (std::uint64_t b = 0; b < maker.blocks(); ++b) {
      TrackBatch out = spares.take();
      out.reserve(static_cast<std::size_t>(maker.expected(b)), static_cast<std::size_t>(maker.size()));
      done += maker.make(b, out);
      all.append(out);
      if (progress && !progress(done)) throw BatchCancelled(done);
   }
   return all.take();
}

// The batch's columns, each filled in index order from the finished blocks
// by whichever thread finds it free: a worker between two blocks, or the
// calling thread at the end. Each block's lists go back to the spares once
// every column has taken its values, so that the blocks still to be made
// reuse them and only the batch itself touches fresh memory, as with one
// thread; and the copying and first touches are shared by all threads.
class Columns {
public:
   // advice: the pages asked for the columns (advise_pages)
   Columns(std::size_t n_blocks, SpareBlocks& spares, int advice)
      : fBlocks(n_blocks), fUntaken(n_blocks), fAdvice(advice), fSpares(spares)
   {
      for_each_point_column([&](const ColumnInfo&, auto member) {
         add([this, member](std::size_t b, const TrackBatch& from) {
            append_values(fAll.*member, from.*member, b);
         });
      });
      for_each_track_column([&](const ColumnInfo&, auto member) {
         add([this, member](std::size_t b, const TrackBatch& from) {
            append_values(fAll.*member, from.*member, b);
         });
      });
      add([this](std::size_t b, const TrackBatch& from) {
         std::vector<std::uint64_t> tail(from.offsets.size() - 1);
         const std::uint64_t base = fAll.offsets.back();
         for (std::size_t k = 1; k < from.offsets.size(); ++k) tail[k - 1] = base + from.offsets[k];
         append_values(fAll.offsets, tail, b);
      });
      for (auto& u : fUntaken) u.store(static_cast<int>(fColumns.size()));
   }

   // Block b is finished; `ready` blocks (0 .. ready - 1) are finished in all.
   // Called under the run's lock.
   void finished(std::size_t b, TrackBatch&& block, std::size_t ready)
   {
      fBlocks[b] = std::move(block);
      fReady.store(ready);
   }

   // Copies the finished blocks into every column found free; an error of
   // the copying (out of memory) is kept for error().
   void help()
   {
      for (Column& c : fColumns) serve(c);
   }

   std::exception_ptr error()
   {
      const std::lock_guard<std::mutex> lock(fErrorMutex);
      return fError;
   }
   TrackBatch take() { return std::move(fAll); }

private:
   struct Column {
      std::function<void(std::size_t, const TrackBatch&)> append;
      std::atomic<std::size_t> next{0}; // blocks taken so far, written only while busy
      std::atomic<bool> busy{false};
   };

   void add(std::function<void(std::size_t, const TrackBatch&)> append)
   {
      fColumns.emplace_back();
      fColumns.back().append = std::move(append);
   }

   // Takes the finished blocks into column c unless another thread is at it.
   // After letting go it looks again: blocks finished meanwhile by a thread
   // that found the column busy would otherwise wait for the next visit.
   void serve(Column& c)
   {
      while (c.next.load() < fReady.load() && !c.busy.exchange(true)) {
         std::size_t k = c.next.load();
         try {
            for (const std::size_t ready = fReady.load(); k < ready; ++k) {
               c.append(k, fBlocks[k]);
               if (fUntaken[k].fetch_sub(1) == 1) fSpares.give(fBlocks[k]);
            }
         } catch (...) {
            const std::lock_guard<std::mutex> lock(fErrorMutex);
            if (!fError) fError = std::current_exception();
            k = fBlocks.size(); // the batch is lost anyway
         }
         c.next.store(k);
         c.busy.store(false);
      }
   }

   // Appends a block's values to a column; room is made, when it runs out,
   // for the rest of the batch at the values per block so far (and at least
   // half as much again), so that the column is rarely copied.
   template <class T>
   void append_values(std::vector<T>& to, const std::vector<T>& from, std::size_t b)
   {
      const std::size_t size = to.size() + from.size();
      if (size > to.capacity()) {
         const double per_block = static_cast<double>(size) / static_cast<double>(b + 1);
         const double wanted = per_block * static_cast<double>(fBlocks.size()) * 1.05;
         std::size_t n = std::max(size, to.capacity() + to.capacity() / 2);
         if (wanted > static_cast<double>(n) && wanted < 1e15) n = static_cast<std::size_t>(wanted);
         to.reserve(n);
         advise_pages(to.data(), n * sizeof(T), fAdvice);
      }
      to.insert(to.end(), from.begin(), from.end());
   }

   std::vector<TrackBatch> fBlocks;
   std::vector<std::atomic<int>> fUntaken; // per block: columns yet to take it
   std::deque<Column> fColumns;
   std::atomic<std::size_t> fReady{0};
   int fAdvice;
   SpareBlocks& fSpares;
   TrackBatch fAll;
   std::mutex fErrorMutex;
   std::exception_ptr fError;
};

// Several threads: the workers make blocks and, between them, copy the
// finished ones into the batch's columns; no thread puts everything
// together alone, and the lists of a block are reused once copied.
template <class Maker>
TrackBatch run_threads(const Maker& maker, int workers, const TrackSimulator::Progress& progress)
{
   const std::uint64_t n_blocks = maker.blocks();
   SpareBlocks spares;
   Columns columns(static_cast<std::size_t>(n_blocks), spares,
                   workers <= kHugePagesUpToThreads ? kHugePages : kSmallPages);
   std::vector<char> finished(static_cast<std::size_t>(n_blocks), 0);
   std::size_t ready = 0; // blocks 0 .. ready - 1 are finished

   std::mutex mu;
   std::condition_variable cv;
   std::atomic<std::uint64_t> next{0};
   std::atomic<bool> stop{false};
   std::exception_ptr error;
   std::uint64_t error_block = n_blocks;
   std::uint64_t done = 0;
   int running = 0;

   const auto work = [&] {
      for (;;) {
         if (stop.load()) break;
         const std::uint64_t b = next.fetch_add(1);
         if (b >= n_blocks) break;
         try {
            // Filled apart and handed to the columns when made: neighbouring
            // blocks, made at the same time on other threads, would share
            // cache lines.
            TrackBatch out = spares.take();
            out.reserve(static_cast<std::size_t>(maker.expected(b)), static_cast<std::size_t>(maker.size()));
            const std::uint64_t k = maker.make(b, out);
            {
               const std::lock_guard<std::mutex> lock(mu);
               done += k;
               finished[static_cast<std::size_t>(b)] = 1;
               while (ready < finished.size() && finished[ready]) ++ready;
               columns.finished(static_cast<std::size_t>(b), std::move(out), ready);
            }
            cv.notify_all();
            columns.help();
            if (columns.error()) stop.store(true);
         } catch (...) {
            // The error of the lowest block is the one reported, as one
            // thread would have met it first.
            {
               const std::lock_guard<std::mutex> lock(mu);
               if (b < error_block) {
                  error = std::current_exception();
                  error_block = b;
               }
            }
            stop.store(true);
            cv.notify_all();
         }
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

   // The calling thread tells the progress, so that a callback never runs on
   // a worker.
   std::uint64_t told = 0;
   std::unique_lock<std::mutex> lock(mu);
   for (;;) {
      cv.wait(lock, [&] { return done != told || running == 0; });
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
   columns.help(); // what the workers left, alone now
   if (columns.error()) std::rethrow_exception(columns.error());
   return columns.take();
}

template <class Make, class Points>
TrackBatch run(std::uint64_t first, std::uint64_t n, std::uint64_t seed, int threads, std::size_t max_points,
               const TrackSimulator::Progress& progress, const Make& make, const Points& points)
{
   const BlockMaker<Make, Points> maker(first, n, seed, threads, max_points, make, points);
   const int workers = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(threads), maker.blocks()));
   if (workers <= 1) return run_one_thread(n, maker, progress);
   return run_threads(maker, workers, progress);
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
