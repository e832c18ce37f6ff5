#ifndef TESRAK_SRC_MCS_TRACKSTEPS_H
#define TESRAK_SRC_MCS_TRACKSTEPS_H

#include <array>
#include <cmath>
#include <cstddef>

#include "TRandom.h"
#include "tesrak/Eloss.h"
#include "tesrak/MCSSim.h"

namespace Tesrak {
namespace MCS {

// Rejects, before anything is recorded, a start for which the stepping loop
// could not end or could only record nonsense: an infinite energy, one whose
// kinematics overflow, one so small that T + M rounds to M (a step of 0 would
// then lose exactly nothing, for ever), one that a step's mean loss no longer
// changes in double precision, and a step whose loss or loss width overflows.
void check_track_start(const Eloss& eloss, double T, double step);

// The two estimates below are exported for the tests only.

// Continuous-slowing-down range (mm) of kinetic energy T (MeV) in the mean
// loss get_mean_dEdx(T, 0): the integral of dT / (dE/dx) from 0 to T. It is
// kept apart from SimulatorModel::csda_range, the physical simulator's range:
// for heavy species that one integrates the same mean loss by another rule
// (tables and Simpson's rule, within about 1 % of this one), for electrons
// another loss altogether (Berger-Seltzer collisions plus bremsstrahlung).
// This one sets the reserve of the original tracks and their bound on the
// points; replacing it would change which starts throw std::length_error.
TESRAK_EXPORT double csda_range(const Eloss& eloss, double T);

// Number of points a particle of kinetic energy T makes in steps of step mm,
// from above: the range over the step with a margin. 0 when no point is
// made (T <= 0 or NaN), 1 for a step <= 0 or NaN (one NaN point); may be
// +inf or beyond any size_t.
TESRAK_EXPORT double expected_points(const Eloss& eloss, double T, double step);

// Throws std::length_error when `points` exceeds get_max_points().
void check_point_bound(double points, const char* who);

// Room for `more` points after the ones the record holds.
void reserve_points(MCStrack& track, std::size_t more);

// Makes room for the rest of the track when the lists are full: from the
// range left at kinetic energy T, so that a long track grows its lists once
// by what it still needs instead of doubling them.
void ensure_room(MCStrack& track, const Eloss& eloss, double T, double step);

// Throws Interrupted when an InterruptCheck of this thread asks to stop;
// asks it every InterruptCheck::kInterruptInterval calls of `count`.
void poll_interrupt(std::size_t count);

// The sizes of a record's lists and its N, to put a record back as it was
// when a call fails half-way.
class RecordState {
public:
   explicit RecordState(const MCStrack& track);
   void restore(MCStrack& track) const;

private:
   int fN;
   std::array<std::size_t, 8> fSizes;
};

// Appends position, direction and momentum of one point (not its charge).
void append_point(MCStrack& track, const TVector3& position, const TVector3& dir, double mom);

// What a particle track sets up before its first step: the energy-loss
// model of the species (no table is read: the simulators never query one,
// so they work from any working directory); gRandom is re-seeded when `reseed` is set and automatic re-seeding is on
// (the entry points drawing from gRandom), the start is checked against the
// loops' ends and the point bound, room is reserved, N is reset and dir
// normalised.
struct ParticleTrack {
   ParticleTrack(MCStrack& track, int particle, double T, double step, TVector3& dir, bool reseed, const char* who);
   const Eloss eloss;
};

// Runs a stepping loop on a record; when it throws, the record is put back
// as it was before the call, N included, and the exception passed on.
template <class Loop>
void run_or_restore(MCStrack& track, const RecordState& before, Loop&& loop)
{
   try {
      loop();
   } catch (...) {
      before.restore(track);
      throw;
   }
}

// Whether the loop must stop after a step of `step` mm took the kinetic
// energy from T to T_next: it is spent (not positive, or NaN), infinite, or
// the step left it unchanged where no step can change it any more (the mean
// loss of a step is below half a unit in the last place of T). A step that
// merely happened to lose nothing (a very short step without a collision,
// drawn from the Gamma distribution) is followed by the next.
inline bool track_ends(double T, double T_next, const Eloss& eloss, double step)
{
   if (!(T_next > 0) || std::isinf(T_next)) return true;
   return T_next == T && T - step * eloss.get_mean_dEdx(T, 0) == T;
}

} // namespace MCS
} // namespace Tesrak

#endif
