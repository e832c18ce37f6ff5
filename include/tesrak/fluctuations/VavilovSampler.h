#ifndef TESRAK_FLUCTUATIONS_VAVILOVSAMPLER_H
#define TESRAK_FLUCTUATIONS_VAVILOVSAMPLER_H

#include <vector>

#include "TRandom.h"
#include "tesrak/Export.h"

/// @file
/// Fast draws from Vavilov's distribution by tabulated quantiles.

namespace Tesrak {

namespace detail {
struct LossSamplers;
struct VavilovSamplerImage;
}

/// Draws Landau's lambda from the Vavilov distribution restricted to
/// [kLow, kHigh] (see vavilov_restricted_cdf), for kappa in [0.01, 10] and
/// beta2 in [0, 1], with the parameters changing from call to call.
///
/// The quantile function is tabulated once, at nodes in ln kappa, beta2 and
/// u, and interpolated by cubic Lagrange polynomials in all three: a draw
/// costs one logarithm and a few dozen multiply-adds, whatever the
/// parameters. The u nodes are uniform within each octave of u and of 1 - u
/// (found from the floating-point exponent), so that the steep tails of the
/// quantile function are followed with the same relative resolution as its
/// middle. |F_r(quantile(u)) - u| stays below 1e-4 between the nodes.
///
/// Parameters outside the range are taken at its nearest end, u outside
/// (0, 1) at 0 or 1; a NaN argument gives NaN.
///
/// full_quantile and sample_full draw from the whole distribution instead,
/// whose mean is the mean of Landau's variable, gamma - 1 - ln kappa - beta2
/// (to 3e-5 measured): above 40 a second table of the same layout holds the
/// quantiles of the upper tail, which reaches the end of the numerical
/// support (several times 1/kappa, lambda ~ 400 at kappa = 0.01), and its
/// probability p_hi is tabulated at the same parameter nodes (1.7 % at
/// kappa = 0.01, beta2 = 0; below 1e-10, taken as none, from kappa ~ 0.13
/// on). (0, 1) is laid out as [body | upper tail]: u < 1 - p_hi is drawn from
/// the body through the restricted quantile at u / (1 - p_hi), the top p_hi
/// from the tail. The weight 1 / (1 - p_hi) comes bilinearly from a grid
/// uniform in kappa and beta2, so that a draw need not wait for ln kappa
/// before placing its uniform. Within [-5, 40] the full draw therefore
/// follows the restricted distribution exactly; where there is no tail it is
/// the restricted draw itself, bit for bit. Below -5 lies less than 1e-11 of the probability
/// anywhere in the range (under a 32-bit uniform's resolution): not drawn.
class TESRAK_EXPORT VavilovSampler {
public:
   static constexpr double kLow = -5.0;       ///< lower end of the restricted window, lambda
   static constexpr double kHigh = 40.0;      ///< upper end of the restricted window, lambda
   static constexpr double kKappaMin = 0.01;  ///< smallest kappa tabulated
   static constexpr double kKappaMax = 10.0;  ///< largest kappa tabulated

   /// The shared sampler. Its tables were computed when the library was
   /// built, by this class's own constructor below run as a build step, and
   /// are linked into the library: the first call costs well under a
   /// millisecond. (Should the linked tables be unusable, it builds them once,
   /// thread-safely, on first use.) Never destroyed.
   static const VavilovSampler& instance();
   /// Whether instance() uses the tables linked into the library.
   static bool instance_is_linked();

   /// Builds the tables at run time: 0.3 s on one core (86 x 8 columns of
   /// 2 x 422 quantiles, 4.6 MB). The reference the linked tables are checked
   /// against; prefer instance().
   VavilovSampler();

   /// Whether two samplers hold the same tables, bit for bit.
   bool same_tables_as(const VavilovSampler& other) const;

   /// Inverse of the restricted distribution function, u in (0, 1).
   /// Dimensionless; this and the other draws throw nothing.
   /// @param u     probability
   /// @param kappa xi / T_max (clamped to [kKappaMin, kKappaMax])
   /// @param beta2 (v/c)^2 (clamped to [0, 1])
   /// @return lambda in [kLow, kHigh]
   double quantile(double u, double kappa, double beta2) const;
   /// quantile at one uniform drawn from rng.
   /// @return lambda in [kLow, kHigh]
   double sample(double kappa, double beta2, TRandom& rng) const { return quantile(rng.Rndm(), kappa, beta2); }

