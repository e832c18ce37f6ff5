#ifndef TESRAK_SIM_TRACKSIMULATOR_H
#define TESRAK_SIM_TRACKSIMULATOR_H

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TRandom.h"
#include "TVector3.h"
#include "tesrak/Export.h"
#include "tesrak/sim/BatchRun.h"
#include "tesrak/sim/TrackBatch.h"
#include "tesrak/sim/TrackOptions.h"
#include "tesrak/sim/TrackSource.h"

/// @file
/// Physical track simulation, one track or many on several threads.

namespace Tesrak {

namespace sim {
struct SimulatorModel;
}

/// Thrown by simulate_batch when its progress callback asked it to stop; the
/// tracks made so far are discarded.
class TESRAK_EXPORT BatchCancelled : public std::runtime_error {
public:
   /// @param done tracks finished when the batch stopped
   explicit BatchCancelled(std::uint64_t done) :
      std::runtime_error("Tesrak::TrackSimulator::simulate_batch: cancelled after " + std::to_string(done) + " tracks"),
      fDone(done)
   {
   }
   /// Tracks finished when the batch stopped.
   std::uint64_t done() const { return fDone; }

private:
   std::uint64_t fDone;
};

/// Physical track simulation in liquid argon, configured once by
/// TrackOptions. Immutable after construction: one simulator may be used
/// from many threads at once, each with its own generator and batch.
class TESRAK_EXPORT TrackSimulator {
public:
   /// Called after every finished block of tracks with the number done so
   /// far; returning false stops the batch (it then throws BatchCancelled).
   using Progress = std::function<bool(std::uint64_t done)>;

   /// Checks the options and works out the tables of the mean loss.
   /// @param options the configuration, copied
   /// @throws std::invalid_argument naming the option that is wrong
   explicit TrackSimulator(const TrackOptions& options);

   /// The configuration the simulator was built with.
   const TrackOptions& options() const;

   /// Continuous-slowing-down range (mm) of kinetic energy T (MeV) by the
   /// simulator's mean loss: what the bound on a track's points and the last
   /// step's length are worked out from.
   /// @param T kinetic energy, MeV
   /// @return range, mm
   double csda_range(double T) const;

   /// @name Expectations along a stopping track
   /// What the mean loss predicts at a residual range R (mm from the point to
   /// the track's end, TrackBatch::residual_range): the curves that the
   /// measured dE/dx and dQ/dx of stopping tracks are compared with.
   ///@{

   /// Kinetic energy (MeV) whose csda_range is R: its inverse, by bisection
   /// on the monotone range, to a relative 1e-13 in the energy; 0 for R <= 0.
   /// @param R residual range, mm
   /// @return kinetic energy, MeV
   /// @throws std::invalid_argument for a NaN or infinite R
   double energy_at_residual_range(double R) const;
   /// Mean energy deposited per unit length (MeV/mm) at residual range R:
   /// the simulator's mean loss at energy_at_residual_range(R) (electrons:
   /// its collision part, the share a step deposits).
   /// @param R residual range, mm
   /// @return dE/dx, MeV/mm
   /// @throws std::invalid_argument for R not positive and finite
   double expected_dEdx(double R) const;
   /// Ionisation electrons per unit length (electrons/mm) surviving
   /// recombination at residual range R: the options' recombination model
   /// at expected_dEdx(R), times expected_dEdx(R) / kArgonWion, as the
   /// simulator converts a step's deposit; the ellipsoid modified Box's for
   /// a track across the drift direction (phi = 90 deg, beta = beta_90).
   /// @param R residual range, mm
   /// @return dQ/dx, electrons/mm
   /// @throws std::invalid_argument for R not positive and finite
   double expected_dQdx(double R) const;
   ///@}

   /// Simulates one track of kinetic energy T (MeV) from start (mm) along dir
   /// (any length), drawing from rng, and appends it to out with the given
   /// index; T = 0 appends a track without points. With delta rays
   /// (TrackOptions::delta_rays) the track is followed by its delta rays,
   /// electron tracks of the same index with track_id 1, 2, ... in the order
   /// they were made (theirs among them), each drawing from a PhiloxRandom
   /// keyed by a draw of rng after the primary, so that the tree depends on
   /// rng's stream alone. Room is reserved from the range estimate, growing
   /// geometrically over many calls. On an exception out is unchanged.
   /// @param T     kinetic energy at the start, MeV
   /// @param start first point, mm
   /// @param dir   initial direction (any length, not zero)
   /// @param rng   the generator drawn from
   /// @param out   the batch appended to
   /// @param index the track's index recorded in out.index
   /// @throws std::invalid_argument for a start that cannot be simulated (T
   ///         negative or not finite, a start not finite, a zero direction, T
   ///         overflowing the kinematics or too large for the step, more
   ///         points than max_points by the range)
   /// @throws std::length_error if a track still reaches max_points
   /// @throws MCS::Interrupted when an MCS::InterruptCheck of this thread
   ///         stopped the track (asked every
   ///         MCS::InterruptCheck::kInterruptInterval points)
   void simulate(double T, const TVector3& start, const TVector3& dir, TRandom& rng, TrackBatch& out,
                 std::uint64_t index = 0) const;

