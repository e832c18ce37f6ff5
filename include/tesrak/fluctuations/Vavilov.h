#ifndef TESRAK_FLUCTUATIONS_VAVILOV_H
#define TESRAK_FLUCTUATIONS_VAVILOV_H

#include "tesrak/Export.h"

/// @file
/// Vavilov's distribution of a step's energy loss.

namespace Tesrak {

/// Vavilov's distribution of the energy loss in a step, in Landau's variable
///   lambda = (Delta - Delta_mean) / xi - ln kappa - beta2 - 1 + gamma,
/// with kappa = xi / T_max and beta2 = v^2 / c^2. It tends to the Landau
/// distribution as kappa -> 0 and to a Gaussian of mean gamma - 1 - ln kappa -
/// beta2 and variance (1 - beta2/2) / kappa for large kappa.
///
/// Valid for kappa in [0.01, 10] and beta2 in [0, 1]; NaN outside (or for a
/// NaN argument). Absolute errors below 1e-12 for the density and the
/// distribution function over lambda in [-5, 40] (compared with an
/// independent computation).
///
/// Each call for a new (kappa, beta2) computes the characteristic function on
/// a frequency grid (tens of microseconds to a millisecond); the last one is
/// kept per thread, so many lambda at the same parameters are cheap.
/// Dimensionless; throws nothing (NaN for bad arguments), as every function
/// of this header.
/// @param lambda Landau's variable
/// @param kappa  xi / T_max, 0.01 to 10
/// @param beta2  (v/c)^2, 0 to 1
/// @return the density at lambda
TESRAK_EXPORT double vavilov_pdf(double lambda, double kappa, double beta2);
/// The distribution function of Vavilov's distribution, with the range,
/// accuracy and cost of vavilov_pdf.
/// @param lambda Landau's variable
/// @param kappa  xi / T_max, 0.01 to 10
/// @param beta2  (v/c)^2, 0 to 1
/// @return probability in [0, 1]
TESRAK_EXPORT double vavilov_cdf(double lambda, double kappa, double beta2);

/// The distribution restricted to [-5, 40] and renormalised:
///   (F(lambda) - F(-5)) / (F(40) - F(-5)), 0 below -5 and 1 above 40.
/// This is what VavilovSampler draws from.
/// @param lambda Landau's variable
/// @param kappa  xi / T_max, 0.01 to 10
/// @param beta2  (v/c)^2, 0 to 1
/// @return probability in [0, 1]
TESRAK_EXPORT double vavilov_restricted_cdf(double lambda, double kappa, double beta2);

} // namespace Tesrak

#endif
