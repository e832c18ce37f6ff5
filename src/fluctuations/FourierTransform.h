#ifndef TESRAK_SRC_FLUCTUATIONS_FOURIERTRANSFORM_H
#define TESRAK_SRC_FLUCTUATIONS_FOURIERTRANSFORM_H

#include <vector>

namespace Tesrak {
namespace detail {

// In-place discrete Fourier transform X_j = sum_k x_k exp(-2 pi i j k / n),
// n a power of two (radix 2). The twiddle factors are computed directly, not
// by recurrence, so the rounding error stays ~ eps log2(n).
void fourier_transform(std::vector<double>& re, std::vector<double>& im);

} // namespace detail
} // namespace Tesrak

#endif
