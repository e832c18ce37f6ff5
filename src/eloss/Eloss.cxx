// Construction of the energy-loss model: absorber constants, species, the
// argon density model and the process-wide re-seeding.
#include "tesrak/Eloss.h"

#include <atomic>
#include <string>

#include "TRandom.h"
#include "eloss/EnergyLossKinematics.h"
#include "eloss/LinearGraph.h"

namespace Tesrak {

namespace {

std::atomic<bool> auto_reseed{true};

// Mass (MeV) and mean lifetime (ns) by species code; the stable proton and
// electron get 1e14 ns. The electron's mass is the model's electron_mass.
struct Species {
   double mass;
   double lifetime;
};

Species species_data(int code, double electron_mass)
{
   switch (code) {
   case 1: return {139.57, 26.0};       // charged pion
   case 2: return {493.667, 12.38};     // charged kaon
   case 3: return {105.658, 2196.98};   // muon
   case 4: return {938.272, 1e14};      // proton
   case 5: return {electron_mass, 1e14}; // electron
   default:
      throw std::invalid_argument("Tesrak::Eloss: unknown species code " + std::to_string(code) +
                                  " (expected 1 pion, 2 kaon, 3 muon, 4 proton or 5 electron)");
   }
}

} // namespace

void Eloss::set_auto_reseed(bool on) { auto_reseed.store(on); }
bool Eloss::get_auto_reseed() { return auto_reseed.load(); }

Eloss::Eloss(int species) : Eloss(species, NoReseed{})
{
   if (auto_reseed.load()) gRandom->SetSeed(0);
}

Eloss::Eloss(int species, NoReseed) :
   particle(species),
   proton_mass(938.272),
   density(0),
   temperature(87.8),
   Z(18),
   A(2.493358273831664e23),     // 39.948 g/mol x 6.241509647120417e21
   I(1.88e-4),                  // 188 eV
   sternheimer_a(0.1956),
   sternheimer_k(3),
   sternheimer_x0(0.2),
   sternheimer_x1(3),
   sternheimer_Cbar(5.2146),
   K(30.7075),
   electron_mass(0.510998918),
   X0(1.2202151360120415e21),   // 19.55 g/cm^2 x 6.241509647120417e21 / 100
   mass(0),
   lifetime(0),
   two_me(0),
   me_over_M(0),
   me_over_M_sq(0),
   mass_sq(0),
   I_sq(0),
   xi_factor(0),
   bethe_factor(0)
{
   // The code is rejected here, before the delegating constructor touches
   // the shared generator.
   const Species s = species_data(species, electron_mass);
   density = Density(temperature);
   mass = s.mass;
   lifetime = s.lifetime;
   two_me = 2 * electron_mass;
   me_over_M = electron_mass / mass;
   me_over_M_sq = me_over_M * me_over_M;
   mass_sq = mass * mass;
   I_sq = I * I;
   xi_factor = 0.5 * K * Z / A;
   bethe_factor = density * K * Z;
}

Eloss::Eloss(int species, TString table_file) : Eloss(species)
{
   // The whole string, so that a path with a NUL in it is rejected rather
   // than cut short at the NUL.
   const std::string path(table_file.Data(), static_cast<std::size_t>(table_file.Length()));
   if (particle == 5)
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
