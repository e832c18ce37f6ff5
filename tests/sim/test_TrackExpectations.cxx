// The simulator's expectations along a stopping track, as functions of the
// residual range, against their definitions and outside references.
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tesrak/Eloss.h"
#include "tesrak/sim/TrackSimulator.h"

namespace {

using Tesrak::TrackOptions;
using Tesrak::TrackSimulator;

TrackSimulator simulator(const char* species)
{
   TrackOptions o;
   o.delta_rays = false; // one track per start: the stepping core without delta rays
   o.species = Tesrak::species_from_name(species);
   return TrackSimulator(o);
}

TEST(EnergyAtResidualRange, InvertsTheCsdaRange)
{
   for (const char* species : {"electron", "muon", "proton", "deuteron"}) {
      const TrackSimulator sim = simulator(species);
      for (const double R : {1e-6, 0.01, 0.5, 1.0, 4.0, 37.0, 1e3, 1e5, 1e8}) {
         const double T = sim.energy_at_residual_range(R);
         EXPECT_NEAR(sim.csda_range(T), R, 1e-12 * R) << species << " " << R << " mm";
      }
      EXPECT_EQ(sim.energy_at_residual_range(0), 0.0);
      EXPECT_EQ(sim.energy_at_residual_range(-1), 0.0);
      EXPECT_THROW(sim.energy_at_residual_range(std::nan("")), std::invalid_argument);
      EXPECT_THROW(sim.energy_at_residual_range(HUGE_VAL), std::invalid_argument);
      EXPECT_THROW(sim.expected_dEdx(0), std::invalid_argument);
   }
}

// NIST PSTAR's CSDA ranges of protons in argon (NIST Standard Reference
// Database 124, default energy grid: column 5 of
// input_data_files/proton_argon.dat, g/cm^2; 1.38803 g/cm^3 the liquid at
// 87.8 K). The range agrees with PSTAR's within 3 % above 20 MeV
// (tests/mcs/test_TrackBounds.cxx); the energy at a residual range then
// within 3 % over d ln R / d ln T, PSTAR's own slope there (1.7 to 2).
TEST(EnergyAtResidualRange, MatchesPstarForProtons)
{
   std::ifstream in(std::string(TESRAK_TABLE_DIR) + "/proton_argon.dat");
   std::vector<double> T, R;
   double f[7];
   while (in >> f[0] >> f[1] >> f[2] >> f[3] >> f[4] >> f[5] >> f[6]) {
      T.push_back(f[0]);
      R.push_back(f[4] / 1.38803 * 10); // mm
   }
   ASSERT_GT(T.size(), 100u);
   const TrackSimulator sim = simulator("proton");
   int checked = 0;
   for (std::size_t i = 1; i + 1 < T.size(); ++i) {
      if (T[i] < 20 || T[i] > 2000) continue;
      const double slope = std::log(R[i + 1] / R[i - 1]) / std::log(T[i + 1] / T[i - 1]);
      EXPECT_NEAR(sim.energy_at_residual_range(R[i]) / T[i], 1, 0.03 / slope) << T[i] << " MeV";
      ++checked;
   }
   EXPECT_GT(checked, 30);
}

// The modified Box model as ArgoNeuT published it (JINST 8 (2013) P08005):
// R = ln(alpha + xi) / xi, xi = beta (dE/dx) / (rho E), alpha = 0.93,
// beta = 0.212 (kV/cm)(g/cm^2)/MeV, dE/dx in MeV/cm, E in kV/cm; rho in
// g/cm^3 by the linear fit 1.928 - 0.00615 t the library uses for the liquid.
// 23.6 eV per ionisation electron (Miyajima et al., Phys. Rev. A 9 (1974) 1438).
double box_dQdx(double dEdx_mm, double E_kV_cm, double t)
{
   const double xi = 0.212 * dEdx_mm * 10 / ((1.928 - 0.00615 * t) * E_kV_cm);
   return std::log(0.93 + xi) / xi * dEdx_mm / 23.6e-6;
}

TEST(ExpectedDQdx, IsTheModifiedBoxChargeOfTheMeanLoss)
{
   struct Case {
      const char* species;
      double field_kV_cm, temperature;
   };
   for (const Case c : {Case{"proton", 0.5, 87.8}, Case{"muon", 0.273, 89.0}, Case{"proton", 1.0, 85.0}}) {
      TrackOptions o;
      o.delta_rays = false; // one track per start: the stepping core without delta rays
      o.species = Tesrak::species_from_name(c.species);
      o.field = c.field_kV_cm * 1e-4;
      o.temperature = c.temperature;
      const TrackSimulator sim(o);
      const Tesrak::Eloss e(o.species, Tesrak::Eloss::NoReseed{});
      for (const double R : {0.5, 1.0, 3.0, 10.0, 100.0, 1000.0}) {
         const double T = sim.energy_at_residual_range(R);
         const double dEdx = sim.expected_dEdx(R);
         // Heavy species: the Bethe mean, within the interpolation of the
         // simulator's tables (1e-4).
         EXPECT_NEAR(dEdx, e.get_mean_dEdx(T, 0), 1e-4 * dEdx) << c.species << " " << R;
         const double q = box_dQdx(dEdx, c.field_kV_cm, c.temperature);
         EXPECT_NEAR(sim.expected_dQdx(R), q, 1e-12 * q) << c.species << " " << R;
      }
   }
}

// Electrons deposit only their collision loss: NIST ESTAR's collision
// stopping power of argon (input_data_files/electron_argon.dat, column 2,
// MeV cm^2/g, with 1.38803 g/cm^3 the liquid at 87.8 K) between 0.1 and
// 2 MeV, where the liquid's density effect, which ESTAR's gas lacks, lowers
// it by 2 % at most; and not the total (column 4), of which the collision
// loss is less than half from 100 MeV on.
TEST(ExpectedDEdx, IsTheCollisionPartForElectrons)
{
   std::ifstream in(std::string(TESRAK_TABLE_DIR) + "/electron_argon.dat");
   const TrackSimulator sim = simulator("electron");
   double T, col, rad, total, range;
   int checked = 0;
   while (in >> T >> col >> rad >> total >> range) {
      const double dEdx = sim.expected_dEdx(sim.csda_range(T));
      if (T >= 100) {
         EXPECT_LT(dEdx, 0.5 * total * 0.138803) << T << " MeV";
      }
      if (T < 0.1 || T > 2) continue;
      EXPECT_NEAR(dEdx / (col * 0.138803), 1, 0.02) << T << " MeV";
      ++checked;
   }
   EXPECT_GT(checked, 8);
}

} // namespace
