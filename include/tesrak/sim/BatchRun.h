#ifndef TESRAK_SIM_BATCHRUN_H
#define TESRAK_SIM_BATCHRUN_H

#include <cstdint>

/// @file
/// The numbers of a run of tracks, passed by name.

namespace Tesrak {

/// Which tracks of a run TrackSimulator::simulate_batch makes, from which
/// seed, on how many threads: tracks first .. first + tracks - 1, track i
/// drawing from PhiloxRandom(seed, i). Four integers of which any order is
/// as plausible as another, so they are set by name:
///
///     sim.simulate_batch(source, BatchRun().set_tracks(1000).set_seed(7).set_threads(4));
///
/// Not an aggregate (its constructor is user-provided), so that
/// BatchRun{0, 100, 1, 2} with its silent order does not compile either.
struct BatchRun {
   std::uint64_t first = 0;  ///< index of the first track
   std::uint64_t tracks = 0; ///< number of tracks
   std::uint64_t seed = 0;   ///< seed of every track's PhiloxRandom
   int threads = 1;          ///< worker threads, >= 1

   /// No tracks, first 0, seed 0, one thread.
   BatchRun() {} // NOLINT(modernize-use-equals-default): = default would make it an aggregate

   /// @param v index of the first track
   /// @return *this
   BatchRun& set_first(std::uint64_t v)
   {
      first = v;
      return *this;
   }
   /// @param v number of tracks
   /// @return *this
   BatchRun& set_tracks(std::uint64_t v)
   {
      tracks = v;
      return *this;
   }
   /// @param v seed of every track's PhiloxRandom
   /// @return *this
   BatchRun& set_seed(std::uint64_t v)
   {
      seed = v;
      return *this;
   }
   /// @param v worker threads, >= 1 (checked by simulate_batch)
   /// @return *this
   BatchRun& set_threads(int v)
   {
      threads = v;
      return *this;
   }
};

} // namespace Tesrak

#endif
