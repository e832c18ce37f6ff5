// Charge per millimetre of many straight 300 MeV protons against residual
// range, and the profile that the mean loss and the recombination model
// predict.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "TVector3.h"
#include "demo_sections.h"
#include "tesrak/LAr.h"
#include "tesrak/MCSSim.h"

namespace demo {

namespace {

using Tesrak::Eloss;

// How the simulated tracks turn deposited energy into collected charge. The
// values are those the library's track simulators use; the name and field
// go into the CSV and onto the picture, so another model is one more entry.
struct ChargeModel {
   std::string name;
   double field_kV_per_cm;
   double temperature;    // K
   double dEdx_scale;     // the recombination is evaluated at dE/dx times this
   double ionisation_energy; // MeV per electron-ion pair

   // Electrons per mm that survive recombination at a stopping power dEdx (MeV/mm).
   double charge_per_mm(const Tesrak::LAr& lar, double dEdx) const
   {
      const double field = field_kV_per_cm * 1e-4; // internal units: 1 kV/cm = 1e-4
      return dEdx / ionisation_energy * lar.recombine_Birks(dEdx * dEdx_scale, temperature, field, 1);
   }
};

// Birks' law with the ICARUS parameters (NIM A 523 (2004) 275) at 0.273 kV/cm
// and 88 K, 23.6 eV per pair: the set-up of LineTrackSim and MCSTrackSim.
const ChargeModel kSimulatorModel{"Birks (ICARUS)", 0.273, 88.0, 1.391, 2.36e-5};

constexpr int kSpecies = 4; // proton
constexpr double kEnergy = 300; // MeV
constexpr int kTracks = 300;
constexpr double kStep = 1.0; // mm

} // namespace

void bragg_profiles(const std::filesystem::path& out)
{
   const ChargeModel& m = kSimulatorModel;
   std::ofstream model(out / "bragg_model.csv");
   model << "species,T_MeV,tracks,step_mm,model,field_kV_per_cm,temperature_K\n"
         << kName[kSpecies] << ',' << kEnergy << ',' << kTracks << ',' << kStep << ',' << m.name << ','
         << m.field_kV_per_cm << ',' << m.temperature << '\n';

   // Step i of a track of N points starts i steps in; the end lies in the
   // middle of the last step, so the middle of step i is N - 1 - i steps
   // from it.
   std::ofstream steps(out / "bragg_steps.csv");
   steps << "track,residual_range_mm,dQ_per_mm_electrons\n";
   double charge = 0;
   int points = 0;
   {
      const QuietCout quiet;
      for (int k = 0; k < kTracks; ++k) {
         Tesrak::MCS::MCStrack t;
         Tesrak::MCS::LineTrackSim(t, kSpecies, kEnergy, TVector3(0, 0, 0), TVector3(0, 0, -1), kStep);
         for (int i = 0; i < t.N; ++i) {
            steps << k << ',' << (t.N - 1 - i) * kStep << ',' << t.dQ[i] / kStep << '\n';
            charge += t.dQ[i];
         }
         points += t.N;
      }
   }

   // Expectation: the mean loss along the continuous-slowing-down path,
   // residual range R(T), charge per mm from the model at that loss.
   const Eloss e(kSpecies);
   const Tesrak::LAr lar;
   std::ofstream expected(out / "bragg_expectation.csv");
   expected << "residual_range_mm,T_MeV,mean_dEdx_MeV_per_mm,dQ_per_mm_electrons\n";
   for (const CsdaPoint& p : csda_range(e, 0.01, kEnergy, 200)) {
      const double S = e.get_mean_dEdx(p.T, 0);
      expected << p.range << ',' << p.T << ',' << S << ',' << m.charge_per_mm(lar, S) << '\n';
   }
   std::printf("\nBragg profiles: %d %s tracks of %g MeV, straight, %g mm steps, %s at %g kV/cm\n", kTracks,
               kName[kSpecies], kEnergy, kStep, m.name.c_str(), m.field_kV_per_cm);
   std::printf("  mean length %.1f mm, mean charge %.4g electrons per track\n", (double(points) / kTracks - 0.5) * kStep,
               charge / kTracks);
}

} // namespace demo
