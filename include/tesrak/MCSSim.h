#ifndef TESRAK_MCSSIM_H
#define TESRAK_MCSSIM_H

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "TRandom.h"
#include "TVector3.h"
#include "tesrak/Export.h"

/// @file
/// The design's track record and simulators: straight, toy and multiply
/// scattered tracks.

namespace Tesrak {
/// The design's track record (MCStrack) and its simulators, drawing from
/// gRandom or from a generator given.
namespace MCS {

/// A simulated track: N points and eight parallel lists, one entry per point.
/// Simulators set N and append; a reused record keeps its earlier entries in
/// front (MultiScattSim alone clears x, y and z first).
struct MCStrack {
   int N = 0;             ///< points recorded by the last simulator call
   std::vector<double> x; ///< mm
   std::vector<double> y; ///< mm
   std::vector<double> z; ///< mm
   std::vector<double> dirx; ///< x of the unit direction at the point
   std::vector<double> diry; ///< y of the unit direction at the point
   std::vector<double> dirz; ///< z of the unit direction at the point
   std::vector<double> mom; ///< momentum at the point, MeV
   std::vector<double> dQ;  ///< electrons after recombination left by the step from the point
};

/// Bound on the points of one simulator call, process-wide (default
/// kDefaultMaxPoints; a point of LineTrackSim or MCSTrackSim takes 64 bytes, so
/// the default allows a record of 6.4 GB). LineTrackSim and MCSTrackSim
/// estimate a track's points from the continuous-slowing-down range of the
/// start energy and reject, before anything is allocated, a start whose
/// estimate exceeds the bound; LineToyTrackSim and MultiScattSim reject an n
/// above it. A track that reaches the bound all the same is stopped. Each
/// case throws std::length_error and leaves the record as it was.
constexpr std::size_t kDefaultMaxPoints = 100000000;
/// Sets the bound on the points of one simulator call (see kDefaultMaxPoints).
/// @param n largest number of points, process-wide
TESRAK_EXPORT void set_max_points(std::size_t n);
/// The bound on the points of one simulator call (see kDefaultMaxPoints).
TESRAK_EXPORT std::size_t get_max_points();

/// Whether LineTrackSim and MCSTrackSim print the number of points they made
/// on standard output (a line, then a flush), process-wide. On by default, as
/// the original simulators do; off silences them, e.g. in a loop of many
/// tracks. The explicit-generator overloads print as well when on.
/// @param on true to print, false to stay silent
TESRAK_EXPORT void set_print_point_count(bool on);
/// Whether the simulators print their point count (see set_print_point_count).
TESRAK_EXPORT bool get_print_point_count();

/// Thrown by a simulator that an InterruptCheck stopped; the record is left
/// as it was before the call.
class TESRAK_EXPORT Interrupted : public std::runtime_error {
public:
   /// The message "Tesrak::MCS: simulation interrupted".
   Interrupted() : std::runtime_error("Tesrak::MCS: simulation interrupted") {}
};

/// While a guard lives, the simulators running on the constructing thread
/// call check(context) every kInterruptInterval points and stop with
/// Interrupted when it returns true: a way for a caller (an interpreter
/// polling for Ctrl-C, a progress display) to end a long call cleanly.
/// Guards nest; the innermost one is asked.
class TESRAK_EXPORT InterruptCheck {
public:
   /// Points simulated between two calls of the check.
   static constexpr std::size_t kInterruptInterval = 65536;
   /// Installs the guard on the calling thread.
   /// @param check   asked with context; true stops the simulation
   /// @param context passed to check unchanged
   InterruptCheck(bool (*check)(void* context), void* context);
   /// Restores the guard that was active before this one.
   ~InterruptCheck();
   InterruptCheck(const InterruptCheck&) = delete;
   InterruptCheck& operator=(const InterruptCheck&) = delete;

private:
   bool (*fCheck)(void*);
   void* fContext;
   const InterruptCheck* fOuter;
   friend struct InterruptPoll;
};

/// Replaces v, given in the frame whose z axis points along ref (any
/// length), by the same vector in the global frame.
/// @param ref the local frame's z axis (any length, not zero)
/// @param v   the vector, replaced in place
TESRAK_EXPORT void RotateUz(TVector3& ref, TVector3& v);

/// n points step mm apart, moving against dir from start, each recording the
/// unit dir and value as momentum and charge.
/// @param track the record appended to
/// @param start first point, mm
/// @param dir   the track moves against this direction (any length)
/// @param n     number of points, >= 0
/// @param step  distance between points, mm
/// @param value recorded as each point's momentum and charge
/// @throws std::invalid_argument for a negative n
/// @throws std::length_error for an n above get_max_points()
TESRAK_EXPORT void LineToyTrackSim(MCStrack& track, TVector3 start, TVector3 dir, int n, double step, int value);

/// A particle of the species code (a row of particle_table(),
/// tesrak/Particles.h) and kinetic energy T (MeV) stepping step mm at a time against
/// dir from start until its energy is spent; each step samples the energy
/// loss and records the charge that survives recombination. Prints the number
/// of points on standard output.
///
/// The track ends when T is no longer positive, when it is no longer finite,
/// or when a step leaves it unchanged. T <= 0 or NaN records nothing;
/// a step <= 0 or NaN records one point with a NaN dQ. A failing call
/// (including std::bad_alloc and Interrupted) leaves the record as it was.
/// @param track    the record appended to (x, y, z in mm, mom in MeV, dQ in
///                 electrons)
/// @param particle species code of particle_table()
/// @param T        kinetic energy at the start, MeV
/// @param start    first point, mm
/// @param dir      the track moves against this direction (any length)
/// @param step     step length, mm
/// @throws std::invalid_argument before anything is recorded, for a start
///         that could not end: an infinite T, a T whose kinematics overflow or
///         so small that T + M rounds to M, a T that a step's mean loss does
///         not change in double precision, a step whose loss overflows, or an
///         unknown species code
/// @throws std::length_error for a track estimated longer than get_max_points()
/// @throws Interrupted when an InterruptCheck stopped the call
TESRAK_EXPORT void LineTrackSim(MCStrack& track, int particle, double T, TVector3 start, TVector3 dir,
                                double step);

/// As LineTrackSim, but moving along dir and bent by multiple Coulomb
/// scattering: every step adds a correlated lateral offset and deflection
/// of Highland width in two planes. Units, results and exceptions as
/// LineTrackSim.
/// @param track    the record appended to
/// @param particle species code of particle_table()
/// @param T        kinetic energy at the start, MeV
/// @param start    first point, mm
/// @param dir      initial direction (any length)
/// @param step     step length, mm
/// @throws std::invalid_argument for a start that could not end (as LineTrackSim)
/// @throws std::length_error for a track estimated longer than get_max_points()
/// @throws Interrupted when an InterruptCheck stopped the call
TESRAK_EXPORT void MCSTrackSim(MCStrack& track, int particle, double T, TVector3 start, TVector3 dir,
                               double step);

/// A fixed random walk of n points 20 mm apart from start (x, y, z in mm)
/// along the direction of polar angle angles[0] and azimuth angles[1]
/// (radians), with a scattering width of 0.003/sqrt(2) rad per step. Fills
/// x, y, z only.
/// @param track  the record; its x, y and z are cleared first
/// @param n      number of points
/// @param start  x, y, z of the first point, mm
/// @param angles polar angle and azimuth, rad
/// @throws std::invalid_argument for fewer than three start or two angle entries
/// @throws std::length_error for an n above get_max_points()
TESRAK_EXPORT void MultiScattSim(MCStrack& track, int n, std::vector<double> start, std::vector<double> angles);

/// @name Simulators with an explicit generator
/// The same simulators drawing from the generator rng given instead of
/// gRandom, with the same units, results and exceptions. They never re-seed
/// anything and print nothing, so they can run on several threads at once,
/// each with its own generator and record; with rng being gRandom and
/// automatic re-seeding off they give the same tracks as the entry points
/// above.
///@{

/// LineTrackSim drawing from rng.
/// @throws std::invalid_argument, std::length_error, Interrupted as LineTrackSim
TESRAK_EXPORT void LineTrackSim(MCStrack& track, int particle, double T, TVector3 start, TVector3 dir, double step,
                                TRandom& rng);
/// MCSTrackSim drawing from rng.
/// @throws std::invalid_argument, std::length_error, Interrupted as MCSTrackSim
TESRAK_EXPORT void MCSTrackSim(MCStrack& track, int particle, double T, TVector3 start, TVector3 dir, double step,
                               TRandom& rng);
/// MultiScattSim drawing from rng.
/// @throws std::invalid_argument, std::length_error as MultiScattSim
TESRAK_EXPORT void MultiScattSim(MCStrack& track, int n, std::vector<double> start, std::vector<double> angles,
                                 TRandom& rng);
///@}

} // namespace MCS
} // namespace Tesrak

#endif
