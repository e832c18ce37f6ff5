// The batch call on many threads: the same tracks whatever the number of
// threads or the split of the run, progress and cancellation, errors.
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tesrak/random/PhiloxRandom.h"
#include "tesrak/sim/TrackSimulator.h"

namespace {

using Tesrak::TrackBatch;
using Tesrak::TrackOptions;
using Tesrak::TrackSimulator;
using Tesrak::TrackSource;

// Every column, compared with ==: bit for bit.
void expect_same(const TrackBatch& a, const TrackBatch& b)
{
   EXPECT_EQ(a.offsets, b.offsets);
   Tesrak::for_each_column(
      [&](const Tesrak::ColumnInfo& c, auto member) { EXPECT_TRUE(a.*member == b.*member) << c.name; });
}

// A spread of energies, starts and directions: protons of 5 to 300 MeV.
TrackSource spread()
{
   TrackSource s;
   s.energy = TrackSource::Energy::LogUniform;
   s.T_min = 5;
   s.T_max = 300;
   s.start = TrackSource::Start::Box;
   s.start_min = TVector3(-100, -100, 0);
   s.start_max = TVector3(100, 100, 500);
   s.direction = TrackSource::Direction::Isotropic;
   return s;
}

TrackOptions protons()
{
   TrackOptions o;
   o.delta_rays = false; // one track per start: the stepping core without delta rays
   o.species = 4;
   o.step = 0.5;
   return o;
}

TEST(TrackBatchThreads, SameSeedGivesTheSameTracksOnAnyNumberOfThreads)
{
   const TrackSimulator sim(protons());
   const TrackBatch one = sim.simulate_batch(spread(), Tesrak::BatchRun().set_tracks(300).set_seed(42).set_threads(1));
   ASSERT_EQ(one.tracks(), 300u);
   for (const int threads : {2, 7, 15}) {
      SCOPED_TRACE(threads);
      expect_same(sim.simulate_batch(spread(), Tesrak::BatchRun().set_tracks(300).set_seed(42).set_threads(threads)),
                  one);
   }
   // Another seed, other tracks.
   EXPECT_NE(sim.simulate_batch(spread(), Tesrak::BatchRun().set_tracks(300).set_seed(43).set_threads(7)).x, one.x);
}

TEST(TrackBatchThreads, TrackDependsOnlyOnSeedAndIndex)
{
   const TrackSimulator sim(protons());
   const TrackBatch whole = sim.simulate_batch(spread(), Tesrak::BatchRun().set_tracks(200).set_seed(9).set_threads(4));
   TrackBatch parts = sim.simulate_batch(spread(), Tesrak::BatchRun().set_tracks(120).set_seed(9).set_threads(3));
   parts.append(
      sim.simulate_batch(spread(), Tesrak::BatchRun().set_first(120).set_tracks(80).set_seed(9).set_threads(5)));
   expect_same(parts, whole);
   // Track i alone: the source's draws, then the steps, from PhiloxRandom(seed, i).
   TrackBatch single;
   Tesrak::PhiloxRandom rng(9, 150);
   double T;
   TVector3 x, d;
   spread().draw(150, rng, T, x, d);
   sim.simulate(T, x, d, rng, single, 150);
   const std::size_t a = whole.offsets[150], b = whole.offsets[151];
   EXPECT_EQ(std::vector<double>(whole.dQ.begin() + a, whole.dQ.begin() + b), single.dQ);
   EXPECT_EQ(std::vector<double>(whole.x.begin() + a, whole.x.begin() + b), single.x);
}

TEST(TrackBatchThreads, GivenStartsAreSimulatedInIndexOrder)
{
   const TrackSimulator sim(protons());
   std::vector<double> T;
   std::vector<TVector3> starts, dirs;
   for (int j = 0; j < 100; ++j) {
      T.push_back(10 + j);
      starts.emplace_back(j, 0, 0);
      dirs.emplace_back(0, 1, 1);
   }
   const TrackBatch one = sim.simulate_batch(
      T, starts, dirs, Tesrak::BatchRun().set_first(1000).set_tracks(T.size()).set_seed(5).set_threads(1));
   expect_same(sim.simulate_batch(T, starts, dirs,
                                  Tesrak::BatchRun().set_first(1000).set_tracks(T.size()).set_seed(5).set_threads(15)),
               one);
   for (std::size_t j = 0; j < one.tracks(); ++j) {
      EXPECT_EQ(one.index[j], 1000 + j);
      EXPECT_EQ(one.T0[j], T[j]);
      EXPECT_EQ(one.start_x[j], static_cast<double>(j));
   }
}

TEST(TrackBatchThreads, ProgressCountsEveryTrackAndCanCancel)
{
   const TrackSimulator sim(protons());
   for (const int threads : {1, 4}) {
      SCOPED_TRACE(threads);
      std::vector<std::uint64_t> told;
      sim.simulate_batch(spread(), Tesrak::BatchRun().set_tracks(500).set_seed(1).set_threads(threads),
                         [&](std::uint64_t done) {
                            told.push_back(done);
                            return true;
                         });
      ASSERT_FALSE(told.empty());
      EXPECT_EQ(told.back(), 500u);
      for (std::size_t i = 1; i < told.size(); ++i) EXPECT_GT(told[i], told[i - 1]);

      std::uint64_t calls = 0;
      try {
         sim.simulate_batch(spread(), Tesrak::BatchRun().set_tracks(5000).set_seed(1).set_threads(threads),
                            [&](std::uint64_t) { return ++calls < 3; });
         ADD_FAILURE() << "not cancelled";
      } catch (const Tesrak::BatchCancelled& e) {
         EXPECT_LT(e.done(), 5000u);
         EXPECT_EQ(calls, 3u);
      }
   }
}

TEST(TrackBatchThreads, AFailingTrackFailsTheBatchOnAnyNumberOfThreads)
{
   const TrackSimulator sim(protons());
   std::vector<double> T(200, 50.0);
   T[37] = std::nan("");
   T[150] = -1;
   const std::vector<TVector3> starts(200), dirs(200, TVector3(0, 0, 1));
   std::string first;
   for (const int threads : {1, 2, 7}) {
      try {
         sim.simulate_batch(T, starts, dirs, Tesrak::BatchRun().set_tracks(T.size()).set_seed(1).set_threads(threads));
         ADD_FAILURE() << "no exception on " << threads << " threads";
      } catch (const std::invalid_argument& e) {
         // Always the error of the first bad track, as one thread meets it.
         if (first.empty()) first = e.what();
         EXPECT_EQ(first, e.what());
         EXPECT_NE(first.find("nan"), std::string::npos) << first;
      }
   }
   // An exception thrown by the progress callback reaches the caller.
   EXPECT_THROW(sim.simulate_batch(spread(), Tesrak::BatchRun().set_tracks(300).set_seed(1).set_threads(4),
                                   [](std::uint64_t) -> bool { throw std::runtime_error("stop"); }),
                std::runtime_error);
}

TEST(TrackBatchThreads, RejectsBadRuns)
{
   const TrackSimulator sim(protons());
   EXPECT_THROW(sim.simulate_batch(spread(), Tesrak::BatchRun().set_tracks(10).set_seed(1).set_threads(0)),
                std::invalid_argument);
   EXPECT_THROW(sim.simulate_batch(
                   spread(), Tesrak::BatchRun().set_first(~std::uint64_t{0}).set_tracks(2).set_seed(1).set_threads(1)),
                std::invalid_argument);
   EXPECT_THROW(sim.simulate_batch({1.0, 2.0}, {TVector3()}, {TVector3(0, 0, 1)},
                                   Tesrak::BatchRun().set_tracks(2).set_seed(1).set_threads(1)),
                std::invalid_argument);
   TrackSource bad = spread();
   bad.T_min = -1;
   EXPECT_THROW(sim.simulate_batch(bad, Tesrak::BatchRun().set_tracks(10).set_seed(1).set_threads(2)),
                std::invalid_argument);
   // An empty run is an empty batch.
   const TrackBatch none = sim.simulate_batch(spread(), Tesrak::BatchRun().set_tracks(0).set_seed(1).set_threads(4));
   EXPECT_EQ(none.tracks(), 0u);
   EXPECT_EQ(none.offsets, std::vector<std::uint64_t>{0});
}

// One simulator shared by several threads, each with its own generator and
// batch, gives what it gives on one.
TEST(TrackBatchThreads, OneSimulatorSharedByThreads)
{
   TrackOptions o;
   o.delta_rays = false; // one track per start: the stepping core without delta rays
   o.species = 5; // electrons: the electron tables as well
   const TrackSimulator sim(o);
   const TrackBatch reference =
      sim.simulate_batch(spread(), Tesrak::BatchRun().set_tracks(64).set_seed(3).set_threads(1));
   std::vector<TrackBatch> results(6);
   std::vector<std::thread> pool;
   for (std::size_t t = 0; t < results.size(); ++t)
      pool.emplace_back([&, t] {
         results[t] = sim.simulate_batch(spread(), Tesrak::BatchRun().set_tracks(64).set_seed(3).set_threads(2));
      });
   for (auto& th : pool) th.join();
   for (const TrackBatch& r : results) expect_same(r, reference);
}

// The stream of blocks: the blocks put together are the batch, bit for bit,
// whatever the threads and the block size (one track, a few, more than the
// run), with delta rays (trees whose size varies block to block), and with a
// sink that keeps every block by swapping it out (so that the stream reuses
// memory that held an earlier block).
TEST(TrackBatchStream, BlocksPutTogetherAreTheBatch)
{
   TrackOptions o; // muons with delta rays
   o.step = 1;
   TrackSource s = spread();
   s.T_min = 20;
   s.T_max = 400;
   const TrackSimulator sim(o);
   const auto run = Tesrak::BatchRun().set_first(1000).set_tracks(157).set_seed(9);
   const TrackBatch batch = sim.simulate_batch(s, Tesrak::BatchRun(run).set_threads(3));
   for (const int threads : {1, 4, 15}) {
      for (const std::uint64_t block : {1u, 10u, 64u, 1000u}) {
         SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " + std::to_string(block));
         TrackBatch all, spare;
         std::uint64_t blocks = 0, expected_first = 1000;
         const std::uint64_t handed = sim.simulate_blocks(
            s, Tesrak::BatchRun(run).set_threads(threads), block, [&](TrackBatch& b) {
               ++blocks;
               EXPECT_EQ(b.index.front(), expected_first);
               expected_first = b.index.back() + 1;
               EXPECT_TRUE(b.options.has_value());
               all.append(b);
               std::swap(spare, b); // the stream gets the memory of the block before
               return true;
            });
         EXPECT_EQ(handed, 157u);
         EXPECT_EQ(blocks, (157 + block - 1) / block);
         expect_same(all, batch);
      }
   }
}

TEST(TrackBatchStream, StopsWhenTheSinkSaysSoOrAFirstTrackFails)
{
   const TrackSimulator sim(protons());
   const auto run = Tesrak::BatchRun().set_tracks(300).set_seed(4).set_threads(6);
   std::uint64_t seen = 0;
   EXPECT_EQ(sim.simulate_blocks(spread(), run, 40,
                                 [&](TrackBatch& b) {
                                    seen += b.tracks();
                                    return seen < 100;
                                 }),
             120u);
   EXPECT_EQ(seen, 120u);

   // Energies for 130 tracks of 300: the blocks before track 130 are
   // handed over, then the error of track 130, on any number of threads.
   TrackSource list = spread();
   list.energy = TrackSource::Energy::List;
   list.energies.assign(130, 50.0);
   for (const int threads : {1, 6}) {
      seen = 0;
      EXPECT_THROW(sim.simulate_blocks(list, Tesrak::BatchRun(run).set_threads(threads), 40,
                                       [&](TrackBatch& b) {
                                          seen += b.tracks();
                                          return true;
                                       }),
                   std::out_of_range);
      EXPECT_EQ(seen, 120u);
   }
   // What the sink throws reaches the caller.
   EXPECT_THROW(sim.simulate_blocks(spread(), run, 40, [](TrackBatch&) -> bool { throw std::runtime_error("full"); }),
                std::runtime_error);

   auto sink = [](TrackBatch&) { return true; };
   EXPECT_THROW(sim.simulate_blocks(spread(), run, 0, sink), std::invalid_argument);
   EXPECT_THROW(sim.simulate_blocks(spread(), Tesrak::BatchRun(run).set_threads(0), 10, sink), std::invalid_argument);
   EXPECT_EQ(sim.simulate_blocks(spread(), Tesrak::BatchRun(run).set_tracks(0), 10, sink), 0u);
}

} // namespace
