#ifndef TESRAK_PARTICLES_H
#define TESRAK_PARTICLES_H

/// @file
/// The particle species the library knows: one table, one row per species.
/// Everything the library asks of a particle (its mass, charge, how its
/// energy loss is computed, its names on the command line and in PDG codes)
/// is read from its row, so that a new species is one new row.

#include <string>
#include <vector>

#include "tesrak/Export.h"

namespace Tesrak {

/// One species: a row of particle_table(). Internal units: MeV, ns, the
/// positron charge.
struct Particle {
   int species;          ///< the library's species code (Eloss, TrackOptions::species)
   int pdg;              ///< PDG Monte Carlo code of the particle
   int antiparticle_pdg; ///< PDG code of the antiparticle simulated as the same species; 0: none is (it would annihilate)
   const char* name;     ///< lower-case name, as the command line takes it
   double mass;          ///< rest mass M c^2, MeV
   int charge;           ///< charge number |z|: the energy loss goes as z^2, the scattering width as z
   double lifetime;      ///< mean lifetime at rest, ns; 1e14 for the stable particles
   double spin;          ///< spin, in units of hbar
   /// An electron: collision loss by Berger and Seltzer's formula, energy lost
   /// to bremsstrahlung, and the electron layout of the stopping-power table.
   /// Otherwise a heavy particle, on the proton table at equal velocity.
   bool electron;
};

/// Every species the library simulates, in ascending order of species code.
/// @return the table, which never changes
TESRAK_EXPORT const std::vector<Particle>& particle_table();

/// The row of a species code.
/// @param species species code
/// @return the row, or nullptr for a code that is not in the table
TESRAK_EXPORT const Particle* find_particle(int species);

/// The row of a species code.
/// @param species species code
/// @return the row
/// @throws std::invalid_argument naming the code and listing the valid ones
TESRAK_EXPORT const Particle& particle_of_species(int species);

/// The species codes and names, as error messages list them:
/// "1 pion, 2 kaon, ... or 6 deuteron".
/// @return the list
TESRAK_EXPORT std::string species_code_list();

/// Species code of a PDG particle code: the particle's or its antiparticle's
/// (Particle::pdg, Particle::antiparticle_pdg).
/// @param pdg PDG particle code
/// @return species code
/// @throws std::invalid_argument naming the code and listing the known ones
TESRAK_EXPORT int species_from_pdg(int pdg);

/// PDG code of a species (the particle's, Particle::pdg).
/// @param species species code
/// @return PDG particle code
/// @throws std::invalid_argument as particle_of_species
TESRAK_EXPORT int pdg_from_species(int species);

/// Species code of a name (Particle::name), in any mix of upper and lower case.
/// @param name e.g. "muon"
/// @return species code
/// @throws std::invalid_argument naming the text and listing the names
TESRAK_EXPORT int species_from_name(const std::string& name);

} // namespace Tesrak

#endif
