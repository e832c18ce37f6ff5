#ifndef TESRAK_SRC_FLUCTUATIONS_VAVILOVCOLUMNSUMS_H
#define TESRAK_SRC_FLUCTUATIONS_VAVILOVCOLUMNSUMS_H

// The inner sum of a Vavilov draw: the 4 x 4 columns of the (kappa, beta2)
// stencil at four u nodes, weighted by wu along u and by wk[a] wb[b] across
// the columns. Each column is evaluated as
//   r_ab = (wk[a] wb[b]) ((wu0 c0 + wu1 c1) + (wu2 c2 + wu3 c3)),
// and the 16 are summed as trees, not in one running sum, so that the draw
// waits on a few additions in a row rather than on sixteen:
//   r_ab + r_(a+2)b, then the two kappa rows, then (b0 + b2) + (b1 + b3).
// The table keeps the four beta2 columns of a (kappa, u) pair side by side:
// column b of kappa row a at u node m is first[a * kappaStride + m * uStride + b].
// With SSE2 the beta2 columns are worked as two pairs, the same operations
// lane by lane, so that both forms give the same bits (a test compares them).
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Inlining.h"

namespace Tesrak {
namespace detail {

TESRAK_ALWAYS_INLINE double vavilov_column_sum_scalar(const double* first, std::size_t uStride,
                                                      std::size_t kappaStride, const double wk[4],
                                                      const double wb[4], const double wu[4])
{
   double r[16];
   for (int a = 0; a < 4; ++a) {
      const double* c = first + static_cast<std::size_t>(a) * kappaStride;
      for (int b = 0; b < 4; ++b)
         r[4 * a + b] = (wk[a] * wb[b]) * ((wu[0] * c[b] + wu[1] * c[uStride + b]) +
                                           (wu[2] * c[2 * uStride + b] + wu[3] * c[3 * uStride + b]));
   }
   for (int k = 0; k < 8; ++k) r[k] = r[k] + r[k + 8];
   for (int k = 0; k < 4; ++k) r[k] = r[k] + r[k + 4];
   return (r[0] + r[2]) + (r[1] + r[3]);
}

#if defined(__SSE2__)
TESRAK_ALWAYS_INLINE double vavilov_column_sum_sse2(const double* first, std::size_t uStride,
                                                    std::size_t kappaStride, const double wk[4],
                                                    const double wb[4], const double wu[4])
{
   const __m128d u0 = _mm_set1_pd(wu[0]), u1 = _mm_set1_pd(wu[1]), u2 = _mm_set1_pd(wu[2]), u3 = _mm_set1_pd(wu[3]);
   const __m128d wbLo = _mm_loadu_pd(wb), wbHi = _mm_loadu_pd(wb + 2);
   __m128d lo[4], hi[4];
   for (int a = 0; a < 4; ++a) {
      const double* c = first + static_cast<std::size_t>(a) * kappaStride;
      const __m128d w = _mm_set1_pd(wk[a]);
      const __m128d l = _mm_add_pd(
         _mm_add_pd(_mm_mul_pd(u0, _mm_loadu_pd(c)), _mm_mul_pd(u1, _mm_loadu_pd(c + uStride))),
         _mm_add_pd(_mm_mul_pd(u2, _mm_loadu_pd(c + 2 * uStride)), _mm_mul_pd(u3, _mm_loadu_pd(c + 3 * uStride))));
      const __m128d h = _mm_add_pd(
         _mm_add_pd(_mm_mul_pd(u0, _mm_loadu_pd(c + 2)), _mm_mul_pd(u1, _mm_loadu_pd(c + uStride + 2))),
         _mm_add_pd(_mm_mul_pd(u2, _mm_loadu_pd(c + 2 * uStride + 2)),
                    _mm_mul_pd(u3, _mm_loadu_pd(c + 3 * uStride + 2))));
      lo[a] = _mm_mul_pd(_mm_mul_pd(w, wbLo), l);
      hi[a] = _mm_mul_pd(_mm_mul_pd(w, wbHi), h);
   }
   const __m128d rowLo = _mm_add_pd(_mm_add_pd(lo[0], lo[2]), _mm_add_pd(lo[1], lo[3]));
   const __m128d rowHi = _mm_add_pd(_mm_add_pd(hi[0], hi[2]), _mm_add_pd(hi[1], hi[3]));
   const __m128d pairs = _mm_add_pd(rowLo, rowHi); // (b0 + b2, b1 + b3)
   return _mm_cvtsd_f64(_mm_add_sd(pairs, _mm_unpackhi_pd(pairs, pairs)));
}
#endif

TESRAK_ALWAYS_INLINE double vavilov_column_sum(const double* first, std::size_t uStride, std::size_t kappaStride,
                                               const double wk[4], const double wb[4], const double wu[4])
{
#if defined(__SSE2__)
   return vavilov_column_sum_sse2(first, uStride, kappaStride, wk, wb, wu);
#else
   return vavilov_column_sum_scalar(first, uStride, kappaStride, wk, wb, wu);
#endif
}

} // namespace detail
} // namespace Tesrak

#endif