   /// Inverse of the full distribution function (no window), u in (0, 1).
   /// @param u     probability
   /// @param kappa xi / T_max (clamped to [kKappaMin, kKappaMax])
   /// @param beta2 (v/c)^2 (clamped to [0, 1])
   /// @return lambda, >= kLow
   double full_quantile(double u, double kappa, double beta2) const;
   /// full_quantile at one uniform drawn from rng.
   /// @return lambda, >= kLow
   double sample_full(double kappa, double beta2, TRandom& rng) const
   {
      return full_quantile(rng.Rndm(), kappa, beta2);
   }
   /// Interpolated probability of lambda > kHigh (0 below 1e-10).
   double upper_tail_probability(double kappa, double beta2) const;

   /// @name The table's nodes, for inspection
   ///@{

   static constexpr int kKappaNodes = 86;     ///< nodes in ln kappa
   static constexpr int kBeta2Nodes = 8;      ///< nodes in beta2
   static constexpr int kOctaves = 20;        ///< u down to 2^-20 on either side
   static constexpr int kPerOctave = 10;       ///< intervals per octave
   /// The kappa of node i, 0 <= i < kKappaNodes.
   static double kappaNode(int i);
   /// The beta2 of node j, 0 <= j < kBeta2Nodes.
   static double beta2Node(int j);
   /// The u of node k of one parameter node's column (0 <= k < uNodes()).
   static double uNode(int k);
   /// Number of u nodes of one column.
   static constexpr int uNodes() { return 2 * kPerSide; }
   ///@}

private:
   /// Per side: the values at v = 0 and v = 2^-kOctaves, then kOctaves - 1
   /// octaves [2^e, 2^(e+1)), e = -kOctaves .. -2, each with its two ends.
   static constexpr int kPerSide = 2 + (kOctaves - 1) * (kPerOctave + 1);

   // The rare draws from the tails, kept out of the common path.
#if defined(__GNUC__)
   __attribute__((noinline))
#endif
   TESRAK_LOCAL double tailQuantile(double u, double r, const void* stencil) const;

   // For the loss draws of Eloss, which have ln kappa at hand: ln_kappa is
   // std::log of kappa clamped onto [kKappaMin, kKappaMax] (quantileLn takes
   // kappa clamped), and the result is that of quantile / full_quantile, bit
   // for bit, one logarithm sooner. No NaN check.
   friend struct detail::LossSamplers;
   TESRAK_LOCAL double quantileLn(double u, double kappa, double ln_kappa, double beta2) const;
   TESRAK_LOCAL double fullQuantileLn(double u, double kappa, double ln_kappa, double beta2) const;

   friend struct detail::VavilovSamplerImage;
   struct Linked {};
   TESRAK_LOCAL explicit VavilovSampler(Linked);
   TESRAK_LOCAL void pointAtOwnTables();

   /// The tables the draws read: the vectors below, or the linked image.
   const double* pTable = nullptr;
   const double* pUpper = nullptr;
   const double* pTails = nullptr;
   const double* pWeights = nullptr;

   std::vector<double> fTable;  ///< [kappa][u][beta2], the body [kLow, kHigh]
   std::vector<double> fUpper;  ///< the same for [kHigh, end of the support]
   /// [kappa][beta2][2]: 1 / (1 - p_hi) and p_hi.
   std::vector<double> fTails;
   double fTailFree = 0;  ///< no tail in the stencil of any kappa from here on
   /// 1 / (1 - p_hi) on a grid uniform in kappa over [kKappaMin, fTailFree]
   /// and in beta2, interpolated bilinearly: [kappa][beta2].
   static constexpr int kWeightKappaNodes = 257, kWeightBeta2Nodes = 29;
   double fWeightStep = 0, fInvWeightStep = 0;
   std::vector<double> fWeights;
   TESRAK_LOCAL double tailWeight(double kappa, double beta2) const;  ///< from the parameter nodes
   TESRAK_LOCAL double weightRatio(double kappa, double beta2) const; ///< 1 / (1 - p_hi) from fWeights
};

} // namespace Tesrak

#endif
