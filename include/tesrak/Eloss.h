#ifndef TESRAK_ELOSS_H
#define TESRAK_ELOSS_H

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TRandom.h"
#include "TString.h"
#include "tesrak/Export.h"
#include "tesrak/Particles.h"

/// @file
/// The energy-loss model of one particle species in liquid argon.

/// Energy loss, scattering and track simulation of charged particles in
/// liquid argon. Internal units throughout (tesrak/Units.h): MeV, mm, ns,
/// the positron charge, kelvin; 1 kV/cm = 1e-4.
namespace Tesrak {

class LinearGraph;
namespace detail {
struct EnergyLossSteps;
struct LossDraw;
}

/// Thrown when a stopping-power table file cannot be read in full: the file
/// is missing or unreadable, ends early, or holds a token that is not a
/// finite number, or energies that do not strictly ascend. The message names
/// the path and the record.
class TESRAK_EXPORT TableFileError : public std::runtime_error {
public:
   /// @param what the message: path, record and what is wrong with it
   explicit TableFileError(const std::string& what) : std::runtime_error(what) {}
};

/// Energy loss and scattering of one particle species in liquid argon.
/// Internal units throughout: MeV, mm, ns, and the internal gram
/// 6.241509647120417e21 (so densities are in internal g/mm^3).
///
/// Species codes: the rows of particle_table() (tesrak/Particles.h), from
/// which the mass, the charge and the table layout are taken.
///
/// Every construction re-seeds the process-wide generator gRandom with an
/// automatically chosen seed, unless set_auto_reseed(false) was called.
/// Single-threaded: the queries are const but get_dEdx(T, dx) draws from
/// gRandom, and constructing Eloss on two threads at once with automatic
/// re-seeding on is a data race on gRandom. For several threads use the
/// explicit-generator API, which never touches gRandom: Eloss(species,
/// NoReseed{}), get_dEdx(T, dx, rng) with one generator per thread (e.g. a
/// PhiloxRandom, tesrak/random/PhiloxRandom.h), the TRandom& overloads of the
/// simulators in tesrak/MCSSim.h and the TrackSimulator of tesrak/sim/.
/// A fork()ed child re-seeds gRandom itself while automatic re-seeding is on.
class TESRAK_EXPORT Eloss {
public:
   /// Reads the stopping-power table at table_file: the electron layout for
   /// the electron (79 records of 5 numbers), the proton layout otherwise
   /// (132 records of 7 numbers, scaled to the species' velocity).
   /// @param species    species code, a row of particle_table()
   /// @param table_file path of the table, e.g. data_file("proton_argon.dat")
   ///                   (tesrak/DataFiles.h)
   /// @throws std::invalid_argument for a species code not in the table
   /// @throws TableFileError when the table cannot be read in full
   Eloss(int species, TString table_file);
   /// Builds the object without a stopping-power table; the tabulated
   /// queries then throw std::out_of_range. Everything else is as above.
   /// @param species species code, a row of particle_table()
   /// @throws std::invalid_argument for a species code not in the table
   explicit Eloss(int species);
   /// Tag for the constructor that never touches gRandom.
   struct NoReseed {};
   /// Builds the model without a table and without re-seeding gRandom,
   /// whatever set_auto_reseed says: for code that passes its own generator
   /// to get_dEdx, and for building models on several threads at once.
   /// @param species species code, a row of particle_table()
   /// @throws std::invalid_argument for a species code not in the table
   Eloss(int species, NoReseed);
   /// As Eloss(species, NoReseed{}) for a particle given by its row, which
   /// need not be in the table (a species of another charge or mass).
   /// @param particle the row; get_particle() returns its species code
   /// @throws std::invalid_argument for a mass that is not positive and
   ///         finite or a charge number below 1
   Eloss(const Particle& particle, NoReseed);
   /// Releases the tables.
   ~Eloss();

   Eloss(const Eloss&) = delete;
   Eloss& operator=(const Eloss&) = delete;
   Eloss(Eloss&&) = delete;
   Eloss& operator=(Eloss&&) = delete;

   /// Whether constructing an Eloss re-seeds gRandom with an automatic seed
   /// (the default). Turn it off, then seed gRandom once, for reproducible
   /// energy-loss samples and tracks. Process-wide setting.
   /// @param on true: re-seed on construction; false: leave gRandom alone
   static void set_auto_reseed(bool on);
   /// Whether constructing an Eloss re-seeds gRandom (see set_auto_reseed).
   static bool get_auto_reseed();

