// The particle table and its lookups.
#include "tesrak/Particles.h"

#include <cctype>
#include <stdexcept>
#include <string>

namespace Tesrak {

namespace {

// Masses in MeV, lifetimes in ns. The first five rows keep the values the
// library has always used (PDG values of their time); the deuteron's mass is
// CODATA 2022's, 1875.612 945 00(58) MeV. Built on first use and never
// destroyed, so that it is there for every caller, static initialisers and
// destructors included.
const std::vector<Particle>& rows()
{
   static const std::vector<Particle>& table = *new std::vector<Particle>{
      // code PDG        anti         name        mass (MeV)     |z|  lifetime (ns)  spin  electron
      {1,      211,        -211,        "pion",     139.57,        1,   26.0,          0.0,  false},
      {2,      321,        -321,        "kaon",     493.667,       1,   12.38,         0.0,  false},
      {3,      13,         -13,         "muon",     105.658,       1,   2196.98,       0.5,  false},
      // The antiproton and the antideuteron would annihilate: not modelled.
      {4,      2212,       0,           "proton",   938.272,       1,   1e14,          0.5,  false},
      // The positron is simulated as an electron.
      {5,      11,         -11,         "electron", 0.510998918,   1,   1e14,          0.5,  true},
      {6,      1000010020, 0,           "deuteron", 1875.61294500, 1,   1e14,          1.0,  false},
   };
   return table;
}

// "a, b, c or d" of the texts each row gives.
template <class Text>
std::string listed(Text text)
{
   std::string s;
   for (std::size_t i = 0; i < rows().size(); ++i) {
      if (i > 0) s += i + 1 < rows().size() ? ", " : " or ";
      s += text(rows()[i]);
   }
   return s;
}

// The text in quotes, bytes that would not print (a NUL would end the
// message) as \xNN.
std::string quoted(const std::string& text)
{
   std::string s = "'";
   for (const char c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (std::isprint(u)) {
         s += c;
      } else {
         static const char kHex[] = "0123456789abcdef";
         s += std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
      }
   }
   return s + "'";
}

std::string lower(std::string s)
{
   for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
   return s;
}

} // namespace

const std::vector<Particle>& particle_table() { return rows(); }

const Particle* find_particle(int species)
{
   for (const Particle& p : rows())
      if (p.species == species) return &p;
   return nullptr;
}

const Particle& particle_of_species(int species)
{
   if (const Particle* p = find_particle(species)) return *p;
   throw std::invalid_argument("Tesrak::particle_of_species: unknown species code " + std::to_string(species) +
                               " (expected " + species_code_list() + ")");
}

std::string species_code_list()
{
   return listed([](const Particle& p) { return std::to_string(p.species) + " " + p.name; });
}

int species_from_pdg(int pdg)
{
   for (const Particle& p : rows())
      if (pdg == p.pdg || (p.antiparticle_pdg != 0 && pdg == p.antiparticle_pdg)) return p.species;
   std::string known;
   for (const Particle& p : rows()) {
      if (!known.empty()) known += ", ";
      if (p.antiparticle_pdg == -p.pdg)
         known += "+-" + std::to_string(p.pdg);
      else if (p.antiparticle_pdg != 0)
         known += std::to_string(p.pdg) + " or " + std::to_string(p.antiparticle_pdg);
      else
         known += std::to_string(p.pdg);
      known += std::string(" (") + p.name + ")";
   }
   throw std::invalid_argument("Tesrak::species_from_pdg: PDG code " + std::to_string(pdg) + " is not one of " + known);
}

int pdg_from_species(int species) { return particle_of_species(species).pdg; }

int species_from_name(const std::string& name)
{
   const std::string wanted = lower(name);
   for (const Particle& p : rows())
      if (wanted == p.name) return p.species;
   throw std::invalid_argument("Tesrak::species_from_name: " + quoted(name) + " is not " +
                               listed([](const Particle& p) { return std::string(p.name); }));
}

} // namespace Tesrak
