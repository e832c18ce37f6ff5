// Checks of the mean-conserving energy-loss draws, printed as tables:
//  1. the mean of many get_dEdx draws against get_mean_dEdx(T, 0);
//  2. the mean length of straight tracks against the continuous-slowing-down
//     range of the mean loss, and their spread against Bohr's straggling;
//  3. how many 1 GeV muon tracks end with more than 10 MeV left.
// Usage: tesrak_fluctuation_checks [draws=1000000] [tracks=300] [muon_tracks=10000]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "TRandom3.h"
#include "TVector3.h"
#include "tesrak/Eloss.h"
#include "tesrak/MCSSim.h"

namespace {

using Tesrak::Eloss;

const char* Name(int species) { return Tesrak::particle_of_species(species).name; }

// xi per mm, T_max and beta2 of a unit-charge particle in liquid argon (PDG
// K = 0.307075 MeV cm^2/mol, Z/A = 18/39.948).
void StepParameters(const Eloss& e, double T, double& xi, double& tmax, double& beta2)
{
   const double M = e.get_mass(), me = 0.510998918;
   const double gamma = 1 + T / M, bg2 = gamma * gamma - 1, r = me / M;
   tmax = 2 * me * bg2 / (1 + 2 * gamma * r + r * r);
   beta2 = bg2 / (gamma * gamma);
   xi = 0.5 * 30.7075 * 18 / 2.493358273831664e23 / beta2 * e.get_density();
}

// Range and Bohr straggling (variance per mm xi T_max (1 - beta2/2)) by
// Simpson's rule in ln T from 0.5 MeV.
void Range(const Eloss& e, double T, double& range, double& straggling)
{
   const int n = 4000;
   const double a = std::log(0.5), b = std::log(T), h = (b - a) / n;
   double r = 0, v = 0;
   for (int i = 0; i <= n; ++i) {
      const double t = std::exp(a + i * h), w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
      const double S = e.get_mean_dEdx(t, 0);
      double xi, tmax, beta2;
      StepParameters(e, t, xi, tmax, beta2);
      r += w * t / S;
      v += w * t * xi * tmax * (1 - 0.5 * beta2) / (S * S * S);
   }
   range = r * h / 3;
   straggling = std::sqrt(v * h / 3);
}

void MeanTable(long draws)
{
   struct Case {
      int species;
      double T, dx;
   };
   const Case cases[] = {{3, 1000, 0.05}, {4, 2000, 0.03}, {4, 100, 1e-3}, {1, 200, 0.3}, {3, 300, 1},
                         {3, 1000, 1},    {1, 1000, 3},    {4, 1000, 1},   {4, 1000, 0.3}, {4, 300, 0.3},
                         {4, 500, 1},     {1, 60, 1},      {3, 30, 1},     {1, 100, 20},   {3, 10, 2},
                         {4, 60, 3},      {3, 10, 17}};
   std::printf("# mean of %ld draws of get_dEdx against get_mean_dEdx(T, 0)\n", draws);
   std::printf("%-7s %7s %7s %10s %6s %12s %10s %10s\n", "species", "T/MeV", "dx/mm", "kappa", "beta2",
               "mean/MeV/mm", "offset/%", "stderr/%");
   TRandom3 rng(2718);
   for (const Case& c : cases) {
      const Eloss e(c.species, Eloss::NoReseed{});
      const double expected = e.get_mean_dEdx(c.T, 0);
      double sum = 0, sum2 = 0;
      for (long i = 0; i < draws; ++i) {
         const double d = e.get_dEdx(c.T, c.dx, rng) - expected;
         sum += d;
         sum2 += d * d;
      }
      const double offset = sum / draws, se = std::sqrt((sum2 / draws - offset * offset) / (draws - 1));
      double xi, tmax, beta2;
      StepParameters(e, c.T, xi, tmax, beta2);
      std::printf("%-7s %7g %7g %10.3g %6.3f %12.6g %+10.3f %10.3f\n", Name(c.species), c.T, c.dx,
                  e.get_kepa(c.T, c.dx), beta2, expected, 100 * offset / expected, 100 * se / expected);
   }
}

void TrackTable(int tracks)
{
   std::printf("\n# %d straight tracks per case: mean length against the CSDA range, rms against Bohr\n", tracks);
   std::printf("%-7s %7s %6s %10s %10s %9s %9s %9s %8s\n", "species", "T/MeV", "dx/mm", "length/mm", "range/mm",
               "diff/%", "rms/%", "Bohr/%", "ratio");
   struct Row {
      int species;
      double T, dx;
      double mean, rms, range, bohr;
   };
   std::vector<Row> rows;
   for (int species : {4, 1, 3})
      for (double T : {200.0, 500.0, 1000.0, 2000.0})
         for (double dx : {0.1, 0.3, 1.0}) rows.push_back({species, T, dx, 0, 0, 0, 0});
   auto work = [&](std::size_t first, std::size_t stride) {
      for (std::size_t k = first; k < rows.size(); k += stride) {
         Row& r = rows[k];
         const Eloss e(r.species, Eloss::NoReseed{});
         Range(e, r.T, r.range, r.bohr);
         TRandom3 rng(1000 + static_cast<unsigned>(k));
         Tesrak::MCS::MCStrack t;
         double sum = 0, sum2 = 0;
         for (int i = 0; i < tracks; ++i) {
            t = Tesrak::MCS::MCStrack();
            Tesrak::MCS::LineTrackSim(t, r.species, r.T, TVector3(0, 0, 0), TVector3(0, 0, 1), r.dx, rng);
            const double length = t.N * r.dx;
            sum += length;
            sum2 += length * length;
         }
         r.mean = sum / tracks;
         r.rms = std::sqrt(sum2 / tracks - r.mean * r.mean);
      }
   };
   const unsigned threads = 4;
   std::vector<std::thread> pool;
   for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work, i, threads);
   for (auto& th : pool) th.join();
   for (const Row& r : rows)
      std::printf("%-7s %7g %6g %10.1f %10.1f %+9.2f %9.2f %9.2f %8.2f\n", Name(r.species), r.T, r.dx, r.mean,
                  r.range, 100 * (r.mean / r.range - 1), 100 * r.rms / r.mean, 100 * r.bohr / r.range,
                  (r.rms / r.mean) / (r.bohr / r.range));
}

void MuonLeftovers(int tracks)
{
   const Eloss mu(3, Eloss::NoReseed{});
   const double M = mu.get_mass();
   TRandom3 rng(31);
   int left = 0;
   double worst = 0;
   Tesrak::MCS::MCStrack t;
   for (int i = 0; i < tracks; ++i) {
      t = Tesrak::MCS::MCStrack();
      Tesrak::MCS::LineTrackSim(t, 3, 1000, TVector3(0, 0, 0), TVector3(0, 0, 1), 1.0, rng);
      const double p = t.mom.back(), T = std::sqrt(p * p + M * M) - M;
      if (T > 10) ++left;
      if (T > worst) worst = T;
   }
   std::printf("\n# %d muon tracks of 1 GeV in 1 mm steps: %d end with more than 10 MeV at the last point "
               "(largest %.3g MeV)\n", tracks, left, worst);
}

} // namespace

int main(int argc, char** argv)
{
   const long draws = argc > 1 ? std::atol(argv[1]) : 1000000;
   const int tracks = argc > 2 ? std::atoi(argv[2]) : 300;
   const int muons = argc > 3 ? std::atoi(argv[3]) : 10000;
   if (draws > 1) MeanTable(draws);
   if (tracks > 1) TrackTable(tracks);
   if (muons > 0) MuonLeftovers(muons);
   return 0;
}
