#ifndef TESRAK_SIM_TRACKSIMULATOR_H
#define TESRAK_SIM_TRACKSIMULATOR_H

#include <cstdint>
#include <functional>
#include <vector>

#include "TRandom.h"
#include "TVector3.h"
#include "tesrak/Export.h"
#include "tesrak/sim/TrackBatch.h"
#include "tesrak/sim/TrackOptions.h"
#include "tesrak/sim/TrackSource.h"

namespace Tesrak {

// Physical track simulation in liquid argon, configured once by
// TrackOptions. Immutable after construction: one simulator may be used
// from many threads at once, each with its own generator and batch.
class TESRAK_EXPORT TrackSimulator {
public:
   // Called after every finished block of tracks with the number done so
   // far; returning false stops the batch (it then throws BatchCancelled).
   using Progress = std::function<bool(std::uint64_t done)>;

   // Throws std::invalid_argument naming the option that is wrong.
   explicit TrackSimulator(const TrackOptions& options);

   const TrackOptions& options() const;

   // Simulates one track of kinetic energy T (MeV) from start (mm) along dir
   // (any length), drawing from rng, and appends it to out with the given
   // index. Throws std::invalid_argument for a start that cannot be
   // simulated; out is then unchanged.
   void simulate(double T, const TVector3& start, const TVector3& dir, TRandom& rng, TrackBatch& out,
                 std::uint64_t index = 0) const;

   // Tracks first .. first + n - 1 of a run: track i draws its start from
   // source and then its steps from PhiloxRandom(seed, i). The result is the
   // same, bit for bit, for any number of threads (>= 1).
   TrackBatch simulate_batch(const TrackSource& source, std::uint64_t first, std::uint64_t n, std::uint64_t seed,
                             int threads, const Progress& progress = {}) const;
   // The same with the starts given: track j of the arrays has index first + j.
   TrackBatch simulate_batch(const std::vector<double>& T, const std::vector<TVector3>& starts,
                             const std::vector<TVector3>& dirs, std::uint64_t seed, std::uint64_t first, int threads,
                             const Progress& progress = {}) const;

private:
   TrackOptions fOptions;
};

} // namespace Tesrak

#endif