   /// Whether get_dEdx draws losses whose mean is the Bethe mean
   /// get_mean_dEdx(T, 0) in every regime (the default): the Landau draw
   /// truncated at landau_lambda_max(kappa, beta2), the whole Vavilov
   /// distribution, and in the Gauss regime, where 2 sigma exceeds the mean, a
   /// Gamma distribution of the same mean and variance instead of the
   /// Gaussian. No loss is negative: in steps so thin (about 0.1 um and
   /// below, or slow particles near kappa = 0.01) that the Landau or Vavilov
   /// draw would be negative with a probability above 1e-9, the loss comes
   /// from a Gamma distribution with the Bethe mean and Bohr's variance
   /// xi T_max (1 - beta2/2); rarer negative draws count as no loss. Off: the
   /// original draws, an unbounded Landau (whose mean is infinite), Vavilov's
   /// distribution restricted to -5 <= lambda <= 40 and the plain Gaussian,
   /// negative losses included, bit for bit as before.
   /// Process-wide setting, followed by every Eloss not given its own choice
   /// (set_mean_conserving).
   /// @param on true: mean-conserving draws; false: the original draws
   static void set_mean_conserving_fluctuations(bool on);
   /// Whether get_dEdx draws mean-conserving losses (see
   /// set_mean_conserving_fluctuations).
   static bool get_mean_conserving_fluctuations();
   /// This object's own choice between the mean-conserving and the original
   /// draws (see set_mean_conserving_fluctuations). An object never given one
   /// follows the process-wide setting at each call; once given, it keeps its
   /// own whatever the process-wide setting. Not while another thread draws
   /// from this object.
   /// @param on true: mean-conserving draws; false: the original draws
   void set_mean_conserving(bool on);
   /// Whether this object's get_dEdx draws mean-conserving losses now: its own
   /// choice (set_mean_conserving), else the process-wide setting.
   bool get_mean_conserving() const;

   /// Liquid-argon density at a temperature in kelvin, internal units
   /// (1 g/cm^3 = 6.241509647120417e18). Linear in the temperature, fitted
   /// over the liquid's range; no check of the range here.
   /// @param temperature K
   /// @return density, internal units
   static double Density(double temperature);
   /// Momentum in MeV at kinetic energy T (MeV).
   /// @param T kinetic energy, MeV
   /// @return momentum p c, MeV
   double get_mom(double T) const;

   /// Tabulated ionisation (collision) stopping power in MeV/mm at kinetic
   /// energy T (MeV): linear interpolation, linear extrapolation below the
   /// first point, the last point's value above the table.
   /// @param T kinetic energy, MeV
   /// @return stopping power, MeV/mm
   /// @throws std::out_of_range for an object built without a table
   double get_mean_ioniz_dEdx(double T) const;
   /// Tabulated total (collision plus radiative) stopping power in MeV/mm at
   /// kinetic energy T (MeV), interpolated as get_mean_ioniz_dEdx.
   /// @param T kinetic energy, MeV
   /// @return stopping power, MeV/mm
   /// @throws std::out_of_range for an object built without a table
   double get_mean_total_dEdx(double T) const;

   /// Landau-Vavilov parameter kappa = xi / T_max of a step dx (mm).
   /// @param T  kinetic energy, MeV
   /// @param dx step length, mm
   /// @return kappa, dimensionless; NaN where the kinematics are undefined
   double get_kepa(double T, double dx) const;
   /// Bethe mean dE/dx (MeV/mm) with the Sternheimer density effect,
   /// restricted to energy transfers below T_cut (MeV); T_cut = 0: no cut.
   /// @param T     kinetic energy, MeV
   /// @param T_cut largest energy transfer counted, MeV; 0: T_max
   /// @return mean stopping power, MeV/mm
   double get_mean_dEdx(double T, double T_cut) const;
   /// Most probable dE/dx (MeV/mm) of a step of dx mm by the Landau-Vavilov-
   /// Bichsel formula (PDG, "Passage of particles through matter"). It holds
   /// where Landau's theory does, kappa = get_kepa(T, dx) below about 0.01
   /// to 0.1; above, it drifts away from the mode of the losses get_dEdx
   /// draws (above the mean itself near kappa = 10: 5.83 against 4.34 MeV/mm
   /// for a 10 MeV proton in 1 mm). For the mode at any kappa use
   /// most_probable_dEdx.
   /// @param T  kinetic energy, MeV
   /// @param dx step length, mm
   /// @return most probable loss divided by dx, MeV/mm
   double get_MPV_dEdx(double T, double dx) const;
   /// Most probable dE/dx (MeV/mm) of a step of dx mm starting at kinetic
   /// energy T: the mode of the distribution get_dEdx(T, dx) draws from, in
   /// each of its regimes (Landau's mode for kappa < 0.01, the mode of
   /// Vavilov's density, found numerically, for 0.01 <= kappa < 10, the mean
   /// of the Gaussian above, or the mode of the Gamma distribution where one
   /// replaces the draw). Equal to get_MPV_dEdx's formula only where
   /// Landau's theory holds. Each new kappa in the Vavilov regime costs a
   /// few hundred density evaluations (about a millisecond). Throws nothing;
   /// 0 where kappa is NaN.
   /// @param T  kinetic energy at the step's start, MeV
   /// @param dx step length, mm
   /// @return most probable loss divided by dx, MeV/mm
   double most_probable_dEdx(double T, double dx) const;
   /// Sternheimer density-effect correction delta at a given beta gamma.
   /// @param betagamma p / (M c), dimensionless
   /// @return delta, dimensionless
   double get_density_effect(double betagamma) const;
   /// Highland width (radians) of the plane-projected scattering angle
   /// after a step of dx mm.
   /// @param T  kinetic energy, MeV
   /// @param dx step length, mm
   /// @return theta_0, rad
   double get_mcs_angle(double T, double dx) const;
   /// One random dE/dx (MeV/mm) for a step of dx mm starting at kinetic
   /// energy T: Landau for kappa < 0.01, Vavilov for 0.01 <= kappa < 10,
   /// Gauss above; 0 without any draw when kappa is NaN. The Landau and
   /// Vavilov draws take one uniform each (a thin step's Gamma draw takes
   /// that one and a few more); see set_mean_conserving_fluctuations for
   /// their tails, and get_mean_conserving for the choice.
   /// Throws nothing.
   /// @param T  kinetic energy at the step's start, MeV
   /// @param dx step length, mm
   /// @return sampled loss divided by dx, MeV/mm
   double get_dEdx(double T, double dx) const;
   /// The same draw from the generator given instead of gRandom: the design's
   /// get_dEdx(T, dx) is get_dEdx(T, dx, *gRandom), bit for bit. Safe to call
   /// from several threads at once, each with its own generator.
   /// @param T   kinetic energy at the step's start, MeV
   /// @param dx  step length, mm
   /// @param rng the generator drawn from
   /// @return sampled loss divided by dx, MeV/mm
   double get_dEdx(double T, double dx, TRandom& rng) const;

