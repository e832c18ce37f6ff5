#ifndef TESRAK_SIM_TRACKBATCH_H
#define TESRAK_SIM_TRACKBATCH_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tesrak/Export.h"

/// @file
/// Simulated tracks as columns.

namespace Tesrak {

/// Simulated tracks as plain columns: per point, flat over all tracks, and
/// per track. The points of track j are [offsets[j], offsets[j + 1]). The same
/// layout is used in memory, in HDF5 files and in numpy.
struct TESRAK_EXPORT TrackBatch {
   /// @name Per point
   /// Point k of a track is where step k starts.
   ///@{

   std::vector<double> x;                ///< x of the point, mm
   std::vector<double> y;                ///< y of the point, mm
   std::vector<double> z;                ///< z of the point, mm
   std::vector<double> dirx;             ///< x of the unit direction of the step
   std::vector<double> diry;             ///< y of the unit direction of the step
   std::vector<double> dirz;             ///< z of the unit direction of the step
   std::vector<double> mom;              ///< momentum at the point, MeV
   std::vector<double> dE;               ///< energy deposited in the step, MeV (electrons:
                                         ///< the collision loss; bremsstrahlung escapes)
   std::vector<double> dQ;               ///< ionisation electrons surviving recombination
   std::vector<double> photons;          ///< scintillation photons of the step
   ///@}

   /// @name Per track
   ///@{

   std::vector<std::uint64_t> offsets{0}; ///< size tracks() + 1
   std::vector<std::uint64_t> index;      ///< the track's index in its run (its generator stream)
   std::vector<int> species;              ///< species code (particle_table(), tesrak/Particles.h)
   std::vector<double> T0;                ///< kinetic energy at the start, MeV
   std::vector<double> start_x;           ///< x of the first point, mm
   std::vector<double> start_y;           ///< y of the first point, mm
   std::vector<double> start_z;           ///< z of the first point, mm
   std::vector<double> dir_x;             ///< x of the unit direction at the start
   std::vector<double> dir_y;             ///< y of the unit direction at the start
   std::vector<double> dir_z;             ///< z of the unit direction at the start
   /// Path length travelled, mm. Every step of a track but its last is the
   /// options' step long; the last is cut to the residual range (or to the
   /// largest length), so it is length - (points - 1) * step long.
   std::vector<double> length;
   ///@}

   /// Number of tracks.
   std::size_t tracks() const { return index.size(); }
   /// Number of points of all tracks together.
   std::size_t points() const { return x.size(); }
   /// Removes every track.
   void clear();
   /// Appends the tracks of another batch after this one's.
   void append(const TrackBatch& other);
};

} // namespace Tesrak

#endif
