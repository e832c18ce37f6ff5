#include "tesrak/sim/TrackBatch.h"

#include "tesrak/sim/OptionFields.h"

namespace Tesrak {

namespace {

bool same_options(const TrackOptions& a, const TrackOptions& b)
{
   bool same = true;
   for_each_field(kTrackOptionFields, [&](const auto& field) { same = same && a.*field.member == b.*field.member; });
   return same;
}

// The options of a batch of `tracks` tracks of options a after tracks of
// options b are appended.
std::optional<TrackOptions> joined(const std::optional<TrackOptions>& a, std::size_t tracks,
                                   const std::optional<TrackOptions>& b, std::size_t other_tracks)
{
   if (tracks == 0) return b;
   if (other_tracks == 0) return a;
   if (a && b && same_options(*a, *b)) return a;
   return std::nullopt;
}

template <class T>
void shorten(std::vector<T>& v, std::size_t n)
{
   if (v.size() > n) v.resize(n);
}

} // namespace

void TrackBatch::clear()
{
   for_each_column([this](const ColumnInfo&, auto member) { (this->*member).clear(); });
   offsets.assign(1, 0);
}

void TrackBatch::reserve(std::size_t points, std::size_t tracks)
{
   for_each_point_column([&](const ColumnInfo&, auto member) { (this->*member).reserve(points); });
   for_each_track_column([&](const ColumnInfo&, auto member) { (this->*member).reserve(tracks); });
   offsets.reserve(tracks + 1);
}

void TrackBatch::truncate(std::size_t points, std::size_t tracks)
{
   for_each_point_column([&](const ColumnInfo&, auto member) { shorten(this->*member, points); });
   for_each_track_column([&](const ColumnInfo&, auto member) { shorten(this->*member, tracks); });
   shorten(offsets, tracks + 1);
}

void TrackBatch::append(const TrackBatch& other)
{
   if (&other == this) { // the columns would grow while being read
      const TrackBatch copy = other;
      append(copy);
      return;
   }
   // Reserve everything first, so that running out of memory leaves this
   // batch as it was.
   reserve(points() + other.points(), tracks() + other.tracks());

   const std::optional<TrackOptions> after = joined(options, tracks(), other.options, other.tracks());
   const std::uint64_t base = offsets.back();
   for (std::size_t j = 1; j < other.offsets.size(); ++j) offsets.push_back(base + other.offsets[j]);
   for_each_column([&](const ColumnInfo&, auto member) {
      auto& to = this->*member;
      const auto& from = other.*member;
      to.insert(to.end(), from.begin(), from.end());
   });
   options = after;
}

} // namespace Tesrak
