// The deuteron, a row of the particle table: a heavy particle of unit
// charge on the proton's stopping power at equal velocity, its range
// against NIST PSTAR's proton range scaled to it; and the charge number z
// entering the loss as z^2 and the scattering width as z, on a row of z = 2.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tesrak/Eloss.h"
#include "tesrak/Particles.h"
#include "tesrak/random/PhiloxRandom.h"
#include "tesrak/sim/TrackSimulator.h"

namespace {

using Tesrak::Eloss;

const int kDeuteron = Tesrak::species_from_name("deuteron");
const int kProton = Tesrak::species_from_name("proton");
constexpr double kRho = 1.38803;           // g/cm^3, the liquid at 87.8 K
constexpr double kElectronMass = 0.510998918; // MeV, as the library's

// Kinetic energy of a proton with the velocity of a particle of mass M and
// kinetic energy T: equal gamma - 1 = T / M.
double proton_energy(double T, double M, double Mp) { return T * Mp / M; }

// Largest energy transfer to a free electron (PDG Review of Particle
// Physics, "Passage of particles through matter").
double tmax(double T, double M)
{
   const double gamma = 1 + T / M, bg2 = gamma * gamma - 1, r = kElectronMass / M;
   return 2 * kElectronMass * bg2 / (1 + 2 * gamma * r + r * r);
}

TEST(Deuteron, IsTheStableSpinOneNucleusOfCodata)
{
   const Tesrak::Particle& d = Tesrak::particle_of_species(kDeuteron);
   EXPECT_EQ(d.mass, 1875.61294500); // MeV, CODATA 2022
   EXPECT_EQ(d.charge, 1);
   EXPECT_EQ(d.spin, 1.0);
   EXPECT_EQ(d.lifetime, 1e14); // stable
   EXPECT_FALSE(d.electron);
}

// The proton table read for the deuteron: each record moved to the energy
// of equal velocity, the stopping power kept.
TEST(Deuteron, ReadsTheProtonTableAtEqualVelocity)
{
   const Eloss d(kDeuteron, "input_data_files/proton_argon.dat");
   const Eloss p(kProton, "input_data_files/proton_argon.dat");
   const double Md = d.get_mass(), Mp = p.get_mass();
   ASSERT_EQ(d.get_table_energies().size(), p.get_table_energies().size());
   for (std::size_t i = 0; i < p.get_table_energies().size(); ++i) {
      const double Tp = p.get_table_energies()[i];
      EXPECT_NEAR(d.get_table_energies()[i], Tp * Md / Mp, 1e-9 * Tp * Md / Mp) << Tp;
      EXPECT_EQ(d.get_table_dEdx()[i], p.get_table_dEdx()[i]) << Tp;
   }
   for (double T : {0.01, 1.0, 10.0, 50.0, 200.0, 5000.0})
      EXPECT_NEAR(d.get_mean_total_dEdx(T), p.get_mean_total_dEdx(proton_energy(T, Md, Mp)),
                  1e-9 * p.get_mean_total_dEdx(proton_energy(T, Md, Mp)))
         << T;
}

// The Bethe mean depends on the velocity and z only, but for T_max's mass:
// the bracket L takes 0.5 ln(T_max) (the restricted mean's cut aside), so
// at equal velocity mean_d / mean_p - 1 = 0.5 ln(T_max,d / T_max,p) / L_p,
// at most 0.5 ln(T_max,d / T_max,p) for L_p >= 1 (1e-9 for the rounding of
// the two kinematics). The Highland width goes as 1 / (beta p): at equal
// velocity as 1 / M.
TEST(Deuteron, LosesAndScattersAsAProtonOfEqualVelocity)
{
   const Eloss d(kDeuteron, Eloss::NoReseed{});
   const Eloss p(kProton, Eloss::NoReseed{});
   const double Md = d.get_mass(), Mp = p.get_mass();
   for (double lg = -2; lg <= 5.01; lg += 0.25) {
      const double T = std::pow(10.0, lg), Tp = proton_energy(T, Md, Mp);
      SCOPED_TRACE(T);
      const double excess = d.get_mean_dEdx(T, 0) / p.get_mean_dEdx(Tp, 0) - 1;
      const double bound = 0.5 * std::log(tmax(T, Md) / tmax(Tp, Mp));
      EXPECT_GT(bound, 0);
      EXPECT_GE(excess, -1e-9);
      EXPECT_LE(excess, bound + 1e-9);
      for (double dx : {0.1, 1.0, 10.0})
         EXPECT_NEAR(d.get_mcs_angle(T, dx) * Md, p.get_mcs_angle(Tp, dx) * Mp, 1e-9 * p.get_mcs_angle(Tp, dx) * Mp);
   }
}

// NIST PSTAR's CSDA range of protons in argon, g/cm^2 (NIST Standard
// Reference Database 124, default energy grid: the fifth column of
// input_data_files/proton_argon.dat, whose README gives the provenance),
// interpolated linearly in log T and log R.
double pstar_range(double T)
{
   std::ifstream in(std::string(TESRAK_TABLE_DIR) + "/proton_argon.dat");
   std::vector<double> e, r;
   double f[7];
   while (in >> f[0] >> f[1] >> f[2] >> f[3] >> f[4] >> f[5] >> f[6]) {
      e.push_back(f[0]);
      r.push_back(f[4]);
   }
   std::size_t i = 1;
   while (i + 1 < e.size() && e[i] < T) ++i;
   const double s = std::log(r[i] / r[i - 1]) / std::log(e[i] / e[i - 1]);
   return r[i - 1] * std::exp(s * std::log(T / e[i - 1]));
}

// At equal velocity and z = 1 the deuteron's range is the proton's scaled by
// the mass: R_d(T) = (M_d / M_p) R_p(T M_p / M_d). The simulator's range of
// the Bethe mean meets it in two ways: against its own proton range within
// 2e-4 (T_max's mass dependence, as above, is 1e-4 of the range here), and
// against PSTAR within the tolerance the proton's range has in
// tests/mcs/test_TrackBounds.cxx (3 % above 20 MeV proton energy) and, at
// 200 MeV, in tests/sim/test_TrackSimulator.cxx (1 %); at 10 MeV, 5 MeV of
// proton energy, the Bethe mean without shell corrections has the proton's
// own range 3.7 % short of PSTAR's, so 5 % there.
TEST(Deuteron, CsdaRangeIsPstarsProtonRangeAtEqualVelocity)
{
   Tesrak::TrackOptions o;
   o.species = kDeuteron;
   const Tesrak::TrackSimulator deuteron(o);
   o.species = kProton;
   const Tesrak::TrackSimulator proton(o);
   const double Md = Tesrak::particle_of_species(kDeuteron).mass, Mp = Tesrak::particle_of_species(kProton).mass;
   struct Case {
      double T, tolerance;
   };
   for (const Case c : {Case{10, 0.05}, Case{50, 0.03}, Case{200, 0.01}}) {
      const double Tp = proton_energy(c.T, Md, Mp);
      const double nist_mm = Md / Mp * pstar_range(Tp) / kRho * 10;
      const double R = deuteron.csda_range(c.T);
      std::printf("deuteron %g MeV: CSDA range %.4g mm, PSTAR at equal velocity %.4g mm (%+.2f %%)\n", c.T, R, nist_mm,
                  100 * (R / nist_mm - 1));
      EXPECT_NEAR(R / (Md / Mp * proton.csda_range(Tp)), 1, 2e-4) << c.T;
      EXPECT_NEAR(R / nist_mm, 1, c.tolerance) << c.T;
   }
}

// Straight tracks of 50 MeV deuterons from the batch call, in 0.1 mm steps
// with mean-conserving losses: their mean length is the CSDA range within
// 1 %, as for the other species in tests/sim/test_TrackPhysics.cxx, with a
// standard error (straggling of 1-2 % over 400 tracks) that can see it.
TEST(Deuteron, TracksOfTheBatchEndAtTheRange)
{
   Tesrak::TrackOptions o;
   o.species = kDeuteron;
   o.step = 0.1;
   o.scattering = false;
   const Tesrak::TrackSimulator sim(o);
   Tesrak::TrackSource source;
   source.T_min = 50;
   const Tesrak::TrackBatch b =
      sim.simulate_batch(source, Tesrak::BatchRun().set_tracks(400).set_seed(17).set_threads(2));
   ASSERT_EQ(b.tracks(), 400u);
   double sum = 0, sum2 = 0;
   for (std::size_t j = 0; j < b.tracks(); ++j) {
      EXPECT_EQ(b.species[j], kDeuteron);
      sum += b.length[j];
      sum2 += b.length[j] * b.length[j];
   }
   const double n = static_cast<double>(b.tracks()), mean = sum / n;
   const double se = std::sqrt((sum2 / n - mean * mean) / (n - 1));
   const double R = sim.csda_range(50);
   EXPECT_LT(se, 0.003 * R);
   EXPECT_NEAR(mean, R, 0.01 * R);
}

// Highland's width for charge number z (PDG Review of Particle Physics,
// "Passage of particles through matter"), step s in radiation lengths:
// 13.6 MeV z / (beta p) sqrt(s) (1 + 0.038 ln(s z^2 / beta^2)).
double highland(double T, double M, double z, double dx_mm)
{
   const double gamma = 1 + T / M, p = M * std::sqrt(gamma * gamma - 1), beta = p / (gamma * M);
   const double s = dx_mm * kRho / 10 / 19.55; // argon X0 = 19.55 g/cm^2
   return 13.6 * z / (beta * p) * std::sqrt(s) * (1 + 0.038 * std::log(s * z * z / (beta * beta)));
}

// A row of charge 2 (the deuteron's mass, species 100, outside the table):
// xi, kappa and the Bethe mean four times the deuteron's, the most probable
// loss 4 (MPV + xi ln 4 / dx) (xi 4 times larger inside its logarithm),
// Highland's width by its formula for z = 2.
TEST(ChargeNumber, EntersTheLossSquaredAndTheScatteringWidthOnce)
{
   Tesrak::Particle row = Tesrak::particle_of_species(kDeuteron);
   row.species = 100;
   row.charge = 2;
   const Eloss two(row, Eloss::NoReseed{});
   const Eloss one(kDeuteron, Eloss::NoReseed{});
   const double M = row.mass;
   for (double T : {0.1, 3.0, 50.0, 500.0, 1e4}) {
      SCOPED_TRACE(T);
      EXPECT_DOUBLE_EQ(two.get_mean_dEdx(T, 0), 4 * one.get_mean_dEdx(T, 0));
      EXPECT_DOUBLE_EQ(two.get_mean_dEdx(T, 0.01), 4 * one.get_mean_dEdx(T, 0.01));
      for (double dx : {0.1, 1.0, 10.0}) {
         EXPECT_DOUBLE_EQ(two.get_kepa(T, dx), 4 * one.get_kepa(T, dx));
         const double xi = one.get_kepa(T, dx) * tmax(T, M);
         EXPECT_NEAR(two.get_MPV_dEdx(T, dx), 4 * (one.get_MPV_dEdx(T, dx) + xi * std::log(4.0) / dx),
                     1e-9 * two.get_MPV_dEdx(T, dx));
         for (const Eloss* e : {&one, &two})
            EXPECT_NEAR(e->get_mcs_angle(T, dx), highland(T, M, e->get_charge(), dx), 1e-9 * highland(T, M, 1, dx));
      }
   }
}

// The sampled loss of z = 2: in the Gauss regime (50 MeV, 1 mm: kappa about
// 13) its mean is the Bethe mean of z = 2 and its spread Bohr's,
// sqrt(xi T_max (1 - beta^2 / 2)) / dx with xi of z = 2; 20000 draws, 5
// standard errors.
TEST(ChargeNumber, SampledLossesHaveTheMeanAndSpreadOfTheCharge)
{
   Tesrak::Particle row = Tesrak::particle_of_species(kDeuteron);
   row.charge = 2;
   const Eloss two(row, Eloss::NoReseed{});
   const Eloss one(kDeuteron, Eloss::NoReseed{});
   const double T = 50, dx = 1, M = row.mass;
   ASSERT_GT(two.get_kepa(T, dx), 10);
   const double gamma = 1 + T / M, beta2 = 1 - 1 / (gamma * gamma);
   const double xi2 = 4 * one.get_kepa(T, dx) * tmax(T, M);
   const double mean = 4 * one.get_mean_dEdx(T, 0), sigma = std::sqrt(xi2 * tmax(T, M) * (1 - beta2 / 2)) / dx;
   Tesrak::PhiloxRandom rng(5, 0);
   const int n = 20000;
   double sum = 0, sum2 = 0;
   for (int i = 0; i < n; ++i) {
      const double v = two.get_dEdx(T, dx, rng);
      sum += v;
      sum2 += v * v;
   }
   const double m = sum / n, sd = std::sqrt((sum2 / n - m * m) * n / (n - 1));
   EXPECT_NEAR(m, mean, 5 * sigma / std::sqrt(n));
   EXPECT_NEAR(sd / sigma, 1, 5 / std::sqrt(2.0 * n));
}

} // namespace
