#ifndef TESRAK_SIM_TRACKBATCH_H
#define TESRAK_SIM_TRACKBATCH_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tesrak/Export.h"
#include "tesrak/sim/TrackColumns.h"
#include "tesrak/sim/TrackOptions.h"

/// @file
/// Simulated tracks as columns.

namespace Tesrak {

/// Simulated tracks as plain columns: per point, flat over all tracks, and
/// per track. The points of track j are [offsets[j], offsets[j + 1]). The same
/// layout is used in memory, in HDF5 files and in numpy. The columns are the
/// rows of tesrak/sim/TrackColumns.h.
///
/// Point k of a track is where step k starts, and dE, dQ and photons are
/// the deposit of the whole step: a deposit belongs to the step's middle,
/// midpoints(), at residual_range() - dx / 2 from the end. Taken at the
/// point instead, a stopping track's dE/dx comes out high against the
/// expected curve (TrackSimulator::expected_dEdx) by the rise of the loss
/// over half a step: for a proton in 1 mm steps +2 % at 1 cm of residual
/// range, +8 % at 3 mm, +20 % at 1.5 mm.
///
/// With delta rays (TrackOptions::delta_rays) the tracks of one start are
/// a tree: the primary (track_id 0, parent_id -1), then its delta rays in
/// the order they were made, each an electron with its parent's track_id
/// and the primary's index. The analysis below works per track (row): the
/// sums of a tree are those of the rows of one index, and a delta ray's
/// residual range is along its own path.
struct TESRAK_EXPORT TrackBatch {
   /// @name Per point
   /// Point k of a track is where step k starts.
   ///@{
   TESRAK_POINT_COLUMNS(TESRAK_COLUMN_MEMBER)
   ///@}

   /// @name Per track
   ///@{
   std::vector<std::uint64_t> offsets{0}; ///< where each track starts among the points; size tracks() + 1
   TESRAK_TRACK_COLUMNS(TESRAK_COLUMN_MEMBER)
   ///@}

   /// The configuration every track of the batch was simulated with, set by
   /// TrackSimulator::simulate_batch and by TrackFile::read (the file's
   /// options); empty when it is not known (a batch filled by
   /// TrackSimulator::simulate or built by hand)
   /// or when append has put tracks of different options together. Not a
   /// column: the files keep the options as attributes of their own.
   std::optional<TrackOptions> options;

   /// Number of tracks.
   std::size_t tracks() const { return index.size(); }
   /// Number of points of all tracks together.
   std::size_t points() const { return x.size(); }
   /// Removes every track.
   void clear();
   /// Makes room for `points` points and `tracks` tracks in all, so that
   /// appending up to them allocates nothing.
   void reserve(std::size_t points, std::size_t tracks);
   /// Cuts the per-point columns to their first `points` values, the
   /// per-track columns to their first `tracks` and the offsets to
   /// `tracks` + 1; shorter columns are left as they are. With the points
   /// and tracks of an earlier moment (points = offsets[tracks]), it undoes
   /// the appends since, a half-made track included.
   void truncate(std::size_t points, std::size_t tracks);
   /// Appends the tracks of another batch after this one's. Either every
   /// column grows or, if memory runs out, none; a batch appended to
   /// itself gets one copy of its tracks. The options: a batch without
   /// tracks takes the other's; tracks of different (or unknown) options
   /// together leave them unknown, so that options, when set, always hold
   /// for every track.
   void append(const TrackBatch& other);

   /// @name Analysis
   /// What every study of the tracks works out from the columns.
   ///@{

   /// Per point: the path length from the point to its track's end, mm:
   /// length minus the dx of the steps before it (so the last point's is its
   /// step's dx).
   /// @throws std::invalid_argument for a batch without the columns length
   ///         and dx (read from a file of format version 1, or with other
   ///         columns only)
   std::vector<double> residual_range() const;
   /// Positions, mm, one per point: three columns.
   struct Positions {
      std::vector<double> x; ///< mm
      std::vector<double> y; ///< mm
      std::vector<double> z; ///< mm
   };
   /// Per point: the middle of its step, where the step's deposit belongs.
   /// A step ends where the next point is, so the middle of step k is the
   /// mean of points k and k + 1 (for a scattered step this includes its
   /// lateral offset); the last step's is its point plus dx / 2 along its
   /// direction.
   /// @throws std::invalid_argument for a batch without one of the columns
   ///         it uses (positions, directions, dx)
   Positions midpoints() const;
   /// Per-track totals of the deposits.
   struct Sums {
      std::vector<double> dE;      ///< MeV
      std::vector<double> dQ;      ///< electrons
      std::vector<double> photons; ///< photons
   };
   /// Per track: the sums of dE, dQ and photons over its steps.
   /// @throws std::invalid_argument for a batch without one of them
   Sums track_sums() const;
   /// Track j alone, as a batch of one track (its points copied; offsets
   /// {0, points}); the options are this batch's, a column the batch lacks
   /// stays empty.
   /// @param j track, 0 to tracks() - 1
   /// @throws std::out_of_range for j >= tracks()
   TrackBatch track(std::size_t j) const;
   ///@}
};

/// Per point or per track.
enum class ColumnPer {
   Point, ///< one value per point
   Track  ///< one value per track
};

/// A row of tesrak/sim/TrackColumns.h.
struct ColumnInfo {
   const char* name;        ///< of the member, the HDF5 dataset and the Python view
   const char* unit;        ///< of the values, "1" for pure numbers
   const char* description; ///< one line
   ColumnPer per;           ///< one value per point or per track
   int since;               ///< the version of the track file format that first holds it
};

/// Calls f(info, member) for every per-point column of TrackBatch, in the
/// table's order, with its ColumnInfo and its member pointer (a
/// `std::vector<T> TrackBatch::*`, T the column's type).
template <class F>
void for_each_point_column(F&& f)
{
   /// @cond
#define TESRAK_VISIT_COLUMN(name, type, unit, since, description) \
   f(ColumnInfo{#name, #unit, #description, ColumnPer::Point, since}, &TrackBatch::name);
   /// @endcond
   TESRAK_POINT_COLUMNS(TESRAK_VISIT_COLUMN)
#undef TESRAK_VISIT_COLUMN
}

/// Calls f(info, member) for every per-track column of TrackBatch (the
/// offsets apart), as for_each_point_column does.
template <class F>
void for_each_track_column(F&& f)
{
   /// @cond
#define TESRAK_VISIT_COLUMN(name, type, unit, since, description) \
   f(ColumnInfo{#name, #unit, #description, ColumnPer::Track, since}, &TrackBatch::name);
   /// @endcond
   TESRAK_TRACK_COLUMNS(TESRAK_VISIT_COLUMN)
#undef TESRAK_VISIT_COLUMN
}

/// Calls f(info, member) for every column of TrackBatch (the offsets
/// apart): per point, then per track.
template <class F>
void for_each_column(F&& f)
{
   for_each_point_column(f);
   for_each_track_column(f);
}

} // namespace Tesrak

#endif
