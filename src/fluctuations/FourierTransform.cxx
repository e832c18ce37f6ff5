#include "fluctuations/FourierTransform.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace Tesrak {
namespace detail {

void fourier_transform(std::vector<double>& re, std::vector<double>& im)
{
   const std::size_t n = re.size();
   if (n < 2) return;
   for (std::size_t i = 1, j = 0; i < n; ++i) {
      std::size_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) {
         std::swap(re[i], re[j]);
         std::swap(im[i], im[j]);
      }
   }
   std::vector<double> wr(n / 2), wi(n / 2);
   const double twoPi = 6.283185307179586;
   for (std::size_t k = 0; k < n / 2; ++k) {
      wr[k] = std::cos(twoPi * k / n);
      wi[k] = -std::sin(twoPi * k / n);
   }
   for (std::size_t len = 2; len <= n; len <<= 1) {
      const std::size_t half = len / 2, stride = n / len;
      for (std::size_t start = 0; start < n; start += len) {
         for (std::size_t k = 0; k < half; ++k) {
            const double cr = wr[k * stride], ci = wi[k * stride];
            const std::size_t a = start + k, b = a + half;
            const double tr = re[b] * cr - im[b] * ci;
            const double ti = re[b] * ci + im[b] * cr;
            re[b] = re[a] - tr;
            im[b] = im[a] - ti;
            re[a] += tr;
            im[a] += ti;
         }
      }
   }
}

} // namespace detail
} // namespace Tesrak
