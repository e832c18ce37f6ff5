// The bookkeeping every analysis of a batch repeats: residual ranges, the
// steps' midpoints, per-track sums and one track on its own.
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "tesrak/sim/TrackBatch.h"

namespace Tesrak {

namespace {

// The analyses index the columns by the offsets: a batch lacking one they
// use (read from a file of format version 1, which has no dx, or with only
// some columns read) is refused by name, not read out of bounds.
void require_columns(const TrackBatch& b, const char* analysis, std::initializer_list<const char*> names)
{
   const std::size_t tracks = b.tracks(), points = b.points();
   if (b.offsets.size() != tracks + 1 || b.offsets.back() != points)
      throw std::invalid_argument(std::string("Tesrak::TrackBatch::") + analysis +
                                  ": the offsets do not agree with the columns index and x");
   for (const char* name : names)
      for_each_column([&](const ColumnInfo& c, auto member) {
         if (std::strcmp(c.name, name) != 0) return;
         if ((b.*member).size() != (c.per == ColumnPer::Point ? points : tracks))
            throw std::invalid_argument(std::string("Tesrak::TrackBatch::") + analysis + " needs the column " + name +
                                        ", which the batch lacks (a file of an older format version, or a read of "
                                        "other columns)");
      });
}

} // namespace

std::vector<double> TrackBatch::residual_range() const
{
   require_columns(*this, "residual_range", {"length", "dx"});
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
   require_columns(*this, "midpoints", {"y", "z", "dirx", "diry", "dirz", "dx"});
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
   require_columns(*this, "track_sums", {"dE", "dQ", "photons"});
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
   // A column the batch lacks (see require_columns) stays empty.
   for_each_point_column([&](const ColumnInfo&, auto member) {
      const auto& from = this->*member;
      if (from.size() != points()) return;
      (one.*member).assign(from.begin() + static_cast<std::ptrdiff_t>(first),
                           from.begin() + static_cast<std::ptrdiff_t>(end));
   });
   for_each_track_column([&](const ColumnInfo&, auto member) {
      if ((this->*member).size() == tracks()) (one.*member).assign(1, (this->*member)[j]);
   });
   one.offsets = {0, end - first};
   return one;
}

} // namespace Tesrak
