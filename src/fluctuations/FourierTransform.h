#ifndef TESRAK_SRC_FLUCTUATIONS_FOURIERTRANSFORM_H
#define TESRAK_SRC_FLUCTUATIONS_FOURIERTRANSFORM_H

#include <cstddef>
#include <memory>
#include <vector>

namespace Tesrak {
namespace detail {

// In-place discrete Fourier transform X_j = sum_k x_k exp(-2 pi i j k / n),
// n a power of two (radix 2). The twiddle factors are computed once, each
// directly rather than by recurrence, so the rounding error stays
// ~ eps log2(n); one object serves any number of transforms of its size.
class FourierTransform {
public:
   explicit FourierTransform(std::size_t n);
   std::size_t size() const { return fN; }
   void operator()(std::vector<double>& re, std::vector<double>& im) const;

private:
   std::size_t fN;
   // The factors of all stages one after the other, each stage's contiguous
   // so that its butterflies run through memory in order.
   std::vector<double> fCos, fSin;
};

// Transforms of the sizes asked for so far, made on first request.
class FourierTransforms {
public:
   // The smallest power of two >= n.
   const FourierTransform& atLeast(std::size_t n);

private:
   std::vector<std::unique_ptr<FourierTransform>> fBySize;  // index log2(size)
};

} // namespace detail
} // namespace Tesrak

#endif
