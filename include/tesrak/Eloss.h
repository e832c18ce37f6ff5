#ifndef TESRAK_ELOSS_H
#define TESRAK_ELOSS_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TRandom.h"
#include "TString.h"
#include "tesrak/Export.h"

namespace Tesrak {

class LinearGraph;

// Thrown when a stopping-power table file cannot be read in full: the file
// is missing or unreadable, ends early, or holds a token that is not a
// finite number, or energies that do not strictly ascend. The message names
// the path and the record.
class TESRAK_EXPORT TableFileError : public std::runtime_error {
public:
   explicit TableFileError(const std::string& what) : std::runtime_error(what) {}
};

// Energy loss and scattering of one unit-charge particle species in liquid
// argon. Internal units throughout: MeV, mm, ns, and the internal gram
// 6.241509647120417e21 (so densities are in internal g/mm^3).
//
// Species codes: 1 pion, 2 kaon, 3 muon, 4 proton, 5 electron.
//
// Every construction re-seeds the process-wide generator gRandom with an
// automatically chosen seed, unless set_auto_reseed(false) was called.
// Single-threaded: the queries are const but get_dEdx(T, dx) draws from
// gRandom, and constructing Eloss on two threads at once with automatic
// re-seeding on is a data race on gRandom. For several threads use the
// explicit-generator API, which never touches gRandom: Eloss(species,
// NoReseed{}), get_dEdx(T, dx, rng) with one generator per thread (e.g. a
// PhiloxRandom, tesrak/random/PhiloxRandom.h), the TRandom& overloads of the
// simulators in tesrak/MCSSim.h and the TrackSimulator of tesrak/sim/.
// A fork()ed child re-seeds gRandom itself while automatic re-seeding is on.
class TESRAK_EXPORT Eloss {
public:
   // Reads the stopping-power table at table_file: the electron layout for
   // species 5 (79 records of 5 numbers), the proton layout otherwise (132
   // records of 7 numbers, scaled to the species' velocity).
   // Throws std::invalid_argument for a species code outside 1..5 and
   // TableFileError when the table cannot be read in full.
   Eloss(int species, TString table_file);
   // Builds the object without a stopping-power table; the tabulated
   // queries then throw std::out_of_range. Everything else is as above.
   explicit Eloss(int species);
   // Tag for the constructor that never touches gRandom.
   struct NoReseed {};
   // Builds the model without a table and without re-seeding gRandom,
   // whatever set_auto_reseed says: for code that passes its own generator
   // to get_dEdx, and for building models on several threads at once.
   Eloss(int species, NoReseed);
   ~Eloss();

   Eloss(const Eloss&) = delete;
   Eloss& operator=(const Eloss&) = delete;
   Eloss(Eloss&&) = delete;
   Eloss& operator=(Eloss&&) = delete;

   // Whether constructing an Eloss re-seeds gRandom with an automatic seed
   // (the default). Turn it off, then seed gRandom once, for reproducible
   // energy-loss samples and tracks. Process-wide setting.
   static void set_auto_reseed(bool on);
   static bool get_auto_reseed();

   // Whether get_dEdx draws losses whose mean is the Bethe mean
   // get_mean_dEdx(T, 0) in every regime (the default): the Landau draw
   // truncated at landau_lambda_max(kappa, beta2), the whole Vavilov
   // distribution, and in the Gauss regime, where 2 sigma exceeds the mean, a
   // Gamma distribution of the same mean and variance instead of the
   // Gaussian. No loss is negative: in steps so thin (about 0.1 um and
   // below, or slow particles near kappa = 0.01) that the Landau or Vavilov
   // draw would be negative with a probability above 1e-9, the loss comes
   // from a Gamma distribution with the Bethe mean and Bohr's variance
   // xi T_max (1 - beta2/2); rarer negative draws count as no loss. Off: the
   // original draws, an unbounded Landau (whose mean is infinite), Vavilov's
   // distribution restricted to -5 <= lambda <= 40 and the plain Gaussian,
   // negative losses included, bit for bit as before.
   // Process-wide setting.
   static void set_mean_conserving_fluctuations(bool on);
   static bool get_mean_conserving_fluctuations();

