// The bookkeeping every analysis of a batch repeats: residual ranges, the
// steps' midpoints, per-track sums and one track on its own.
#include <stdexcept>
#include <string>

#include "tesrak/sim/TrackBatch.h"

namespace Tesrak {

std::vector<double> TrackBatch::residual_range() const
{
   std::vector<double> R(points());
   for (std::size_t j = 0; j < tracks(); ++j) {
      double travelled = 0; // summed in the simulator's order
      for (std::size_t k = offsets[j]; k < offsets[j + 1]; ++k) {
         R[k] = length[j] - travelled;
         travelled += dx[k];
      }
   }
   return R;
}

TrackBatch::Positions TrackBatch::midpoints() const
{
   Positions m;
   m.x.resize(points());
   m.y.resize(points());
   m.z.resize(points());
   for (std::size_t j = 0; j < tracks(); ++j) {
      const std::size_t first = offsets[j], end = offsets[j + 1];
      for (std::size_t k = first; k < end; ++k) {
         if (k + 1 < end) {
            m.x[k] = 0.5 * (x[k] + x[k + 1]);
            m.y[k] = 0.5 * (y[k] + y[k + 1]);
            m.z[k] = 0.5 * (z[k] + z[k + 1]);
         } else {
            const double h = 0.5 * dx[k];
            m.x[k] = x[k] + h * dirx[k];
            m.y[k] = y[k] + h * diry[k];
            m.z[k] = z[k] + h * dirz[k];
         }
      }
   }
   return m;
}

TrackBatch::Sums TrackBatch::track_sums() const
{
   Sums s;
   s.dE.assign(tracks(), 0.0);
   s.dQ.assign(tracks(), 0.0);
   s.photons.assign(tracks(), 0.0);
   for (std::size_t j = 0; j < tracks(); ++j)
      for (std::size_t k = offsets[j]; k < offsets[j + 1]; ++k) {
         s.dE[j] += dE[k];
         s.dQ[j] += dQ[k];
         s.photons[j] += photons[k];
      }
   return s;
}

TrackBatch TrackBatch::track(std::size_t j) const
{
   if (j >= tracks())
      throw std::out_of_range("Tesrak::TrackBatch::track: track " + std::to_string(j) + " of a batch of " +
                              std::to_string(tracks()));
   const std::size_t first = offsets[j], end = offsets[j + 1];
   TrackBatch one;
   one.options = options;
   for_each_point_column([&](const ColumnInfo&, auto member) {
      const auto& from = this->*member;
      (one.*member).assign(from.begin() + static_cast<std::ptrdiff_t>(first),
                           from.begin() + static_cast<std::ptrdiff_t>(end));
   });
   for_each_track_column([&](const ColumnInfo&, auto member) { (one.*member).assign(1, (this->*member)[j]); });
   one.offsets = {0, end - first};
   return one;
}

} // namespace Tesrak
