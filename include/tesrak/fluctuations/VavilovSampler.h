#ifndef TESRAK_FLUCTUATIONS_VAVILOVSAMPLER_H
#define TESRAK_FLUCTUATIONS_VAVILOVSAMPLER_H

#include <vector>

#include "TRandom.h"
#include "tesrak/Export.h"

namespace Tesrak {

// Draws Landau's lambda from the Vavilov distribution restricted to
// [kLow, kHigh] (see vavilov_restricted_cdf), for kappa in [0.01, 10] and
// beta2 in [0, 1], with the parameters changing from call to call.
//
// The quantile function is tabulated once, at nodes in ln kappa, beta2 and
// u, and interpolated by cubic Lagrange polynomials in all three: a draw
// costs one logarithm and a few dozen multiply-adds, whatever the
// parameters. The u nodes are uniform within each octave of u and of 1 - u
// (found from the floating-point exponent), so that the steep tails of the
// quantile function are followed with the same relative resolution as its
// middle. |F_r(quantile(u)) - u| stays below 1e-4 between the nodes.
//
// Parameters outside the range are taken at its nearest end, u outside
// (0, 1) at 0 or 1; a NaN argument gives NaN.
class TESRAK_EXPORT VavilovSampler {
public:
   static constexpr double kLow = -5.0, kHigh = 40.0;
   static constexpr double kKappaMin = 0.01, kKappaMax = 10.0;

   // The shared sampler, built on first use.
   static const VavilovSampler& instance();

   // Builds the table: 0.2 s on one core (86 x 8 columns of 422 quantiles,
   // 2.3 MB); prefer instance().
   VavilovSampler();

   // Inverse of the restricted distribution function, u in (0, 1).
   double quantile(double u, double kappa, double beta2) const;
   double sample(double kappa, double beta2, TRandom& rng) const { return quantile(rng.Rndm(), kappa, beta2); }

   // The table's nodes, for inspection.
   static constexpr int kKappaNodes = 86;
   static constexpr int kBeta2Nodes = 8;
   static constexpr int kOctaves = 20;        // u down to 2^-20 on either side
   static constexpr int kPerOctave = 10;       // intervals per octave
   static double kappaNode(int i);
   static double beta2Node(int j);
   // The u of node k of one parameter node's column (0 <= k < uNodes()).
   static double uNode(int k);
   static constexpr int uNodes() { return 2 * kPerSide; }

private:
   // Per side: the values at v = 0 and v = 2^-kOctaves, then kOctaves - 1
   // octaves [2^e, 2^(e+1)), e = -kOctaves .. -2, each with its two ends.
   static constexpr int kPerSide = 2 + (kOctaves - 1) * (kPerOctave + 1);

   std::vector<double> fTable;  // [kappa][beta2][u]
};

} // namespace Tesrak

#endif
