// Charge per millimetre of many straight 300 MeV protons against residual
// range, and the profile that the mean loss and the recombination model
// predict.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "TVector3.h"
#include "demo_sections.h"
#include "tesrak/LAr.h"
#include "tesrak/MCSSim.h"

namespace demo {

namespace {

using Tesrak::Eloss;

// How a track simulator turns deposited energy into collected charge: the
// name and field go into the CSV and onto the picture, the surviving
// fraction gives the expected profile.
struct ChargeModel {
   std::string name;
   double field_kV_per_cm;
   double temperature;       // K
   double ionisation_energy; // MeV per electron-ion pair
   std::function<double(double)> surviving_fraction; // of the electrons, at dE/dx in MeV/mm

   // Electrons per mm that survive recombination at a stopping power dEdx (MeV/mm).
   double charge_per_mm(double dEdx) const { return dEdx / ionisation_energy * surviving_fraction(dEdx); }
};

// The set-up of LineTrackSim and MCSTrackSim: Birks' law with the ICARUS
// parameters (NIM A 523 (2004) 275) at 0.273 kV/cm and 88 K, evaluated at the
// stopping power times 1.391 as those simulators do; 23.6 eV per pair
// (Miyajima et al., Phys. Rev. A 9 (1974) 1438).
ChargeModel simulator_model()
{
   constexpr double kField = 0.273, kTemperature = 88.0; // kV/cm, K
   return {"Birks (ICARUS)", kField, kTemperature, 2.36e-5, [](double dEdx) {
              const Tesrak::LAr lar;
              return lar.recombine_Birks(dEdx * 1.391, kTemperature, kField * 1e-4, 1); // 1 kV/cm = 1e-4
           }};
}

// A batch of tracks of one species and energy from one simulator, and the
// charge model that simulator applies.
struct TrackRun {
   int species;
   double T;    // MeV
   int tracks;
   double step; // mm
   ChargeModel model;
   std::function<void(Tesrak::MCS::MCStrack&, const TrackRun&)> simulate;
};

TrackRun line_track_run()
{
   return {4, 300, 300, 1.0, simulator_model(), [](Tesrak::MCS::MCStrack& t, const TrackRun& r) {
              Tesrak::MCS::LineTrackSim(t, r.species, r.T, TVector3(0, 0, 0), TVector3(0, 0, -1), r.step);
           }};
}

} // namespace

void bragg_profiles(const std::filesystem::path& out)
{
   const TrackRun run = line_track_run();
   const ChargeModel& m = run.model;
   std::ofstream model(out / "bragg_model.csv");
   model << "species,T_MeV,tracks,step_mm,model,field_kV_per_cm,temperature_K\n"
         << kName[run.species] << ',' << run.T << ',' << run.tracks << ',' << run.step << ',' << m.name << ','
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
      for (int k = 0; k < run.tracks; ++k) {
         Tesrak::MCS::MCStrack t;
         run.simulate(t, run);
         for (int i = 0; i < t.N; ++i) {
            steps << k << ',' << (t.N - 1 - i) * run.step << ',' << t.dQ[i] / run.step << '\n';
            charge += t.dQ[i];
         }
         points += t.N;
      }
   }

   // Expectation: the mean loss along the continuous-slowing-down path,
   // residual range R(T), charge per mm from the model at that loss.
   const Eloss e(run.species);
   std::ofstream expected(out / "bragg_expectation.csv");
   expected << "residual_range_mm,T_MeV,mean_dEdx_MeV_per_mm,dQ_per_mm_electrons\n";
   for (const CsdaPoint& p : csda_range(e, 0.01, run.T, 200)) {
      const double S = e.get_mean_dEdx(p.T, 0);
      expected << p.range << ',' << p.T << ',' << S << ',' << m.charge_per_mm(S) << '\n';
   }
   std::printf("\nBragg profiles: %d %s tracks of %g MeV, straight, %g mm steps, %s at %g kV/cm\n", run.tracks,
               kName[run.species], run.T, run.step, m.name.c_str(), m.field_kV_per_cm);
   std::printf("  mean length %.1f mm, mean charge %.4g electrons per track\n",
               (double(points) / run.tracks - 0.5) * run.step, charge / run.tracks);
}

} // namespace demo
