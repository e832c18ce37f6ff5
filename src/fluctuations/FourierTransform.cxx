#include "fluctuations/FourierTransform.h"

#include <cmath>
#include <utility>

namespace Tesrak {
namespace detail {

FourierTransform::FourierTransform(std::size_t n) : fN(n)
{
   const double twoPi = 6.283185307179586;
   // Stage of length len uses exp(-2 pi i k / len), k < len / 2: the factor
   // of the full size n taken with stride n / len.
   std::vector<double> c(n / 2), s(n / 2);
   for (std::size_t k = 0; k < n / 2; ++k) {
      c[k] = std::cos(twoPi * k / n);
      s[k] = -std::sin(twoPi * k / n);
   }
   for (std::size_t len = 2; len <= n; len <<= 1) {
      for (std::size_t k = 0; k < len / 2; ++k) {
         fCos.push_back(c[k * (n / len)]);
         fSin.push_back(s[k * (n / len)]);
      }
   }
}

const FourierTransform& FourierTransforms::atLeast(std::size_t n)
{
   std::size_t log2 = 1;
   while ((std::size_t{1} << log2) < n) ++log2;
   if (fBySize.size() <= log2) fBySize.resize(log2 + 1);
   if (!fBySize[log2]) fBySize[log2] = std::make_unique<FourierTransform>(std::size_t{1} << log2);
   return *fBySize[log2];
}

void FourierTransform::operator()(std::vector<double>& re, std::vector<double>& im) const
{
   const std::size_t n = fN;
   for (std::size_t i = 1, j = 0; i < n; ++i) {
      std::size_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) {
         std::swap(re[i], re[j]);
         std::swap(im[i], im[j]);
      }
   }
   double* const xr = re.data();
   double* const xi = im.data();
   std::size_t stage = 0;  // offset of this stage's factors
   for (std::size_t len = 2; len <= n; len <<= 1) {
      const std::size_t half = len / 2;
      const double* const wr = fCos.data() + stage;
      const double* const wi = fSin.data() + stage;
      for (std::size_t start = 0; start < n; start += len) {
         double* const ar = xr + start;
         double* const ai = xi + start;
         double* const br = ar + half;
         double* const bi = ai + half;
         for (std::size_t k = 0; k < half; ++k) {
            const double tr = br[k] * wr[k] - bi[k] * wi[k];
            const double ti = br[k] * wi[k] + bi[k] * wr[k];
            br[k] = ar[k] - tr;
            bi[k] = ai[k] - ti;
            ar[k] += tr;
            ai[k] += ti;
         }
      }
      stage += half;
   }
}

} // namespace detail
} // namespace Tesrak
