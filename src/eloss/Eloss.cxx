// Construction of the energy-loss model: absorber constants, species, the
// argon density model and the process-wide re-seeding.
#include "tesrak/Eloss.h"

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>

#include "ArgonConstants.h"
#include "NumberText.h"
#include "TRandom.h"
#include "eloss/EnergyLossKinematics.h"
#include "eloss/LinearGraph.h"
#include "tesrak/random/AutoReseed.h"

namespace Tesrak {

namespace {

std::atomic<bool> auto_reseed{true};

// The row of a species code; the message names the class, as every other
// rejection of a constructor argument does.
const Particle& known_particle(int code)
{
   if (const Particle* p = find_particle(code)) return *p;
   throw std::invalid_argument("Tesrak::Eloss: unknown species code " + std::to_string(code) + " (expected " +
                               species_code_list() + ")");
}

void check_row(const Particle& p)
{
   if (!(p.mass > 0) || !std::isfinite(p.mass))
      throw std::invalid_argument("Tesrak::Eloss: the mass of species " + std::to_string(p.species) + ", " +
                                  detail::number_text(p.mass) + " MeV, is not positive and finite");
   if (p.charge < 1)
      throw std::invalid_argument("Tesrak::Eloss: the charge number of species " + std::to_string(p.species) + ", " +
                                  std::to_string(p.charge) + ", is below 1");
}

} // namespace

void Eloss::set_auto_reseed(bool on) { auto_reseed.store(on); }
bool Eloss::get_auto_reseed() { return auto_reseed.load(); }

Eloss::Eloss(int species) : Eloss(species, NoReseed{})
{
   auto_reseed_shared_generator();
}

// The code is rejected here, before the delegating constructor touches the
// shared generator.
Eloss::Eloss(int species, NoReseed) : Eloss(known_particle(species), NoReseed{}) {}

Eloss::Eloss(const Particle& row, NoReseed) :
   particle(row.species),
   proton_mass(argon::kTableProtonMass),
   density(0),
   temperature(argon::kElossTemperature),
   Z(argon::kZ),
   A(argon::kMolarMass),
   I(argon::kMeanExcitationEnergy),
   sternheimer_a(argon::kSternheimerA),
   sternheimer_k(argon::kSternheimerK),
   sternheimer_x0(argon::kSternheimerX0),
   sternheimer_x1(argon::kSternheimerX1),
   sternheimer_Cbar(argon::kSternheimerCbar),
   K(argon::kBetheK),
   electron_mass(argon::kElectronMass),
   X0(argon::kRadiationLength),
   mass(0),
   lifetime(0),
   charge(0),
   two_me(0),
   me_over_M(0),
   me_over_M_sq(0),
   mass_sq(0),
   I_sq(0),
   xi_factor(0),
   bethe_factor(0)
{
   check_row(row);
   density = Density(temperature);
   mass = row.mass;
   lifetime = row.lifetime;
   charge = row.charge;
   // The loss goes as z^2. The factors are formed in the order of the
   // formulas and then multiplied by z^2, so that z = 1 leaves every bit.
   const double z2 = charge * charge;
   two_me = 2 * electron_mass;
   me_over_M = electron_mass / mass;
   me_over_M_sq = me_over_M * me_over_M;
   mass_sq = mass * mass;
   I_sq = I * I;
   xi_factor = 0.5 * K * Z / A * z2;
   bethe_factor = density * K * Z * z2;
}

Eloss::Eloss(int species, TString table_file) : Eloss(species)
{
   // The whole string, so that a path with a NUL in it is rejected rather
   // than cut short at the NUL.
   const std::string path(table_file.Data(), static_cast<std::size_t>(table_file.Length()));
   if (particle_of_species(species).electron)
      read_electron_table(path);
   else
      read_proton_table(path);
}

Eloss::~Eloss()
{
   graph_ioniz.reset();
   graph_total.reset();
}

double Eloss::Density(double t)
{
   // Linear fit of the liquid's density in g/cm^3, converted to internal units.
   return (t * (-0.00615) + 1.928) * 6.241509647120417e21 / 1000;
}

double Eloss::get_mom(double T) const { return kinematics(T).p; }

namespace {

[[noreturn]] void no_table(const char* query)
{
   throw std::out_of_range(std::string("Tesrak::Eloss::") + query +
                           ": this object was built without a stopping-power table; construct it as "
                           "Eloss(species, table_file) for the tabulated queries");
}

} // namespace

double Eloss::get_mean_ioniz_dEdx(double T) const
{
   if (table_energies.empty()) no_table("get_mean_ioniz_dEdx");
   const double last = table_energies.at(table_energies.size() - 1);
   return graph_ioniz->Eval(last < T ? last : T);
}

double Eloss::get_mean_total_dEdx(double T) const
{
   if (table_energies.empty()) no_table("get_mean_total_dEdx");
   const double last = table_energies.at(table_energies.size() - 1);
   return graph_total->Eval(last < T ? last : T);
}

} // namespace Tesrak
