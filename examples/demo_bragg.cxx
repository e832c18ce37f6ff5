// Charge per millimetre of many straight 300 MeV protons against residual
// range, and the profile that the mean loss and the recombination model
// predict. The tracks come from the physical simulator: the loss of each step
// drawn at its midpoint energy, the last step cut to the residual range, and
// the modified Box model at the default drift field.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "TVector3.h"
#include "demo_sections.h"
#include "tesrak/Recombination.h"
#include "tesrak/Units.h"
#include "tesrak/random/PhiloxRandom.h"
#include "tesrak/sim/TrackSimulator.h"

namespace demo {

namespace {

using Tesrak::Eloss;

const char* model_name(Tesrak::RecombinationModel m)
{
   switch (m) {
   case Tesrak::RecombinationModel::ModifiedBox: return "modified Box (ArgoNeuT)";
   case Tesrak::RecombinationModel::Birks: return "Birks (ICARUS)";
   case Tesrak::RecombinationModel::Design: return "Birks (ICARUS) on dE/dx x 1.391, 0.273 kV/cm";
   case Tesrak::RecombinationModel::EllipsoidModifiedBox: return "ellipsoid modified Box (ICARUS)";
   }
   return "?";
}

} // namespace

void bragg_profiles(const std::filesystem::path& out)
{
   constexpr int kTracks = 300;
   constexpr double kT = 300; // MeV
   constexpr std::uint64_t kSeed = 2026;
   Tesrak::TrackOptions o;
   o.species = 4;
   o.step = 1.0 * Tesrak::units::mm;
   o.scattering = false; // straight, so that the residual range is the distance to the end
   const Tesrak::TrackSimulator sim(o);
   const Tesrak::Recombination recombination(o.recombination, o.field, o.temperature);
   const double field_kV_per_cm = o.field / Tesrak::units::kV_per_cm;

   std::ofstream model(out / "bragg_model.csv");
   model << "species,T_MeV,tracks,step_mm,model,field_kV_per_cm,temperature_K\n"
         << name_of(o.species) << ',' << kT << ',' << kTracks << ',' << o.step << ',' << model_name(o.recombination)
         << ',' << field_kV_per_cm << ',' << o.temperature << '\n';

   // Every step but the last is o.step long; the residual range of a step is
   // the path from its middle to the track's end.
   std::ofstream steps(out / "bragg_steps.csv");
   steps << "track,residual_range_mm,dQ_per_mm_electrons\n";
   const Tesrak::TrackBatch b = sim.simulate_batch(
      std::vector<double>(kTracks, kT), std::vector<TVector3>(kTracks, TVector3(0, 0, 0)),
      std::vector<TVector3>(kTracks, TVector3(0, 0, 1)), Tesrak::BatchRun().set_tracks(kTracks).set_seed(kSeed));
   // Each proton is followed by its delta rays (track_id > 0): their charge
   // is counted in the proton's step where they start (they stop within a
   // few millimetres, 0.3 to 0.6 MeV), as a wire sees it beside the track.
   double charge = 0, length = 0;
   int proton = 0;
   for (std::size_t k = 0; k < b.tracks(); ++k) {
      if (b.track_id[k] != 0) continue;
      const std::size_t first = b.offsets[k], n = b.offsets[k + 1] - first;
      std::vector<double> dQ(b.dQ.begin() + std::ptrdiff_t(first), b.dQ.begin() + std::ptrdiff_t(first + n));
      for (std::size_t d = k + 1; d < b.tracks() && b.track_id[d] != 0; ++d) {
         // Straight along +z from the origin: the step of the start is z / step.
         const std::size_t i = std::min(n - 1, static_cast<std::size_t>(std::max(0.0, b.start_z[d] / o.step)));
         for (std::size_t p = b.offsets[d]; p < b.offsets[d + 1]; ++p) dQ[i] += b.dQ[p];
      }
      const double last_step = b.length[k] - double(n - 1) * o.step;
      for (std::size_t i = 0; i < n; ++i) {
         const bool last = i + 1 == n;
         const double s = last ? last_step : o.step;
         const double residual = last ? 0.5 * last_step : b.length[k] - (double(i) + 0.5) * o.step;
         if (s > 0) steps << proton << ',' << residual << ',' << dQ[i] / s << '\n';
         charge += dQ[i];
      }
      length += b.length[k];
      ++proton;
   }

   // Expectation: the mean loss along the continuous-slowing-down path,
   // residual range R(T), charge per mm from the model at that loss.
   const Eloss e(o.species, Eloss::NoReseed{});
   std::ofstream expected(out / "bragg_expectation.csv");
   // The most probable loss of one step (Landau-Vavilov, get_MPV_dEdx) through
   // the same recombination: where the charge of a step most often lies.
   expected << "residual_range_mm,T_MeV,mean_dEdx_MeV_per_mm,dQ_per_mm_electrons,mpv_dEdx_MeV_per_mm,"
               "mpv_dQ_per_mm_electrons,kappa\n";
   for (const CsdaPoint& p : csda_range(e, 0.01, kT, 200)) {
      const double S = e.get_mean_dEdx(p.T, 0);
      const double S_mpv = e.get_MPV_dEdx(p.T, o.step);
      expected << p.range << ',' << p.T << ',' << S << ',' << S / Tesrak::kArgonWion * recombination(S) << ','
               << S_mpv << ',' << S_mpv / Tesrak::kArgonWion * recombination(S_mpv) << ',' << e.get_kepa(p.T, o.step)
               << '\n';
   }
   std::printf("\nBragg profiles: %d %s tracks of %g MeV, straight, %g mm steps, %s at %g kV/cm\n", kTracks,
               name_of(o.species), kT, o.step, model_name(o.recombination), field_kV_per_cm);
   std::printf("  mean length %.1f mm, mean charge %.4g electrons per track\n", length / kTracks, charge / kTracks);
}

} // namespace demo
