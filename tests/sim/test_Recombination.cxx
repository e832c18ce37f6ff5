#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "TVector3.h"
#include "tesrak/sim/BatchRun.h"
#include "tesrak/LAr.h"
#include "tesrak/Recombination.h"
#include "tesrak/sim/TrackSimulator.h"

namespace {

using Tesrak::Recombination;
using Tesrak::RecombinationModel;

// The liquid's density in g/cm^3 at temperature t (K): the linear fit the
// library uses for argon, 1.928 - 0.00615 t.
double rho(double t) { return 1.928 - 0.00615 * t; }

// The published formulas, written out with dE/dx in MeV/cm and E in kV/cm.
// ArgoNeuT, JINST 8 (2013) P08005: R = ln(alpha + xi) / xi.
double box(double dEdx_cm, double E, double t)
{
   const double xi = 0.212 * dEdx_cm / (rho(t) * E);
   return std::log(0.93 + xi) / xi;
}
// ICARUS, NIM A 523 (2004) 275: R = A / (1 + k dE/dx / (rho E)).
double birks(double dEdx_cm, double E, double t) { return 0.800 / (1 + 0.0486 * dEdx_cm / (rho(t) * E)); }

struct Case {
   double dEdx_cm; // MeV/cm
   double E;       // kV/cm
   double t;       // K
};
// From a minimum-ionising muon (2.1 MeV/cm) to a stopping proton's last
// millimetre, at the fields of running detectors.
const Case kCases[] = {{1.5, 0.5, 87.8},  {2.1, 0.5, 87.8},   {2.1, 0.273, 88.0}, {2.1, 0.1, 87.8},
                       {2.1, 1.0, 87.8},  {5.0, 0.5, 87.8},   {10.0, 0.5, 87.8},  {30.0, 0.5, 87.8},
                       {30.0, 0.273, 88.0}, {100.0, 0.5, 89.0}, {2.1, 0.5, 84.0},   {2.1, 0.5, 92.0}};

TEST(Recombination, EqualsThePublishedFormulas)
{
   for (const Case& c : kCases) {
      const double dEdx = c.dEdx_cm / 10, field = c.E * 1e-4; // internal units
      const double b = box(c.dEdx_cm, c.E, c.t), k = birks(c.dEdx_cm, c.E, c.t);
      // Rounding only: a few units in the last place.
      EXPECT_NEAR(Tesrak::recombination_modified_box(dEdx, field, c.t), b, 1e-14 * b) << c.dEdx_cm << " " << c.E;
      EXPECT_NEAR(Tesrak::recombination_birks(dEdx, field, c.t), k, 1e-14 * k) << c.dEdx_cm << " " << c.E;
      EXPECT_NEAR(Recombination(RecombinationModel::ModifiedBox, field, c.t)(dEdx), b, 1e-14 * b);
      EXPECT_NEAR(Recombination(RecombinationModel::Birks, field, c.t)(dEdx), k, 1e-14 * k);
   }
   // Published anchors: both fits give about 0.7 for a MIP at 0.5 kV/cm
   // (ArgoNeuT's fig. 7; ICARUS's fig. 6).
   EXPECT_NEAR(box(2.1, 0.5, 87.8), 0.70, 0.02);
   EXPECT_NEAR(birks(2.1, 0.5, 87.8), 0.70, 0.02);
}

// ICARUS's ellipsoid modified Box (P. Abratenko et al., arXiv:2407.12969,
// 2024): the modified Box with beta(phi) = beta_90 / sqrt(sin^2 phi +
// cos^2 phi / R^2), phi the angle between the track and the drift field;
// alpha = 0.904, beta_90 = 0.204 (kV/cm)(g/cm^2)/MeV, R = 1.25.
double ellipsoid_box(double dEdx_cm, double phi, double E, double t, double alpha = 0.904, double beta_90 = 0.204,
                     double R = 1.25)
{
   const double s = std::sin(phi), c = std::cos(phi);
   const double beta = beta_90 / std::sqrt(s * s + c * c / (R * R));
   const double xi = beta * dEdx_cm / (rho(t) * E);
   return std::log(alpha + xi) / xi;
}

TEST(Recombination, EllipsoidBoxEqualsThePublishedFormula)
{
   const double pi = std::acos(-1.0), degree = pi / 180;
   const Recombination emb(RecombinationModel::EllipsoidModifiedBox, 0.5e-4, 87.8);
   EXPECT_TRUE(emb.depends_on_angle());
   for (const Case& c : kCases)
      for (const double phi_deg : {0.0, 10.0, 30.0, 45.0, 60.0, 80.0, 90.0, 120.0, 180.0}) {
         const double phi = phi_deg * degree, dEdx = c.dEdx_cm / 10, field = c.E * 1e-4;
         const double expected = ellipsoid_box(c.dEdx_cm, phi, c.E, c.t);
         const double got = Tesrak::recombination_ellipsoid_box(dEdx, std::cos(phi), field, c.t);
         EXPECT_NEAR(got, expected, 1e-14 * expected) << c.dEdx_cm << " " << c.E << " " << phi_deg;
         // The simulator's call is the same function, to the bit.
         EXPECT_EQ(Recombination(RecombinationModel::EllipsoidModifiedBox, field, c.t)(dEdx, std::cos(phi)), got);
      }
   // Charge along the field over charge across it at a MIP (2.1 MeV/cm) at
   // ICARUS's 0.4938 kV/cm: beta rises by R = 1.25 from 90 deg to 0 deg (the
   // column of ionisation along the field recombines more), xi = 0.625 and
   // ln(0.904 + 1.25 xi) / (1.25 ln(0.904 + xi)) = 0.983, by hand.
   EXPECT_NEAR(ellipsoid_box(2.1, 0, 0.4938, 87.8) / ellipsoid_box(2.1, pi / 2, 0.4938, 87.8), 0.983, 0.001);
   EXPECT_NEAR(Tesrak::recombination_ellipsoid_box(0.21, 1.0, 0.4938e-4, 87.8) /
                  Tesrak::recombination_ellipsoid_box(0.21, 0.0, 0.4938e-4, 87.8),
               0.983, 0.001);
   // The sign of cos phi does not matter: a track against the field is along it.
   EXPECT_EQ(emb(0.3, -0.6), emb(0.3, 0.6));
}

TEST(Recombination, EllipsoidBoxAcrossTheFieldIsTheModifiedBoxOfBeta90)
{
   const double phi90 = 0.0; // cos 90 deg
   for (const Case& c : kCases) {
      const double dEdx = c.dEdx_cm / 10, field = c.E * 1e-4;
      const double xi = 0.204 * c.dEdx_cm / (rho(c.t) * c.E);
      const double box90 = std::log(0.904 + xi) / xi;
      EXPECT_NEAR(Tesrak::recombination_ellipsoid_box(dEdx, phi90, field, c.t), box90, 1e-14 * box90);
      // The angle-free call is that of a track across the field.
      const Recombination emb(RecombinationModel::EllipsoidModifiedBox, field, c.t);
      EXPECT_EQ(emb(dEdx), emb(dEdx, phi90));
      // With ArgoNeuT's alpha and beta as the fit, across the field it is
      // ArgoNeuT's modified Box, whatever R.
      const Tesrak::EllipsoidBoxFit argoneut{0.93, 0.212, 1.7};
      const double b = Tesrak::recombination_modified_box(dEdx, field, c.t);
      EXPECT_NEAR(Tesrak::recombination_ellipsoid_box(dEdx, phi90, field, c.t, argoneut), b, 1e-15 * b);
      // R = 1, a sphere: no angle at all.
      const Tesrak::EllipsoidBoxFit sphere{0.904, 0.204, 1.0};
      for (const double cos_phi : {1.0, 0.7, 0.2, -0.9})
         EXPECT_EQ(Tesrak::recombination_ellipsoid_box(dEdx, cos_phi, field, c.t, sphere),
                   Tesrak::recombination_ellipsoid_box(dEdx, phi90, field, c.t, sphere));
   }
   // The angle-free models ignore the angle, to the bit.
   for (const RecombinationModel m : {RecombinationModel::ModifiedBox, RecombinationModel::Birks, RecombinationModel::Design}) {
      const Recombination r(m, 0.5e-4, 87.8);
      EXPECT_FALSE(r.depends_on_angle());
      for (const double dEdx : {0.0, 0.21, 3.0}) EXPECT_EQ(r(dEdx, 1.0), r(dEdx));
   }
}

TEST(Recombination, EllipsoidBoxRejectsWhatIsNotAnAngleOrAFit)
{
   const double nan = std::nan("");
   for (const double c : {1.0000001, -1.5, nan})
      EXPECT_THROW(Tesrak::recombination_ellipsoid_box(0.2, c, 0.5e-4, 87.8), std::invalid_argument) << c;
   for (const Tesrak::EllipsoidBoxFit& f : {Tesrak::EllipsoidBoxFit{0.9, 0.2, 0.0}, Tesrak::EllipsoidBoxFit{0.0, 0.2, 1.25},
                                            Tesrak::EllipsoidBoxFit{0.9, -0.2, 1.25}, Tesrak::EllipsoidBoxFit{0.9, 0.2, nan}})
      EXPECT_THROW(Tesrak::recombination_ellipsoid_box(0.2, 0.5, 0.5e-4, 87.8, f), std::invalid_argument);
   EXPECT_THROW(Tesrak::recombination_ellipsoid_box(0.2, 0.5, 0.0, 87.8), std::invalid_argument);
   EXPECT_THROW(Recombination(RecombinationModel::EllipsoidModifiedBox, 0.5e-4, 200.0), std::invalid_argument);
   // Held at 0 below its range, as the modified Box.
   EXPECT_EQ(Tesrak::recombination_ellipsoid_box(0.0, 0.5, 0.5e-4, 87.8), 0.0);
}

// Charge over deposited energy of a batch, sum dQ / sum dE, with its standard
// error as a ratio estimator over independent tracks (the delta method:
// se^2 = n / (n - 1) sum_j (Q_j - r E_j)^2 / (sum_j E_j)^2).
struct ChargePerEnergy {
   double r, se;
};
ChargePerEnergy charge_per_energy(const Tesrak::TrackBatch& b)
{
   const Tesrak::TrackBatch::Sums sums = b.track_sums();
   double E = 0, Q = 0;
   for (std::size_t j = 0; j < sums.dE.size(); ++j) E += sums.dE[j], Q += sums.dQ[j];
   const double r = Q / E, n = static_cast<double>(sums.dE.size());
   double s2 = 0;
   for (std::size_t j = 0; j < sums.dE.size(); ++j) s2 += (sums.dQ[j] - r * sums.dE[j]) * (sums.dQ[j] - r * sums.dE[j]);
   return {r, std::sqrt(s2 * n / (n - 1)) / E};
}

// Straight protons of 300 MeV over their first 5 cm (dE/dx about 3.6 MeV/cm,
// Vavilov losses of a few percent spread), one batch along the drift field
// and one across it, of independent seeds: the ratio of their charge per
// energy is the formula's R(phi = 0) / R(phi = 90 deg) at their mean dE/dx.
// Tolerance: 4 standard errors of the ratio from the two batches (together
// about 0.03 % for 4000 tracks each), plus 1e-4 for taking R at the mean dE/dx
// rather than averaging it over the spread of the losses (the ratio moves by
// 4e-5 between the two, worked out from the same formula).
TEST(Recombination, TracksAlongAndAcrossTheDriftFieldAsTheEllipsoidPredicts)
{
   const double pi = std::acos(-1.0);
   Tesrak::TrackOptions o;
   o.species = 4;
   o.step = 5;
   o.scattering = false;
   o.max_length = 50;
   o.recombination = RecombinationModel::EllipsoidModifiedBox;
   o.drift_direction = TVector3(0, 0, -3); // any length, either sense
   // The primary's own steps at their drawn dE/dx, as the formula is written:
   // with delta rays the soft column recombines at the restricted mean and
   // the delta electrons go every way, which dilutes the angle's effect.
   o.delta_rays = false;
   const Tesrak::TrackSimulator sim(o);
   const std::size_t n = 4000;
   const auto batch = [&](const TVector3& dir, std::uint64_t seed) {
      return sim.simulate_batch(std::vector<double>(n, 300.0), std::vector<TVector3>(n, TVector3(0, 0, 0)),
                                std::vector<TVector3>(n, dir),
                                Tesrak::BatchRun().set_tracks(n).set_seed(seed).set_threads(2));
   };
   const Tesrak::TrackBatch along = batch(TVector3(0, 0, 1), 1), across = batch(TVector3(1, 1, 0), 2);
   const ChargePerEnergy a = charge_per_energy(along), c = charge_per_energy(across);

   double dE = 0, dx = 0;
   for (const Tesrak::TrackBatch* b : {&along, &across})
      for (std::size_t k = 0; k < b->dE.size(); ++k) dE += b->dE[k], dx += b->dx[k];
   const double dEdx_cm = 10 * dE / dx;
   ASSERT_NEAR(dEdx_cm, 3.6, 0.2);
   const double predicted = ellipsoid_box(dEdx_cm, 0, 0.5, 87.8) / ellipsoid_box(dEdx_cm, pi / 2, 0.5, 87.8);
   const double ratio = a.r / c.r, se = ratio * std::hypot(a.se / a.r, c.se / c.r);
   EXPECT_LT(se, 5e-4);
   EXPECT_NEAR(ratio, predicted, 4 * se + 1e-4) << "se " << se;
   // Clearly an effect of the angle: 5 % less charge along the field.
   EXPECT_NEAR(predicted, 0.95, 0.005);

   // The angle-free models give both the same charge, to the bit, whatever
   // the drift direction (the same seed for both).
   Tesrak::TrackOptions box = o;
   box.recombination = RecombinationModel::ModifiedBox;
   const Tesrak::TrackSimulator box_sim(box);
   const auto box_batch = [&](const TVector3& dir) {
      return box_sim.simulate_batch({300.0}, {TVector3(0, 0, 0)}, {dir}, Tesrak::BatchRun().set_tracks(1).set_seed(3));
   };
   EXPECT_EQ(box_batch(TVector3(0, 0, 1)).dQ, box_batch(TVector3(1, 0, 0)).dQ);
}

TEST(Recombination, DesignCallIsTheDesignsBirks)
{
   const Tesrak::LAr lar;
   const Recombination design(RecombinationModel::Design, 0.5e-4, 87.8); // field and temperature unused
   for (const double dEdx : {0.0, 0.15, 0.21, 1.0, 3.0, 10.0}) {
      const double expected = lar.recombine_Birks(dEdx * 1.391, 88.0, 2.7300000000000003e-05, 1);
      EXPECT_EQ(Tesrak::recombination_design(dEdx), expected);
      EXPECT_EQ(design(dEdx), expected);
   }
   // The design's call against Box at its own field and temperature: 0.92 at
   // a MIP, 0.74 at 30 MeV/cm, by hand from the two formulas.
   const Recombination box(RecombinationModel::ModifiedBox, 2.73e-5, 88.0);
   EXPECT_NEAR(design(0.21) / box(0.21), 0.92, 0.01);
   EXPECT_NEAR(design(3.0) / box(3.0), 0.74, 0.01);
}

TEST(Recombination, BoxHeldAtZeroBelowItsRange)
{
   // xi <= 1 - alpha = 0.07: ln(alpha + xi) <= 0.
   const double field = 0.5e-4, t = 87.8;
   const double edge = 0.07 * rho(t) * 0.5 / 0.212 / 10; // MeV/mm
   EXPECT_EQ(Tesrak::recombination_modified_box(0.5 * edge, field, t), 0.0);
   EXPECT_EQ(Tesrak::recombination_modified_box(0.0, field, t), 0.0);
   EXPECT_GT(Tesrak::recombination_modified_box(1.5 * edge, field, t), 0.0);
   EXPECT_TRUE(std::isnan(Tesrak::recombination_modified_box(std::nan(""), field, t)));
   // Birks at zero loss: the plateau A.
   EXPECT_EQ(Tesrak::recombination_birks(0.0, field, t), 0.8);
}

TEST(Recombination, RejectsFieldsAndTemperaturesOutsideTheModel)
{
   const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
   for (const double f : {0.0, -1e-4, nan, inf}) {
      EXPECT_THROW(Tesrak::recombination_modified_box(0.2, f, 87.8), std::invalid_argument) << f;
      EXPECT_THROW(Tesrak::recombination_birks(0.2, f, 87.8), std::invalid_argument) << f;
      EXPECT_THROW(Recombination(RecombinationModel::Birks, f, 87.8), std::invalid_argument) << f;
   }
   for (const double t : {80.0, 160.0, nan}) {
      EXPECT_THROW(Tesrak::recombination_modified_box(0.2, 0.5e-4, t), std::invalid_argument) << t;
      EXPECT_THROW(Recombination(RecombinationModel::ModifiedBox, 0.5e-4, t), std::invalid_argument) << t;
   }
   EXPECT_THROW(Recombination(static_cast<RecombinationModel>(7), 0.5e-4, 87.8), std::invalid_argument);
}

TEST(Recombination, ScintillationCountsExcitonsAndRecombinedElectrons)
{
   // Doke et al., Jpn. J. Appl. Phys. 41 (2002) 1538: N_ex / N_i = 0.21 and
   // W_ph = 19.5 eV, so 1 MeV makes N_i = 1 / 23.6 eV ionisations and
   // 0.21 N_i excitons (to the rounding of 0.21).
   const double Ni = 1.0 / 2.36e-5;
   EXPECT_NEAR(Tesrak::scintillation_photons(1.0, Ni), 0.21 * Ni, 0.002 * Ni); // no recombination
   EXPECT_NEAR(Tesrak::scintillation_photons(1.0, 0.0), 1.21 * Ni, 0.002 * Ni); // all recombine
}

} // namespace
