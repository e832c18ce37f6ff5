// The particle table: every row reaches every lookup and every consumer of
// a species code, and codes outside it are rejected by name.
#include <cctype>
#include <climits>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "TRandom3.h"
#include "TVector3.h"
#include "tesrak/Eloss.h"
#include "tesrak/MCSSim.h"
#include "tesrak/Particles.h"
#include "tesrak/sim/TrackSimulator.h"

namespace {

using Tesrak::Particle;

std::string upper(std::string s)
{
   for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
   return s;
}

// The first code after the table's: not a species.
const int kUnknownSpecies = Tesrak::particle_table().back().species + 1;

// Whether a message names every row of the table as `text` shows it.
template <class Text>
bool names_every_row(const std::string& what, Text text)
{
   for (const Particle& p : Tesrak::particle_table())
      if (what.find(text(p)) == std::string::npos) return false;
   return true;
}

// The message of what `call` throws as std::invalid_argument ("" if nothing).
template <class F>
std::string rejection(F call)
{
   try {
      call();
   } catch (const std::invalid_argument& e) {
      return e.what();
   }
   return "";
}

TEST(ParticleTable, RowsAreDistinctAndAscending)
{
   std::set<int> pdg;
   std::set<std::string> names;
   int previous = INT_MIN;
   for (const Particle& p : Tesrak::particle_table()) {
      SCOPED_TRACE(p.name);
      EXPECT_GT(p.species, previous);
      previous = p.species;
      EXPECT_TRUE(pdg.insert(p.pdg).second);
      if (p.antiparticle_pdg != 0) {
         EXPECT_TRUE(pdg.insert(p.antiparticle_pdg).second);
      }
      EXPECT_TRUE(names.insert(p.name).second);
      EXPECT_GT(p.mass, 0);
      EXPECT_GE(p.charge, 1);
      EXPECT_GT(p.lifetime, 0);
      EXPECT_EQ(p.spin * 2, static_cast<int>(p.spin * 2)); // a multiple of 1/2
   }
}

TEST(ParticleTable, EveryRowRoundTripsThroughEveryLookup)
{
   for (const Particle& p : Tesrak::particle_table()) {
      SCOPED_TRACE(p.name);
      EXPECT_EQ(Tesrak::find_particle(p.species), &p);
      EXPECT_EQ(&Tesrak::particle_of_species(p.species), &p);
      EXPECT_EQ(Tesrak::species_from_pdg(Tesrak::pdg_from_species(p.species)), p.species);
      if (p.antiparticle_pdg != 0) {
         EXPECT_EQ(Tesrak::species_from_pdg(p.antiparticle_pdg), p.species);
      }
      EXPECT_EQ(Tesrak::species_from_name(p.name), p.species);
      EXPECT_EQ(Tesrak::species_from_name(upper(p.name)), p.species);
   }
}

// What the energy-loss model and the simulators take from a row.
TEST(ParticleTable, EveryRowBuildsItsModelAndSimulator)
{
   for (const Particle& p : Tesrak::particle_table()) {
      SCOPED_TRACE(p.name);
      const Tesrak::Eloss e(p.species, Tesrak::Eloss::NoReseed{});
      EXPECT_EQ(e.get_particle(), p.species);
      EXPECT_EQ(e.get_mass(), p.mass);
      EXPECT_EQ(e.get_charge(), p.charge);
      EXPECT_EQ(e.get_lifetime(), p.lifetime);
      const Tesrak::Eloss tabled(p.species, p.electron ? "input_data_files/electron_argon.dat"
                                                       : "input_data_files/proton_argon.dat");
      EXPECT_EQ(tabled.get_table_dEdx().empty(), p.electron); // only the proton layout keeps it
      Tesrak::TrackOptions o;
      o.species = p.species;
      EXPECT_GT(Tesrak::TrackSimulator(o).csda_range(100), 0);
      TRandom3 rng(1);
      Tesrak::MCS::MCStrack t;
      Tesrak::MCS::MCSTrackSim(t, p.species, 10, TVector3(), TVector3(0, 0, 1), 0.5, rng);
      EXPECT_GT(t.N, 0);
   }
}

// PDG Monte Carlo numbering scheme (Review of Particle Physics, "Monte Carlo
// particle numbering scheme"): particles positive, antiparticles negative;
// nuclei 10LZZZAAAI, the deuteron Z = 1, A = 2.
TEST(ParticleTable, PdgCodesOfTheNumberingScheme)
{
   struct Case {
      int pdg;
      const char* name;
   };
   const Case cases[] = {{211, "pion"},     {-211, "pion"},     {321, "kaon"},   {-321, "kaon"},
                         {13, "muon"},      {-13, "muon"},      {2212, "proton"}, {11, "electron"},
                         {-11, "electron"}, {1000000000 + 1 * 10000 + 2 * 10, "deuteron"}};
   for (const Case& c : cases)
      EXPECT_EQ(Tesrak::species_from_pdg(c.pdg), Tesrak::species_from_name(c.name)) << c.pdg;
   // Antiprotons and antideuterons annihilate (not modelled), the photon is
   // not in the table, species codes are not PDG codes.
   for (int pdg : {-2212, -1000010020, 22, 0, 6, INT_MIN, INT_MAX}) {
      const std::string what = rejection([&] { Tesrak::species_from_pdg(pdg); });
      EXPECT_NE(what.find("PDG code " + std::to_string(pdg) + " is not one of"), std::string::npos) << what;
      EXPECT_TRUE(names_every_row(what, [](const Particle& p) { return std::to_string(p.pdg) + " (" + p.name + ")"; }))
         << what;
   }
}

// Every consumer of a species code rejects one outside the table, naming it
// and listing the codes there are.
TEST(ParticleTable, UnknownSpeciesCodesAreRejectedByName)
{
   const std::string valid = Tesrak::species_code_list();
   EXPECT_TRUE(names_every_row(valid, [](const Particle& p) { return std::to_string(p.species) + " " + p.name; }))
      << valid;
   for (int code : {0, -1, kUnknownSpecies, INT_MAX, INT_MIN}) {
      SCOPED_TRACE(code);
      Tesrak::TrackOptions o;
      o.species = code;
      const std::string c = std::to_string(code);
      const std::pair<std::string, std::string> cases[] = {
         {rejection([&] { Tesrak::particle_of_species(code); }), "unknown species code " + c},
         {rejection([&] { Tesrak::pdg_from_species(code); }), "unknown species code " + c},
         {rejection([&] { Tesrak::Eloss(code, Tesrak::Eloss::NoReseed{}); }), "Tesrak::Eloss: unknown species code " + c},
         {rejection([&] { Tesrak::Eloss(code, "input_data_files/proton_argon.dat"); }), "unknown species code " + c},
         {rejection([&] { Tesrak::TrackSimulator{o}; }), "Tesrak::TrackSimulator: species " + c + " is not"},
      };
      for (const auto& [what, expected] : cases) {
         EXPECT_NE(what.find(expected), std::string::npos) << what;
         EXPECT_NE(what.find(valid), std::string::npos) << what;
      }
   }
   EXPECT_EQ(Tesrak::find_particle(kUnknownSpecies), nullptr);
}

TEST(ParticleTable, UnknownNamesAreRejectedByName)
{
   const std::pair<std::string, std::string> cases[] = {
      {"gluon", "'gluon'"}, {"", "''"}, {"muon ", "'muon '"}, {"mu", "'mu'"}, {std::string("muon\0x", 6), "'muon\\x00x'"}};
   for (const auto& [name, shown] : cases) {
      const std::string what = rejection([&] { Tesrak::species_from_name(name); });
      EXPECT_NE(what.find(shown + " is not pion, kaon, "), std::string::npos) << what;
      EXPECT_TRUE(names_every_row(what, [](const Particle& p) { return std::string(p.name); })) << what;
   }
}

// A row of its own (another charge, another mass) builds a model; one that
// could not is rejected.
TEST(ParticleTable, RowsOutsideTheTableAreCheckedWhenAModelIsBuilt)
{
   Particle p = Tesrak::particle_of_species(Tesrak::species_from_name("deuteron"));
   p.species = 100;
   p.charge = 2;
   const Tesrak::Eloss e(p, Tesrak::Eloss::NoReseed{});
   EXPECT_EQ(e.get_particle(), 100);
   EXPECT_EQ(e.get_charge(), 2);
   for (double mass : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
      Particle bad = p;
      bad.mass = mass;
      EXPECT_NE(rejection([&] { Tesrak::Eloss(bad, Tesrak::Eloss::NoReseed{}); }).find("the mass of species 100"),
                std::string::npos)
         << mass;
   }
   Particle neutral = p;
   neutral.charge = 0;
   EXPECT_NE(rejection([&] { Tesrak::Eloss(neutral, Tesrak::Eloss::NoReseed{}); }).find("charge number"),
             std::string::npos);
}

} // namespace
