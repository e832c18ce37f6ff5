// Track length against kinetic energy: straight simulated tracks (the
// design's LineTrackSim, and the physical TrackSimulator) beside NIST's CSDA
// range and the range of the library's own mean loss.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TVector3.h"
#include "demo_sections.h"
#include "tesrak/MCSSim.h"
#include "tesrak/sim/TrackSimulator.h"

namespace demo {

namespace {

using Tesrak::Eloss;

constexpr double kGramPerCm3 = 6.241509647120417e18; // internal density units per g/cm^3
constexpr double kStep = 1.0;                          // mm
constexpr int kTracksPerPoint = 100;
const double kEnergies[] = {50, 70, 100, 150, 200, 250, 300, 400, 500, 600, 700, 850, 1000, 1400, 2000}; // MeV
const int kSpecies[] = {4, 1, 3, 6};                                                     // proton, pion, muon, deuteron

// One record of NIST's PSTAR table for argon: kinetic energy (MeV) and
// CSDA range (g/cm^2), the first and fifth of its seven columns.
struct PstarRange {
   double T, csda;
};

std::vector<PstarRange> read_pstar_ranges(const std::string& path)
{
   constexpr int kRecords = 132, kFields = 7;
   std::ifstream in(path);
   if (!in) throw std::runtime_error("cannot read the PSTAR table " + path);
   std::vector<PstarRange> rows;
   for (int r = 0; r < kRecords; ++r) {
      double f[kFields];
      for (double& v : f)
         if (!(in >> v)) throw std::runtime_error("the PSTAR table " + path + " ends before record " + std::to_string(r + 1));
      rows.push_back({f[0], f[4]});
   }
   return rows;
}

// Simpson's rule for integral dT / <dE/dx>(T) from a to b, in ln T.
double range_between(const Eloss& e, double a, double b)
{
   const int n = 2 * static_cast<int>(std::ceil(std::log(b / a) * 100) + 1);
   const double h = std::log(b / a) / n;
   auto f = [&](int i) {
      const double T = a * std::exp(i * h);
      return T / e.get_mean_dEdx(T, 0);
   };
   double s = f(0) + f(n);
   for (int i = 1; i < n; ++i) s += (i % 2 ? 4 : 2) * f(i);
   return s * h / 3;
}

struct LengthStats {
   double mean, rms;
};

LengthStats simulate_lengths(int species, double T)
{
   double sum = 0, sum2 = 0;
   const QuietPointCount quiet;
   for (int i = 0; i < kTracksPerPoint; ++i) {
      Tesrak::MCS::MCStrack t;
      Tesrak::MCS::LineTrackSim(t, species, T, TVector3(0, 0, 0), TVector3(0, 0, -1), kStep);
      // The energy runs out somewhere in the last step: its middle is the
      // unbiased estimate of the end, within half a step.
      const double length = (t.N - 0.5) * kStep;
      sum += length;
      sum2 += length * length;
   }
   const double n = kTracksPerPoint, mean = sum / n;
   return {mean, std::sqrt(std::max(0.0, (sum2 - n * mean * mean) / (n - 1)))};
}

// The same with the physical simulator, straight: each step's loss drawn at
// its midpoint energy and the last step cut to the residual range, so that
// the length does not grow with the step as the start-of-step loss makes it.
LengthStats midpoint_lengths(int species, double T)
{
   Tesrak::TrackOptions o;
   o.species = species;
   o.step = kStep;
   o.scattering = false;
   const Tesrak::TrackSimulator sim(o);
   const Tesrak::TrackBatch b = sim.simulate_batch(std::vector<double>(kTracksPerPoint, T),
                                                   std::vector<TVector3>(kTracksPerPoint, TVector3(0, 0, 0)),
                                                   std::vector<TVector3>(kTracksPerPoint, TVector3(0, 0, 1)),
                                                   Tesrak::BatchRun().set_tracks(kTracksPerPoint).set_seed(2026));
   double sum = 0, sum2 = 0;
   for (std::size_t j = 0; j < b.tracks(); ++j) {
      if (b.track_id[j] != 0) continue; // the primaries' ranges; their delta rays follow them
      const double length = b.length[j];
      sum += length;
      sum2 += length * length;
   }
   const double n = kTracksPerPoint, mean = sum / n;
   return {mean, std::sqrt(std::max(0.0, (sum2 - n * mean * mean) / (n - 1)))};
}

// Log-log interpolation of NIST's range at T, NaN outside the table.
double interpolate(const std::vector<PstarRange>& rows, double T)
{
   for (std::size_t i = 1; i < rows.size(); ++i)
      if (rows[i - 1].T <= T && T <= rows[i].T) {
         const double u = std::log(T / rows[i - 1].T) / std::log(rows[i].T / rows[i - 1].T);
         return rows[i - 1].csda * std::pow(rows[i].csda / rows[i - 1].csda, u);
      }
   return std::nan("");
}

} // namespace

std::vector<CsdaPoint> csda_range(const Eloss& eloss, double t_low, double t_high, int per_decade)
{
   // Below 1 eV a proton's range is far under a nanometre: the start of the
   // integral is immaterial.
   constexpr double kFrom = 1e-6; // MeV
   std::vector<CsdaPoint> points;
   double R = range_between(eloss, kFrom, t_low), T = t_low;
   points.push_back({T, R});
   const int n = static_cast<int>(std::ceil(std::log10(t_high / t_low) * per_decade));
   for (int i = 1; i <= n; ++i) {
      const double next = i == n ? t_high : t_low * std::pow(10.0, double(i) / per_decade);
      R += range_between(eloss, T, next);
      T = next;
      points.push_back({T, R});
   }
   return points;
}

void track_ranges(const std::filesystem::path& out)
{
   const std::vector<PstarRange> pstar = read_pstar_ranges(kProtonTable);
   const double proton_mass = Eloss(4).get_mass();

   std::ofstream tracks(out / "range_tracks.csv");
   tracks << "species,T_MeV,tracks,step_mm,mean_length_mm,rms_length_mm,midpoint_mean_length_mm,"
             "midpoint_rms_length_mm\n";
   std::ofstream model(out / "range_csda_model.csv");
   model << "species,T_MeV,csda_mm\n";
   std::ofstream nist(out / "range_csda_nist.csv");
   nist << "species,T_MeV,csda_mm\n";

   std::printf("\nTrack length of straight tracks in %g mm steps, %d tracks per energy (all energies in "
               "range_tracks.csv)\n",
               kStep, kTracksPerPoint);
   std::printf("%-8s %6s %10s %9s %12s %12s %9s\n", "species", "T", "mean (mm)", "rms (mm)", "CSDA model",
               "CSDA NIST", "mean/NIST");
   for (int s : kSpecies) {
      const Eloss e(s);
      const double M = e.get_mass();
      const double rho = e.get_density() / kGramPerCm3; // g/cm^3
      // NIST's proton range at equal beta gamma, scaled by the mass:
      // R_x(T) = (M_x / M_p) R_p(T M_p / M_x); g/cm^2 over g/cm^3 is cm.
      std::vector<PstarRange> scaled;
      for (const PstarRange& p : pstar) scaled.push_back({p.T * M / proton_mass, p.csda * M / proton_mass / rho * 10});
      for (const PstarRange& p : scaled) nist << name_of(s) << ',' << p.T << ',' << p.csda << '\n';
      for (const CsdaPoint& p : csda_range(e, 10, 3000, 40))
         model << name_of(s) << ',' << p.T << ',' << p.range << '\n';

      for (double T : kEnergies) {
         const LengthStats l = simulate_lengths(s, T);
         const LengthStats mid = midpoint_lengths(s, T);
         tracks << name_of(s) << ',' << T << ',' << kTracksPerPoint << ',' << kStep << ',' << l.mean << ',' << l.rms
                << ',' << mid.mean << ',' << mid.rms << '\n';
         if (T == 50 || T == 100 || T == 300 || T == 1000 || T == 2000) {
            const double R_model = csda_range(e, T, T, 1).front().range;
            const double R_nist = interpolate(scaled, T);
            if (std::isnan(R_nist))
               std::printf("%-8s %6g %10.1f %9.1f %12.1f %12s\n", name_of(s), T, l.mean, l.rms, R_model, "(no table)");
            else
               std::printf("%-8s %6g %10.1f %9.1f %12.1f %12.1f %9.3f\n", name_of(s), T, l.mean, l.rms, R_model, R_nist,
                           l.mean / R_nist);
         }
      }
   }
}

} // namespace demo
