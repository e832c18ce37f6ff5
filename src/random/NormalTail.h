#ifndef TESRAK_SRC_RANDOM_NORMALTAIL_H
#define TESRAK_SRC_RANDOM_NORMALTAIL_H

namespace Tesrak::detail {

// The x with P(X > x) = p for a standard normal X, 1e-300 <= p <= 0.01: the
// tail of the ziggurat by inversion.
double NormalUpperQuantile(double p);

} // namespace Tesrak::detail

#endif
