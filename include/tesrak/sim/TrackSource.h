#ifndef TESRAK_SIM_TRACKSOURCE_H
#define TESRAK_SIM_TRACKSOURCE_H

#include <cstdint>
#include <vector>

#include "TRandom.h"
#include "TVector3.h"
#include "tesrak/Export.h"

namespace Tesrak {

// Where the tracks of a run start: kinetic energy, point and direction of
// track i, drawn from the track's own generator before it is simulated, so
// that track i depends only on (seed, i).
struct TESRAK_EXPORT TrackSource {
   enum class Energy { Fixed, Uniform, LogUniform, PowerLaw, List };
   enum class Start { Point, Box };
   enum class Direction { Fixed, Isotropic, Cone };

   Energy energy = Energy::Fixed;
   double T_min = 1000, T_max = 1000; // MeV; Fixed uses T_min
   double power_index = -2;           // PowerLaw: dN/dT ~ T^power_index on [T_min, T_max]
   std::vector<double> energies;      // List: track i starts with energies[i]

   Start start = Start::Point;
   TVector3 start_min{0, 0, 0}, start_max{0, 0, 0}; // mm; Point uses start_min

   Direction direction = Direction::Fixed;
   TVector3 axis{0, 0, 1};     // Fixed and Cone: the direction (any length)
   double cone_half_angle = 0; // rad; Cone: uniform in solid angle within it

   // Throws std::invalid_argument naming the field that is wrong.
   void validate() const;
   // Draws track `index`'s start from rng.
   void draw(std::uint64_t index, TRandom& rng, double& T, TVector3& position, TVector3& dir) const;
};

} // namespace Tesrak

#endif