   // Liquid-argon density at a temperature in kelvin, internal units
   // (1 g/cm^3 = 6.241509647120417e18).
   static double Density(double temperature);
   // Momentum in MeV at kinetic energy T (MeV).
   double get_mom(double T) const;

   // Tabulated ionisation and total stopping power in MeV/mm at kinetic
   // energy T (MeV): linear interpolation, linear extrapolation below the
   // first point, the last point's value above the table.
   double get_mean_ioniz_dEdx(double T) const;
   double get_mean_total_dEdx(double T) const;

   // Landau-Vavilov parameter kappa = xi / T_max of a step dx (mm).
   double get_kepa(double T, double dx) const;
   // Bethe mean dE/dx (MeV/mm) with the Sternheimer density effect,
   // restricted to energy transfers below T_cut (MeV); T_cut = 0: no cut.
   double get_mean_dEdx(double T, double T_cut) const;
   // Most probable dE/dx (MeV/mm) of a step of dx mm.
   double get_MPV_dEdx(double T, double dx) const;
   // Sternheimer density-effect correction delta at a given beta gamma.
   double get_density_effect(double betagamma) const;
   // Highland width (radians) of the plane-projected scattering angle
   // after a step of dx mm.
   double get_mcs_angle(double T, double dx) const;
   // One random dE/dx (MeV/mm) for a step of dx mm starting at kinetic
   // energy T: Landau for kappa < 0.01, Vavilov for 0.01 <= kappa < 10,
   // Gauss above; 0 without any draw when kappa is NaN. The Landau and
   // Vavilov draws take one uniform each (a thin step's Gamma draw takes
   // that one and a few more); see set_mean_conserving_fluctuations for
   // their tails.
   double get_dEdx(double T, double dx) const;
   // The same draw from the generator given instead of gRandom: the design's
   // get_dEdx(T, dx) is get_dEdx(T, dx, *gRandom), bit for bit. Safe to call
   // from several threads at once, each with its own generator.
   double get_dEdx(double T, double dx, TRandom& rng) const;

   int get_particle() const { return particle; }
   double get_mass() const { return mass; }
   double get_lifetime() const { return lifetime; }
   double get_density() const { return density; }
   const std::vector<double>& get_table_energies() const { return table_energies; }
   const std::vector<double>& get_table_dEdx() const { return table_dEdx; }

private:
   // Kinematics of the particle at one kinetic energy, shared by every formula.
   struct Kinematics {
      double p, betagamma, gamma, beta, beta2, Tmax;
   };
   TESRAK_LOCAL Kinematics kinematics(double T) const;
   TESRAK_LOCAL double xi(const Kinematics& k, double dx) const;
   TESRAK_LOCAL double mean_dEdx(const Kinematics& k, double T_cut) const;
   TESRAK_LOCAL void read_proton_table(const std::string& path);
   TESRAK_LOCAL void read_electron_table(const std::string& path);

   int particle;
   double proton_mass;      // MeV; reference mass of the proton-layout table
   double density;          // internal units
   double temperature;      // K
   double Z;                // atomic number of argon
   double A;                // molar mass, 39.948 g/mol in internal units
   double I;                // mean excitation energy, MeV
   double sternheimer_a;
   double sternheimer_k;
   double sternheimer_x0;   // in log10(beta gamma)
   double sternheimer_x1;
   double sternheimer_Cbar;
   double K;                // 4 pi N_A r_e^2 m_e c^2, MeV mm^2/mol
   double electron_mass;    // MeV
   double X0;               // radiation length, 19.55 g/cm^2 in internal units
   double mass;             // MeV
   double lifetime;         // ns
   std::vector<double> table_energies; // MeV
   std::vector<double> table_dEdx;     // MeV/mm, proton layout only
   std::unique_ptr<LinearGraph> graph_ioniz;
   std::unique_ptr<LinearGraph> graph_total;
};

} // namespace Tesrak

#endif
