#ifndef TESRAK_SRC_MCS_TRACKSTEPS_H
#define TESRAK_SRC_MCS_TRACKSTEPS_H

#include "TRandom.h"
#include "tesrak/Eloss.h"
#include "tesrak/LAr.h"
#include "tesrak/MCSSim.h"

namespace Tesrak {
namespace MCS {

// Rejects, before anything is recorded, a start for which the stepping loop
// could not end: an infinite energy, one whose kinematics overflow, or one
// that a step's mean loss no longer changes in double precision.
void check_track_start(const Eloss& eloss, double T, double step);

// Number of points a particle of kinetic energy T is expected to make in
// steps of step mm, 0 when there is no sensible estimate.
std::size_t expected_points(const Eloss& eloss, double T, double step);

// Room for `more` points after the ones the record holds.
void reserve_points(MCStrack& track, std::size_t more);

// dir times 1/|dir|; a zero dir gives NaN components.
void normalise(TVector3& dir);

// Appends position, direction and momentum of one point (not its charge).
void append_point(MCStrack& track, const TVector3& position, const TVector3& dir, double mom);

// What a particle track sets up before its first step: the energy-loss
// model of the species (no table is read: the simulators never query one,
// so they work from any working directory) and the recombination model;
// gRandom is re-seeded when `reseed` is set and automatic re-seeding is on
// (the entry points drawing from gRandom), the start is checked, room is
// reserved, N is reset and dir normalised.
struct ParticleTrack {
   ParticleTrack(MCStrack& track, int particle, double T, double step, TVector3& dir, bool reseed);
   const Eloss eloss;
   const LAr lar;
};

// Samples the energy loss of one step from kinetic energy T, appends the
// charge that survives recombination to dQ and returns the energy lost.
double deposit_charge(MCStrack& track, const Eloss& eloss, const LAr& lar, double T, double step, TRandom& rng);

} // namespace MCS
} // namespace Tesrak

#endif
