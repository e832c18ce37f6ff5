#include "io/Columns.h"

#include <string>

#include "io/TrackFile.h"

namespace Tesrak::io {

const std::vector<DoubleColumn>& point_double_columns()
{
   static const std::vector<DoubleColumn> c{
      {"x", &TrackBatch::x, "mm"},
      {"y", &TrackBatch::y, "mm"},
      {"z", &TrackBatch::z, "mm"},
      {"dirx", &TrackBatch::dirx, "1"},
      {"diry", &TrackBatch::diry, "1"},
      {"dirz", &TrackBatch::dirz, "1"},
      {"mom", &TrackBatch::mom, "MeV"},
      {"dE", &TrackBatch::dE, "MeV"},
      {"dQ", &TrackBatch::dQ, "electrons"},
      {"photons", &TrackBatch::photons, "photons"},
   };
   return c;
}

const std::vector<DoubleColumn>& track_double_columns()
{
   static const std::vector<DoubleColumn> c{
      {"T0", &TrackBatch::T0, "MeV"},
      {"start_x", &TrackBatch::start_x, "mm"},
      {"start_y", &TrackBatch::start_y, "mm"},
      {"start_z", &TrackBatch::start_z, "mm"},
      {"dir_x", &TrackBatch::dir_x, "1"},
      {"dir_y", &TrackBatch::dir_y, "1"},
      {"dir_z", &TrackBatch::dir_z, "1"},
      {"length", &TrackBatch::length, "mm"},
   };
   return c;
}

const std::vector<std::string>& point_columns()
{
   static const std::vector<std::string> names = [] {
      std::vector<std::string> n;
      for (const auto& c : point_double_columns()) n.emplace_back(c.name);
      return n;
   }();
   return names;
}

const std::vector<std::string>& track_columns()
{
   static const std::vector<std::string> names = [] {
      std::vector<std::string> n{"offsets", "index", "species"};
      for (const auto& c : track_double_columns()) n.emplace_back(c.name);
      return n;
   }();
   return names;
}

} // namespace Tesrak::io
