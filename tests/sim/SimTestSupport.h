#ifndef TESRAK_TESTS_SIM_SIMTESTSUPPORT_H
#define TESRAK_TESTS_SIM_SIMTESTSUPPORT_H

#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "tesrak/sim/TrackBatch.h"

namespace SimTest {

// The integral of 1 / S(T) over (0, T0], by Simpson's rule in ln T from
// 1e-6 MeV (with 20000 intervals) plus T / (2 S) below, where S goes as 1/T.
// Independent of the simulator's own range table.
inline double range_integral(const std::function<double(double)>& S, double T0)
{
   const int n = 20000;
   const double lo = 1e-6, a = std::log(lo), b = std::log(T0), h = (b - a) / n;
   double sum = 0;
   for (int i = 0; i <= n; ++i) {
      const double T = std::exp(a + i * h);
      const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
      sum += w * T / S(T);
   }
   return sum * h / 3 + lo / (2 * S(lo));
}

struct Moments {
   double mean, sd, se; // mean, standard deviation, standard error of the mean
};

inline Moments moments(const std::vector<double>& v)
{
   double m = 0, m2 = 0;
   for (const double x : v) m += x;
   m /= static_cast<double>(v.size());
   for (const double x : v) m2 += (x - m) * (x - m);
   const double sd = std::sqrt(m2 / static_cast<double>(v.size() - 1));
   return {m, sd, sd / std::sqrt(static_cast<double>(v.size()))};
}

// Charge (or any per-step column) of track j within [lo, hi) mm of path
// before the track's end, each step's amount spread evenly over its length.
// Every step but the last is `step` long.
inline double column_before_end(const Tesrak::TrackBatch& b, const std::vector<double>& column, std::size_t j,
                                double step, double lo, double hi)
{
   const std::size_t first = b.offsets[j], n = b.offsets[j + 1] - first;
   const double L = b.length[j];
   double sum = 0;
   for (std::size_t k = 0; k < n; ++k) {
      const double s0 = static_cast<double>(k) * step;
      const double s1 = k + 1 < n ? s0 + step : L;
      // The step covers [L - s1, L - s0) before the end.
      const double a = std::max(L - s1, lo), c = std::min(L - s0, hi);
      if (c > a && s1 > s0) sum += column[first + k] * (c - a) / (s1 - s0);
   }
   return sum;
}

} // namespace SimTest

#endif
