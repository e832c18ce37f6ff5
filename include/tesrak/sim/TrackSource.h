#ifndef TESRAK_SIM_TRACKSOURCE_H
#define TESRAK_SIM_TRACKSOURCE_H

#include <cstdint>
#include <vector>

#include "TRandom.h"
#include "TVector3.h"
#include "tesrak/Export.h"

/// @file
/// Where the tracks of a run start.

namespace Tesrak {

/// Where the tracks of a run start: kinetic energy, point and direction of
/// track i, drawn from the track's own generator before it is simulated, so
/// that track i depends only on (seed, i). Every member has its row in
/// kTrackSourceFields (tesrak/sim/OptionFields.h).
struct TESRAK_EXPORT TrackSource {
   /// How the kinetic energy is chosen.
   enum class Energy {
      Fixed,      ///< T_min
      Uniform,    ///< uniform in [T_min, T_max]
      LogUniform, ///< uniform in ln T on [T_min, T_max]
      PowerLaw,   ///< dN/dT ~ T^power_index on [T_min, T_max]
      List        ///< energies[index]
   };
   /// How the first point is chosen.
   enum class Start {
      Point, ///< start_min
      Box    ///< uniform in the box [start_min, start_max]
   };
   /// How the initial direction is chosen.
   enum class Direction {
      Fixed,     ///< axis
      Isotropic, ///< uniform over the sphere
      Cone       ///< uniform in solid angle within cone_half_angle of axis
   };

   Energy energy = Energy::Fixed; ///< energy distribution
   double T_min = 1000;               ///< MeV; Fixed uses T_min
   double T_max = 1000;               ///< MeV; upper end of the ranges
   double power_index = -2;           ///< PowerLaw: dN/dT ~ T^power_index on [T_min, T_max]
   std::vector<double> energies;      ///< List: track i starts with energies[i]

   Start start = Start::Point;     ///< start distribution
   TVector3 start_min{0, 0, 0};   ///< mm; Point uses start_min; lower corner of the Box
   TVector3 start_max{0, 0, 0};   ///< mm; upper corner of the Box

   Direction direction = Direction::Fixed; ///< direction distribution
   TVector3 axis{0, 0, 1};     ///< Fixed and Cone: the direction (any length)
   double cone_half_angle = 0; ///< rad; Cone: uniform in solid angle within it

   /// Checks the fields.
   /// @throws std::invalid_argument naming the field that is wrong
   void validate() const;
   /// Draws track `index`'s start from rng.
   /// @param index    the track's index in its run (List: entry of energies)
   /// @param rng      the generator drawn from
   /// @param T        set to the kinetic energy, MeV
   /// @param position set to the first point, mm
   /// @param dir      set to the unit initial direction
   /// @throws std::out_of_range for a List source without an entry for index
   void draw(std::uint64_t index, TRandom& rng, double& T, TVector3& position, TVector3& dir) const;
};

} // namespace Tesrak

#endif