   /// Species code.
   int get_particle() const { return particle; }
   /// Rest mass M c^2, MeV.
   double get_mass() const { return mass; }
   /// Charge number |z| of the species.
   double get_charge() const { return charge; }
   /// Mean lifetime at rest, ns (1e14 for stable particles).
   double get_lifetime() const { return lifetime; }
   /// Argon density used by the formulas, internal units.
   double get_density() const { return density; }
   /// Kinetic energies of the table's records, MeV (empty without a table).
   const std::vector<double>& get_table_energies() const { return table_energies; }
   /// Total stopping power of the table's records, MeV/mm (proton layout
   /// only; empty otherwise).
   const std::vector<double>& get_table_dEdx() const { return table_dEdx; }

private:
   /// Kinematics of the particle at one kinetic energy, shared by every formula.
   struct Kinematics {
      double p, betagamma, gamma, beta, beta2, Tmax;
   };
   // Defined inline in the library's own sources, where they are used.
   TESRAK_LOCAL inline Kinematics kinematics(double T) const;
   TESRAK_LOCAL inline double xi(const Kinematics& k, double dx) const;
   TESRAK_LOCAL inline double density_effect(double betagamma) const;
   TESRAK_LOCAL inline double mean_dEdx(const Kinematics& k, double T_cut) const;
   TESRAK_LOCAL inline double mcs_angle(const Kinematics& k, double dx) const;
   // get_dEdx from the kinematics at the step's start, with the regime that drew it.
   TESRAK_LOCAL detail::LossDraw draw_loss(const Kinematics& k, double dx, TRandom& rng) const;
   // The library's stepping loops, which take several quantities of a step
   // at one kinetic energy from one evaluation of the kinematics.
   friend struct detail::EnergyLossSteps;
   TESRAK_LOCAL void read_proton_table(const std::string& path);
   TESRAK_LOCAL void read_electron_table(const std::string& path);

   int particle;
   double proton_mass;      ///< MeV; reference mass of the proton-layout table
   double density;          ///< internal units
   double temperature;      ///< K
   double Z;                ///< atomic number of argon
   double A;                ///< molar mass, 39.948 g/mol in internal units
   double I;                ///< mean excitation energy, MeV
   double sternheimer_a;
   double sternheimer_k;
   double sternheimer_x0;   ///< in log10(beta gamma)
   double sternheimer_x1;
   double sternheimer_Cbar;
   double K;                // 4 pi N_A r_e^2 m_e c^2, MeV mm^2/mol
   double electron_mass;    // MeV
   double X0;               // radiation length, 19.55 g/cm^2 in internal units
   double mass;             // MeV
   double lifetime;         // ns
   double charge;           // charge number |z|
   // Products and quotients of the constants above that every formula
   // starts with, formed once in the same order as the formulas write them,
   // so that the results are the same to the last bit.
   double two_me;           // 2 electron_mass
   double me_over_M;        // electron_mass / mass
   double me_over_M_sq;     // (electron_mass / mass)^2
   double mass_sq;          // mass^2
   double I_sq;             // I^2
   double xi_factor;        // 0.5 K Z / A z^2
   double bethe_factor;     // density K Z z^2
   std::vector<double> table_energies; // MeV
   std::vector<double> table_dEdx;     // MeV/mm, proton layout only
   std::unique_ptr<LinearGraph> graph_ioniz;
   std::unique_ptr<LinearGraph> graph_total;
   // Where get_dEdx reads whether its draws are mean-conserving: the
   // process-wide setting, or a fixed choice once set_mean_conserving is called.
   TESRAK_LOCAL static std::atomic<bool> mean_conserving_default;
   const std::atomic<bool>* mean_conserving_choice = &mean_conserving_default;
};

} // namespace Tesrak

#endif
