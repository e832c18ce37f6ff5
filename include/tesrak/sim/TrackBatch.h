#ifndef TESRAK_SIM_TRACKBATCH_H
#define TESRAK_SIM_TRACKBATCH_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tesrak/Export.h"
#include "tesrak/sim/TrackColumns.h"

/// @file
/// Simulated tracks as columns.

namespace Tesrak {

/// Simulated tracks as plain columns: per point, flat over all tracks, and
/// per track. The points of track j are [offsets[j], offsets[j + 1]). The same
/// layout is used in memory, in HDF5 files and in numpy. The columns are the
/// rows of tesrak/sim/TrackColumns.h.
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
   /// itself gets one copy of its tracks.
   void append(const TrackBatch& other);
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
