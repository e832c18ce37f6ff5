#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tesrak/LAr.h"
#include "tesrak/Recombination.h"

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
