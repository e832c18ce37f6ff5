// A tour of the library: energy-loss quantities of every species, the
// three fluctuation regimes, simulated tracks with their charge, Bragg
// profiles and track lengths.
//
// usage: tesrak_demo [OUTPUT_DIR]   (default: demo_output)
// Run from a folder holding input_data_files/ (the build folder does). The
// numbers are also written as CSV files into OUTPUT_DIR, from which
// examples/plot_demo.py draws the pictures.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "TRandom.h"
#include "TVector3.h"
#include "demo_sections.h"
#include "tesrak/Eloss.h"
#include "tesrak/MCSSim.h"
#include "tesrak/Units.h"
#include "tesrak/Version.h"
#include "tesrak/fluctuations/Landau.h"
#include "tesrak/fluctuations/TruncatedLandau.h"
#include "tesrak/fluctuations/Vavilov.h"
#include "tesrak/sim/TrackSimulator.h"

namespace demo {

const std::string kProtonTable = "input_data_files/proton_argon.dat";
const std::string kElectronTable = "input_data_files/electron_argon.dat";

} // namespace demo

namespace {

using demo::kElectronTable;
using demo::kProtonTable;
using demo::name_of;
using Tesrak::Eloss;

constexpr double kCut = 1.0; // MeV, energy-transfer cut of the restricted mean

std::string table_for(int species)
{
   return Tesrak::particle_of_species(species).electron ? kElectronTable : kProtonTable;
}

void print_quantities(const std::filesystem::path& out)
{
   // dE/dx in MeV/cm, as detector papers quote it (the CSV files keep MeV/mm).
   constexpr double per_cm = Tesrak::units::MeV / Tesrak::units::cm;
   std::printf("\nEnergy loss in liquid argon (1.388 g/cm3): MeV, mm, MeV/cm, rad\n");
   std::printf("%-9s %8s %10s %9s %9s %9s %9s %9s %10s %10s\n", "species", "T", "p", "mean", "restr.", "MPV 1mm",
               "MPV 5mm", "table", "theta0 1mm", "kappa 1mm");
   for (const Tesrak::Particle& particle : Tesrak::particle_table()) {
      const int s = particle.species;
      const Eloss e(s, table_for(s));
      for (double T : {1.0, 10.0, 100.0, 1000.0}) {
         std::printf("%-9s %8g %10.4g %9.4g %9.4g %9.4g %9.4g %9.4g %10.4g %10.4g\n", name_of(s), T, e.get_mom(T),
                     e.get_mean_dEdx(T, 0) / per_cm, e.get_mean_dEdx(T, kCut) / per_cm, e.get_MPV_dEdx(T, 1) / per_cm,
                     e.get_MPV_dEdx(T, 5) / per_cm, e.get_mean_total_dEdx(T) / per_cm, e.get_mcs_angle(T, 1),
                     e.get_kepa(T, 1));
      }
   }

   // Curves against kinetic energy, and the tabulated points. The Bethe
   // mean is rho K (Z/A) L / beta^2 with the stopping number L (the
   // logarithmic bracket); the library holds L at 1 where the formula has
   // run out of validity, so L is written too, from
   // K = 0.307075 MeV cm^2/mol (PDG) and Z/A = 18/39.948 mol/g.
   std::ofstream curves(out / "dedx_curves.csv");
   curves << "species,T_MeV,betagamma,mean_MeV_per_mm,restricted_MeV_per_mm,mpv1mm_MeV_per_mm,mpv5mm_MeV_per_mm,"
             "kappa1mm,stopping_number\n";
   std::ofstream tables(out / "dedx_tables.csv");
   tables << "species,T_MeV,ionisation_MeV_per_mm,total_MeV_per_mm\n";
   for (const Tesrak::Particle& particle : Tesrak::particle_table()) {
      const int s = particle.species;
      const Eloss e(s, table_for(s));
      const double rho_K_Z_over_A = e.get_density() / 6.241509647120417e18 * 0.307075 * 18 / 39.948 / 10; // MeV/mm
      for (double lg = -2; lg <= 5.0001; lg += 0.02) {
         const double T = std::pow(10.0, lg);
         const double bg = e.get_mom(T) / e.get_mass(), beta2 = bg * bg / (1 + bg * bg);
         const double mean = e.get_mean_dEdx(T, 0);
         curves << name_of(s) << ',' << T << ',' << bg << ',' << mean << ',' << e.get_mean_dEdx(T, kCut) << ','
                << e.get_MPV_dEdx(T, 1) << ',' << e.get_MPV_dEdx(T, 5) << ',' << e.get_kepa(T, 1) << ','
                << mean * beta2 / rho_K_Z_over_A << '\n';
      }
      // The heavy species read the proton table at equal velocity.
      for (double T : e.get_table_energies())
         tables << name_of(s) << ',' << T << ',' << e.get_mean_ioniz_dEdx(T) << ',' << e.get_mean_total_dEdx(T) << '\n';
   }
}

// Step parameters that the sampled loss depends on.
struct Step {
   double kappa, beta2, xi, mean;
};

Step step_parameters(const Eloss& e, double T, double dx)
{
   const double M = e.get_mass(), me = 0.510998918, p = e.get_mom(T);
   const double bg = p / M, gamma = std::sqrt(bg * bg + 1), r = me / M;
   const double Tmax = 2 * me * bg * bg / (2 * gamma * r + 1 + r * r);
   const double kappa = e.get_kepa(T, dx);
   return {kappa, bg * bg / (gamma * gamma), kappa * Tmax, e.get_mean_dEdx(T, 0)};
}

// dE/dx samples of one regime with the density they are drawn from; one
// line of `summary` holds the step's parameters, the Bethe mean, the
// library's most probable value and the range of the linear view.
void sample_regime(const std::filesystem::path& out, std::ofstream& summary, const char* regime, int species, double T,
                   double dx)
{
   const Eloss e(species);
   const Step s = step_parameters(e, T, dx);
   const int n = 200000;
   std::ofstream samples(out / (std::string("samples_") + regime + ".csv"));
   samples << "dEdx_MeV_per_mm\n";
   for (int i = 0; i < n; ++i) samples << e.get_dEdx(T, dx) << '\n';

   // Density of dE/dx: lambda = (dE/dx - mean) dx / xi - ln kappa - beta^2 - 0.422784.
   const double shift = std::log(s.kappa) + s.beta2 + 0.422784;
   const double scale = s.xi / dx; // MeV/mm per unit of lambda
   const double sigma = std::sqrt(s.xi / s.kappa * s.xi * (1 - 0.5 * s.beta2) / dx / dx);
   const std::string name = regime;
   // The density covers the logarithmic view: the Landau tail far out, the
   // Vavilov sampler's cut at lambda = 40; the linear view shows the body.
   double lo, hi, view_hi;
   if (name == "gauss") {
      lo = s.mean - 6 * sigma;
      hi = s.mean + 6 * sigma;
      view_hi = s.mean + 5 * sigma;
   } else {
      lo = s.mean + (-5 + shift) * scale;
      hi = s.mean + ((name == "landau" ? 100 : 42) + shift) * scale;
      view_hi = s.mean + ((name == "landau" ? 25 : 15) + shift) * scale;
   }
   const double view_lo = name == "gauss" ? s.mean - 5 * sigma : lo;
   // The default draws: the Landau cut at lambda_max (where the truncated
   // mean is the Bethe mean), the Vavilov distribution whole.
   const double lambda_max = Tesrak::landau_lambda_max(s.kappa, s.beta2);
   const double landau_norm = Tesrak::landau_cdf(lambda_max);
   std::ofstream density(out / (std::string("density_") + regime + ".csv"));
   density << "dEdx_MeV_per_mm,density_per_MeV_per_mm\n";
   const int points = 1600;
   for (int i = 0; i <= points; ++i) {
      const double y = lo + (hi - lo) * i / points;
      const double lambda = (y - s.mean) / scale - shift;
      double f;
      if (name == "landau")
         f = lambda <= lambda_max ? Tesrak::landau_pdf(lambda) / landau_norm / scale : 0;
      else if (name == "vavilov")
         f = Tesrak::vavilov_pdf(lambda, s.kappa, s.beta2) / scale;
      else
         f = std::exp(-0.5 * (y - s.mean) * (y - s.mean) / (sigma * sigma)) / (sigma * std::sqrt(2 * M_PI));
      density << y << ',' << f << '\n';
   }
   summary << regime << ',' << name_of(species) << ',' << T << ',' << dx << ',' << s.kappa << ',' << s.beta2 << ','
           << s.mean << ',' << e.get_MPV_dEdx(T, dx) << ',' << view_lo << ',' << view_hi << ','
           << (name == "landau" ? lambda_max : std::nan("")) << '\n';
   std::printf("  %-8s %-6s T = %6g MeV, step %g mm: kappa = %.4g, mean %.4g MeV/cm\n", regime, name_of(species), T, dx,
               s.kappa, s.mean / (Tesrak::units::MeV / Tesrak::units::cm));
}

struct TrackSummary {
   double length = 0, charge = 0, largest = 0;
};

TrackSummary summarise(const Tesrak::MCS::MCStrack& t)
{
   TrackSummary s;
   for (int i = 0; i < t.N; ++i) {
      if (i > 0) s.length += std::hypot(t.x[i] - t.x[i - 1], t.y[i] - t.y[i - 1], t.z[i] - t.z[i - 1]);
      s.charge += t.dQ[i];
      s.largest = std::max(s.largest, t.dQ[i]);
   }
   return s;
}

// The same 50 MeV electron from the physical simulator (TrackSimulator:
// collision loss of Berger and Seltzer with the liquid's density effect,
// bremsstrahlung, the loss drawn at the step's midpoint energy): it runs the
// liquid's CSDA range, about 147 mm, where the start-of-step track runs longer.
void physical_electron(const std::filesystem::path& out)
{
   Tesrak::TrackOptions o;
   o.species = 5;
   o.step = 1.0;
   const Tesrak::TrackSimulator sim(o);
   const Tesrak::TrackBatch b = sim.simulate_batch(std::vector<double>{50.0}, std::vector<TVector3>{TVector3(0, 0, 0)},
                                                   std::vector<TVector3>{TVector3(0, 0, 1)},
                                                   Tesrak::BatchRun().set_tracks(1).set_seed(2026));
   double charge = 0;
   for (double q : b.dQ) charge += q;
   std::printf("  %-24s points %5zu, path %7.1f mm, charge %.4g electrons, %zu delta rays (TrackSimulator)\n",
               "electron_50MeV_physical", b.points(), b.length[0], charge, b.tracks() - 1);
   // The electron and its delta rays (Moller, above 0.3 MeV), each point
   // with the track_id of its track.
   std::ofstream csv(out / "track_electron_50MeV_physical.csv");
   csv << "x_mm,y_mm,z_mm,mom_MeV,dQ_electrons,track_id\n";
   for (std::size_t j = 0; j < b.tracks(); ++j)
      for (std::size_t i = b.offsets[j]; i < b.offsets[j + 1]; ++i)
         csv << b.x[i] << ',' << b.y[i] << ',' << b.z[i] << ',' << b.mom[i] << ',' << b.dQ[i] << ',' << b.track_id[j]
             << '\n';
}

void simulate_tracks(const std::filesystem::path& out)
{
   struct Run {
      const char* name;
      bool scattered;
      int species;
      double T;
   };
   const Run runs[] = {{"muon_1GeV", true, 3, 1000},
                       {"proton_300MeV", true, 4, 300},
                       {"electron_50MeV", true, 5, 50},
                       {"proton_300MeV_straight", false, 4, 300}};
   std::printf("\nTracks from the origin along +z in 1 mm steps, the original MCSTrackSim and LineTrackSim\n"
               "(point count printed by the simulator first)\n");
   for (const Run& r : runs) {
      Tesrak::MCS::MCStrack t;
      std::printf("  %-24s ", r.name);
      std::fflush(stdout);
      if (r.scattered)
         Tesrak::MCS::MCSTrackSim(t, r.species, r.T, TVector3(0, 0, 0), TVector3(0, 0, 1), 1.0);
      else
         Tesrak::MCS::LineTrackSim(t, r.species, r.T, TVector3(0, 0, 0), TVector3(0, 0, -1), 1.0);
      const TrackSummary s = summarise(t);
      std::printf("  %-24s points %5d, path %7.1f mm, charge %.4g electrons, largest deposit %.4g electrons\n", "",
                  t.N, s.length, s.charge, s.largest);
      std::ofstream csv(out / (std::string("track_") + r.name + ".csv"));
      csv << "x_mm,y_mm,z_mm,mom_MeV,dQ_electrons\n";
      for (int i = 0; i < t.N; ++i)
         csv << t.x[i] << ',' << t.y[i] << ',' << t.z[i] << ',' << t.mom[i] << ',' << t.dQ[i] << '\n';
   }
   physical_electron(out);
}

} // namespace

int main(int argc, char** argv)
{
   const std::filesystem::path out = argc > 1 ? argv[1] : "demo_output";
   std::filesystem::create_directories(out);
   std::printf("tesrak %s\n", Tesrak::version());

   // A fixed seed and no re-seeding: the demo prints the same numbers every run.
   Eloss::set_auto_reseed(false);
   gRandom->SetSeed(2026);

   print_quantities(out);
   std::printf("\nSampled dE/dx in the three fluctuation regimes (200000 draws each)\n");
   {
      std::ofstream summary(out / "fluctuation_regimes.csv");
      summary << "regime,species,T_MeV,step_mm,kappa,beta2,mean_MeV_per_mm,mpv_MeV_per_mm,view_lo_MeV_per_mm,"
                 "view_hi_MeV_per_mm,lambda_max\n";
      sample_regime(out, summary, "landau", 3, 300, 1);
      sample_regime(out, summary, "vavilov", 4, 100, 1);
      sample_regime(out, summary, "gauss", 4, 10, 1);
   }
   simulate_tracks(out);
   demo::bragg_profiles(out);
   demo::track_ranges(out);
   std::printf("\nCSV files written to %s/\n", out.c_str());
   return 0;
}
