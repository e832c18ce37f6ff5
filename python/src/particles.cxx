// The particle table: its rows and the lookups by species code, PDG code
// and name.
#include <string>

#include <pybind11/stl.h>

#include "bindings.h"
#include "tesrak/Particles.h"

namespace tesrak_python {

namespace {

std::string repr(const Tesrak::Particle& p)
{
   return "tesrak.Particle(species=" + std::to_string(p.species) + ", name='" + p.name +
          "', pdg=" + std::to_string(p.pdg) + ", mass=" + py::repr(py::float_(p.mass)).cast<std::string>() +
          " MeV, charge=" + std::to_string(p.charge) + ")";
}

} // namespace

void bind_particles(py::module_& m)
{
   using Tesrak::Particle;
   py::class_<Particle>(m, "Particle", R"doc(
One species of the particle table (particle_table()): what the library takes
from a particle. Read-only. Units: MeV, ns, the positron charge.)doc")
      .def_readonly("species", &Particle::species, "The library's species code (an int).")
      .def_readonly("pdg", &Particle::pdg, "PDG Monte Carlo code of the particle (an int).")
      .def_readonly("antiparticle_pdg", &Particle::antiparticle_pdg,
                    "PDG code of the antiparticle simulated as the same species; 0 where none is.")
      .def_property_readonly(
         "name", [](const Particle& p) { return std::string(p.name); },
         "Lower-case name, as tesrak-generate --species takes it (a str).")
      .def_readonly("mass", &Particle::mass, "Rest mass M*c^2 in MeV.")
      .def_readonly("charge", &Particle::charge, "Charge number |z| (an int).")
      .def_readonly("lifetime", &Particle::lifetime, "Mean lifetime at rest in ns (1e14 for stable particles).")
      .def_readonly("spin", &Particle::spin, "Spin in units of hbar (a float).")
      .def_readonly("electron", &Particle::electron,
                    "True for the electron (Berger-Seltzer collision loss, bremsstrahlung, the\n"
                    "electron table layout); False for a heavy particle on the proton table.")
      .def("__repr__", &repr);

   m.def("particle_table", &Tesrak::particle_table,
         "Every species the library simulates: a list of Particle, in ascending order of\n"
         "species code.");
   m.def("particle_of_species", &Tesrak::particle_of_species, py::arg("species"),
         "The Particle of a species code (an int). Raises ValueError naming the code and\n"
         "listing the valid ones, TypeError for a non-integer.");
   m.def("species_from_pdg", &Tesrak::species_from_pdg, py::arg("pdg"),
         "Species code of a PDG code (an int): the particle's or its antiparticle's, as in\n"
         "particle_table(). Raises ValueError for other codes, TypeError for a non-integer.");
   m.def("pdg_from_species", &Tesrak::pdg_from_species, py::arg("species"),
         "PDG code of a species code (an int): the particle's (Particle.pdg). Raises\n"
         "ValueError for an unknown code, TypeError for a non-integer.");
   m.def("species_from_name", &Tesrak::species_from_name, py::arg("name"),
         "Species code of a name (a str, any case): 'pion', 'muon', ... as in\n"
         "particle_table(). Raises ValueError for other names, TypeError for a non-str.");
}

} // namespace tesrak_python