   /// Tracks run.first .. run.first + run.tracks - 1 of a run: track i draws
   /// its start from source and then its steps from PhiloxRandom(run.seed,
   /// i). The result is the same, bit for bit, for any number of threads
   /// (>= 1). Progress is called on the calling thread, never on a worker. A
   /// track that throws fails the batch with the exception of the lowest such
   /// index; nothing is returned. The batch's options are this simulator's.
   ///
   /// Equal seeds give equal tracks: track i of two runs with the same seed
   /// draws the same start (energy, point, direction, for sources that draw
   /// them alike) and the same random stream, whatever the options or the
   /// species. Common random numbers are what comparing two options on the
   /// same tracks wants; independent samples (a muon and a proton sample of
   /// one study) need different seeds.
   /// @param source   where the tracks start (validated first)
   /// @param run      first track, number of tracks, seed and threads
   /// @param progress called with the tracks done; false stops the batch
   /// @return the tracks, in index order
   /// @throws std::invalid_argument for run.threads < 1, first + tracks
   ///         overflowing or a source that TrackSource::validate rejects
   /// @throws std::out_of_range for a List source with fewer energies than tracks
   /// @throws BatchCancelled when progress returned false
   /// @throws std::length_error, std::invalid_argument from a track, as simulate
   TrackBatch simulate_batch(const TrackSource& source, const BatchRun& run, const Progress& progress = {}) const;
   /// The same with the starts given: track j of the arrays has index
   /// run.first + j.
   /// @param T        kinetic energies, MeV
   /// @param starts   first points, mm
   /// @param dirs     initial directions (any length, not zero)
   /// @param run      first track, seed and threads; run.tracks must be the
   ///                 arrays' length
   /// @param progress called with the tracks done; false stops the batch
   /// @return the tracks, in index order
   /// @throws std::invalid_argument for arrays of different lengths or of
   ///         another length than run.tracks, run.threads < 1 or first + n
   ///         overflowing
   /// @throws BatchCancelled when progress returned false
   /// @throws std::length_error, std::invalid_argument from a track, as simulate
   TrackBatch simulate_batch(const std::vector<double>& T, const std::vector<TVector3>& starts,
                             const std::vector<TVector3>& dirs, const BatchRun& run,
                             const Progress& progress = {}) const;

   /// Called with each block of a stream (simulate_blocks), on the calling
   /// thread. It may take the block's values by swapping the batch with one
   /// of its own, whose memory the stream then reuses for a later block;
   /// returning false stops the stream.
   using BlockSink = std::function<bool(TrackBatch& block)>;
   /// The tracks of a run handed over in index order, `block` of the run's
   /// tracks at a time (the last block fewer; with delta rays, each followed
   /// by its tree), while the threads go on making the next ones. The
   /// blocks put together are simulate_batch(source, run), bit for bit, for
   /// any number of threads; but the run is never in memory whole, the
   /// threads do not wait for one another at the end of a block, and a block's
   /// memory is reused rather than allocated anew (what a program writing a
   /// long run to a file wants).
   /// @param source where the tracks start
   /// @param run    first track, number of tracks, seed and threads
   /// @param block  tracks of the run per block, >= 1
   /// @param sink   called with each block, in index order
   /// @return the tracks of the run handed over (all of them unless sink
   ///         stopped the stream)
   /// @throws std::invalid_argument as simulate_batch, and for block = 0
   /// @throws std::out_of_range, std::length_error, std::invalid_argument
   ///         from a track, as simulate_batch: the error of the first track
   ///         in index order that fails, after every block before it was
   ///         handed over
   /// @throws whatever sink throws, the stream stopped first
   std::uint64_t simulate_blocks(const TrackSource& source, const BatchRun& run, std::uint64_t block,
                                 const BlockSink& sink) const;

#ifndef TESRAK_NO_DEPRECATED
   /// The run's numbers in a row, (first, n, seed, threads): the same as
   /// simulate_batch(source, BatchRun().set_first(first).set_tracks(n)
   /// .set_seed(seed).set_threads(threads), progress). Deprecated: nothing
   /// tells a swapped first and n apart (100 tracks from 0 written
   /// simulate_batch(source, 100, 0, 1, 2) make none). Define
   /// TESRAK_NO_DEPRECATED to hide it.
   /// @param source   where the tracks start
   /// @param first    index of the first track
   /// @param n        number of tracks
   /// @param seed     seed of every track's PhiloxRandom
   /// @param threads  worker threads, >= 1
   /// @param progress called with the tracks done; false stops the batch
   /// @return the tracks, in index order
   [[deprecated("pass the run's numbers by name: simulate_batch(source, BatchRun().set_tracks(n)...)")]]
   TrackBatch simulate_batch(const TrackSource& source, std::uint64_t first, std::uint64_t n, std::uint64_t seed,
                             int threads, const Progress& progress = {}) const;
   /// The starts given, the run's numbers in yet another order (seed, first,
   /// threads); deprecated as the one above.
   /// @param T        kinetic energies, MeV
   /// @param starts   first points, mm
   /// @param dirs     initial directions
   /// @param seed     seed of every track's PhiloxRandom
   /// @param first    index of track 0 of the arrays
   /// @param threads  worker threads, >= 1
   /// @param progress called with the tracks done; false stops the batch
   /// @return the tracks, in index order
   [[deprecated("pass the run's numbers by name: simulate_batch(T, starts, dirs, BatchRun().set_tracks(T.size())...)")]]
   TrackBatch simulate_batch(const std::vector<double>& T, const std::vector<TVector3>& starts,
                             const std::vector<TVector3>& dirs, std::uint64_t seed, std::uint64_t first, int threads,
                             const Progress& progress = {}) const;
#endif

private:
   // Points a track of T makes by its range: what simulate reserves and
   // checks against max_points.
   TESRAK_LOCAL double expected_points(double T) const;

   std::shared_ptr<const sim::SimulatorModel> fModel; ///< immutable, shared by copies
};

} // namespace Tesrak

#endif
