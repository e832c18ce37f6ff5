// The run's numbers of a batch by name: the positional overloads, in which a
// swapped first and n make no tracks without a word, are out of reach once
// the deprecated API is hidden, and BatchRun takes no numbers in a row.
#define TESRAK_NO_DEPRECATED
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tesrak/sim/TrackSimulator.h"

namespace {

using Tesrak::BatchRun;
using Tesrak::TrackSimulator;
using Tesrak::TrackSource;

template <class, class... Args>
struct batch_callable : std::false_type {};
template <class... Args>
struct batch_callable<std::void_t<decltype(std::declval<const TrackSimulator&>().simulate_batch(
                         std::declval<Args>()...))>,
                      Args...> : std::true_type {};
template <class... Args>
constexpr bool can_call_batch = batch_callable<void, Args...>::value;

// The mis-ordered call of the report, simulate_batch(source, 100, 0, 1, 2),
// and its array twin resolve to nothing but the deprecated overloads.
static_assert(!can_call_batch<const TrackSource&, int, int, int, int>);
static_assert(!can_call_batch<const TrackSource&, std::uint64_t, std::uint64_t, std::uint64_t, int>);
static_assert(!can_call_batch<const std::vector<double>&, const std::vector<TVector3>&,
                              const std::vector<TVector3>&, int, int, int>);
static_assert(can_call_batch<const TrackSource&, const BatchRun&>);
static_assert(can_call_batch<const std::vector<double>&, const std::vector<TVector3>&,
                             const std::vector<TVector3>&, const BatchRun&>);
// No numbers in a row reach a BatchRun either.
static_assert(!std::is_convertible_v<int, BatchRun>);
static_assert(!std::is_constructible_v<BatchRun, int, int, int, int>);
static_assert(!std::is_aggregate_v<BatchRun>);

TEST(BatchRun, NamesTheRunsNumbers)
{
   const BatchRun r = BatchRun().set_tracks(100).set_first(7).set_seed(3).set_threads(2);
   EXPECT_EQ(r.first, 7u);
   EXPECT_EQ(r.tracks, 100u);
   EXPECT_EQ(r.seed, 3u);
   EXPECT_EQ(r.threads, 2);
   const BatchRun d;
   EXPECT_EQ(d.first, 0u);
   EXPECT_EQ(d.tracks, 0u);
   EXPECT_EQ(d.threads, 1);
}

TEST(BatchRun, MakesTheTracksItNames)
{
   Tesrak::TrackOptions o;
   o.delta_rays = false; // one track per start: the stepping core without delta rays
   o.species = 4;
   const TrackSimulator sim(o);
   TrackSource s;
   s.T_min = 50;
   const Tesrak::TrackBatch b = sim.simulate_batch(s, BatchRun().set_tracks(100).set_seed(1).set_threads(2));
   ASSERT_EQ(b.tracks(), 100u);
   EXPECT_EQ(b.index.front(), 0u);
   EXPECT_EQ(b.index.back(), 99u);
   // Arrays of another length than the run's tracks are refused, not cut.
   EXPECT_THROW(sim.simulate_batch({50.0, 60.0}, {TVector3(), TVector3()}, {TVector3(0, 0, 1), TVector3(0, 0, 1)},
                                   BatchRun().set_tracks(3)),
                std::invalid_argument);
}

} // namespace
