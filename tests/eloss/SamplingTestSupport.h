#ifndef TESRAK_TESTS_ELOSS_SAMPLINGTESTSUPPORT_H
#define TESRAK_TESTS_ELOSS_SAMPLINGTESTSUPPORT_H

#include <cmath>

#include "TRandom3.h"
#include "tesrak/Eloss.h"

namespace SamplingTest {

using Tesrak::Eloss;

// The process-wide choice of draws set for the lifetime of the object.
class ProcessWideDraws {
public:
   explicit ProcessWideDraws(bool mean_conserving) : saved_(Eloss::get_mean_conserving_fluctuations())
   {
      Eloss::set_mean_conserving_fluctuations(mean_conserving);
   }
   ~ProcessWideDraws() { Eloss::set_mean_conserving_fluctuations(saved_); }
   ProcessWideDraws(const ProcessWideDraws&) = delete;
   ProcessWideDraws& operator=(const ProcessWideDraws&) = delete;

private:
   bool saved_;
};

// The design's draws (unbounded Landau, Vavilov restricted to [-5, 40],
// negative losses included) for the lifetime of the object.
class DesignDraws : public ProcessWideDraws {
public:
   DesignDraws() : ProcessWideDraws(false) {}
};

// Forwards to a Mersenne Twister and counts the draws asked of it: the
// uniforms, normals and Landau draws that a caller takes, not the uniforms
// that a normal or Landau draw takes inside.
class CountingRandom : public TRandom3 {
public:
   using TRandom3::TRandom3;
   Double_t Rndm() override
   {
      if (inner_ == 0) ++uniforms;
      return TRandom3::Rndm();
   }
   Double_t Gaus(Double_t mean, Double_t sigma) override
   {
      ++gaus;
      const Inner inner(inner_);
      return TRandom3::Gaus(mean, sigma);
   }
   Double_t Landau(Double_t mpv, Double_t sigma) override
   {
      ++landau;
      const Inner inner(inner_);
      return TRandom3::Landau(mpv, sigma);
   }
   void Reset() { uniforms = gaus = landau = 0; }
   int uniforms = 0, gaus = 0, landau = 0;

private:
   struct Inner {
      explicit Inner(int& depth) : depth_(depth) { ++depth_; }
      ~Inner() { --depth_; }
      Inner(const Inner&) = delete;
      Inner& operator=(const Inner&) = delete;
      int& depth_;
   };
   int inner_ = 0;
};

// Step parameters from the textbook expressions (PDG Review of Particle
// Physics, "Passage of particles through matter": T_max, xi = K/2 Z/A rho
// dx / beta2 with K = 0.307075 MeV cm^2/mol = 30.7075 MeV mm^2/mol, Z = 18,
// A = 39.948 g/mol in internal grams), the mean from get_mean_dEdx; lambda0
// is Landau's variable below which the loss is negative, sigma2 Bohr's
// variance of dE/dx.
struct Step {
   double kappa, beta2, xi, Tmax, mean, lambda0, sigma2;
};

inline Step Parameters(const Eloss& e, double T, double dx)
{
   const double M = e.get_mass(), me = 0.510998918;
   const double gamma = 1 + T / M, bg2 = gamma * gamma - 1, r = me / M;
   const double Tmax = 2 * me * bg2 / (1 + 2 * gamma * r + r * r);
   const double beta2 = bg2 / (gamma * gamma);
   const double xi = 0.5 * 30.7075 * 18 / 2.493358273831664e23 / beta2 * dx * e.get_density();
   const double kappa = xi / Tmax, mean = e.get_mean_dEdx(T, 0);
   const double lambda0 = -(std::log(kappa) + beta2 + 0.422784) - mean * dx / xi;
   return {kappa, beta2, xi, Tmax, mean, lambda0, xi * Tmax * (1 - 0.5 * beta2) / (dx * dx)};
}

// Landau's variable of a sampled dE/dx.
inline double LambdaOf(const Step& s, double dEdx, double dx)
{
   return (dEdx - s.mean) * dx / s.xi - std::log(s.kappa) - s.beta2 - 0.422784;
}

// Continuous-slowing-down range (mm) of the model's mean loss from T down to
// `low` MeV, by Simpson's rule in ln T over n intervals, plus the rest below
// `low` taken at its stopping power; and Bohr's range straggling (mm).
struct RangeEstimate {
   double range, straggling;
};

inline RangeEstimate CsdaRange(const Eloss& e, double T, double low, int n)
{
   const double a = std::log(low), b = std::log(T), h = (b - a) / n;
   double range = 0, variance = 0;
   for (int i = 0; i <= n; ++i) {
      const double t = std::exp(a + i * h);
      const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
      const double S = e.get_mean_dEdx(t, 0);
      const Step s = Parameters(e, t, 1.0);
      range += w * t / S;
      variance += w * t * s.sigma2 / (S * S * S);
   }
   return {range * h / 3 + low / e.get_mean_dEdx(low, 0), std::sqrt(variance * h / 3)};
}

} // namespace SamplingTest

#endif
