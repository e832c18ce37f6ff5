#ifndef TESRAK_FLUCTUATIONS_TRUNCATEDLANDAU_H
#define TESRAK_FLUCTUATIONS_TRUNCATEDLANDAU_H

#include "tesrak/Export.h"

/// @file
/// The Landau distribution truncated so that its mean is the Bethe mean.

namespace Tesrak {

// The Landau distribution truncated above at lambda_max and renormalised:
//   F_t(lambda) = F(lambda) / F(lambda_max) for lambda <= lambda_max, 1 above,
// with F = landau_cdf. Below lambda_max it is the Landau distribution itself.
//
// The Landau distribution has no mean (its upper tail falls like 1/lambda^2);
// a step's loss does, because no collision transfers more than T_max. The
// energy-loss sampling therefore cuts the tail where the truncated mean
//   m(L) = Integral_-inf^L lambda phi(lambda) dlambda / F(L)
// equals the mean of Landau's variable that makes the expected loss the Bethe
// mean: m = -(ln kappa + beta2 + 1 - gamma). m(L) grows like
// ln L - (1 - gamma), so for thin steps L ~ exp(-beta2) / kappa: the cut lies
// at a loss of the order of T_max, as it should (L = 42 at m = 3.2, 88 at
// m = 4, 380 at m = 5.5).

/// F_t(lambda); NaN for a NaN argument or lambda_max <= the lower end of the
/// distribution's support (about -7.7). Dimensionless; throws nothing, as
/// every function of this header.
/// @param lambda     Landau's variable
/// @param lambda_max truncation point
/// @return probability in [0, 1]
TESRAK_EXPORT double truncated_landau_cdf(double lambda, double lambda_max);
/// Inverse of F_t for u in [0, 1]: landau_quantile(u * F(lambda_max)).
/// (Eloss::get_dEdx draws the same distribution from one uniform u as
/// landau_quantile(u) when u <= F(lambda_max), which is the unbounded draw
/// itself, and folds u in (F, 1] linearly back onto (0, F]: the quantile then
/// does not wait for the step's kappa.)
/// @param u          probability
/// @param lambda_max truncation point
/// @return lambda <= lambda_max
TESRAK_EXPORT double truncated_landau_quantile(double u, double lambda_max);

/// The truncation point L at which m(L) equals `mean`, from a table in the
/// mean with cubic interpolation (nodes every 1/32 from 2.5 to 32, computed
/// once in about 2 ms by Gauss-Legendre quadrature of lambda phi(lambda) and
/// Newton's method; above 32 the asymptotic form L = exp(m + 1 - gamma),
/// exact to 1e-12 there). The truncated mean at the returned L agrees with
/// `mean` to 1e-9 (measured worst 4e-10, against an independent quadrature
/// of the distribution function). NaN below 2.5 (L would be
/// below 22, outside the energy-loss use) and for NaN; +inf for +inf.
/// @param mean wanted mean of the truncated distribution, >= 2.5
/// @return truncation point L
TESRAK_EXPORT double landau_truncation_for_mean(double mean);
/// The truncation of a step's Landau draw: landau_truncation_for_mean of
/// -(ln kappa + beta2 + 0.422784). For kappa < 0.01 and beta2 in [0, 1] the
/// mean is above 3.18 and L between about 45 and 10^13 for kappa >= 1e-12.
/// @param kappa xi / T_max of the step, dimensionless
/// @param beta2 (v/c)^2 of the particle
/// @return truncation point L
TESRAK_EXPORT double landau_lambda_max(double kappa, double beta2);

} // namespace Tesrak

#endif
