#include "tesrak/sim/TrackBatch.h"

namespace Tesrak {

namespace {

template <class T>
void append_column(std::vector<T>& to, const std::vector<T>& from)
{
   to.insert(to.end(), from.begin(), from.end());
}

} // namespace

void TrackBatch::clear()
{
   for (auto* c : {&x, &y, &z, &dirx, &diry, &dirz, &mom, &dE, &dQ, &photons, &T0, &start_x, &start_y, &start_z,
                   &dir_x, &dir_y, &dir_z, &length})
      c->clear();
   index.clear();
   species.clear();
   offsets.assign(1, 0);
}

void TrackBatch::append(const TrackBatch& other)
{
   // Reserve everything first, so that running out of memory leaves this
   // batch as it was.
   const std::size_t p = points() + other.points(), t = tracks() + other.tracks();
   for (auto* c : {&x, &y, &z, &dirx, &diry, &dirz, &mom, &dE, &dQ, &photons}) c->reserve(p);
   for (auto* c : {&T0, &start_x, &start_y, &start_z, &dir_x, &dir_y, &dir_z, &length}) c->reserve(t);
   index.reserve(t);
   species.reserve(t);
   offsets.reserve(t + 1);

   const std::uint64_t base = offsets.back();
   for (std::size_t j = 1; j < other.offsets.size(); ++j) offsets.push_back(base + other.offsets[j]);
   append_column(x, other.x);
   append_column(y, other.y);
   append_column(z, other.z);
   append_column(dirx, other.dirx);
   append_column(diry, other.diry);
   append_column(dirz, other.dirz);
   append_column(mom, other.mom);
   append_column(dE, other.dE);
   append_column(dQ, other.dQ);
   append_column(photons, other.photons);
   append_column(index, other.index);
   append_column(species, other.species);
   append_column(T0, other.T0);
   append_column(start_x, other.start_x);
   append_column(start_y, other.start_y);
   append_column(start_z, other.start_z);
   append_column(dir_x, other.dir_x);
   append_column(dir_y, other.dir_y);
   append_column(dir_z, other.dir_z);
   append_column(length, other.length);
}

} // namespace Tesrak
