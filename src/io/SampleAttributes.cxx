#include "io/SampleAttributes.h"

#include <cstring>

#include "NumberText.h"
#include "io/Attributes.h"
#include "io/EnumNames.h"
#include "tesrak/Version.h"

namespace Tesrak::io {

namespace {

const char* const kFormat = "tesrak-tracks";

// The units summary of the root: in version 1 it listed the datasets; from
// version 2 on each dataset's own attribute units says it.
const char* const kUnitsVersion1 =
   "x y z start_x start_y start_z length step max_length: mm; mom dE T0 T_min T_max: MeV; dQ: ionisation electrons; "
   "photons: scintillation photons; dirx diry dirz dir_x dir_y dir_z axis: unit vectors; "
   "field: internal units (1 kV/cm = 1e-4); temperature: K; cone_half_angle: rad";
const char* const kUnits =
   "datasets: their attribute units; step max_length start_min start_max: mm; T_min T_max: MeV; axis: a direction; "
   "field: internal units (1 kV/cm = 1e-4); temperature: K; cone_half_angle: rad";

std::array<double, 3> as_array(const TVector3& v) { return {v.X(), v.Y(), v.Z()}; }
TVector3 as_vector(const std::array<double, 3>& a) { return TVector3(a[0], a[1], a[2]); }

std::string text(double v) { return detail::number_text(v); }

std::string text(const TVector3& v) { return text(v.X()) + "," + text(v.Y()) + "," + text(v.Z()); }

template <class E>
E read_enum(hid_t root, const char* name, const NameTable<E>& table)
{
   const std::string s = read_string_attribute(root, name);
   E v{};
   if (!value_of(table, s, v)) throw IoError(std::string("attribute ") + name + " has the unknown value '" + s + "'");
   return v;
}

} // namespace

std::uint64_t energies_digest(const std::vector<double>& energies)
{
   std::uint64_t h = 14695981039346656037ull; // FNV-1a 64-bit offset basis
   for (double e : energies) {
      unsigned char bytes[sizeof(double)];
      std::memcpy(bytes, &e, sizeof e);
      for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull; // FNV-1a 64-bit prime
   }
   return h;
}

void write_sample_attributes(hid_t root, const SampleInfo& info)
{
   write_attribute(root, "format", std::string(kFormat));
   write_attribute(root, "format_version", info.format_version);
   write_attribute(root, "tesrak_version", std::string(Tesrak::version()));
   write_attribute(root, "units", std::string(info.format_version == 1 ? kUnitsVersion1 : kUnits));
   write_attribute(root, "command_line", info.command_line);
   write_attribute(root, "seed", info.seed);
   write_attribute(root, "first", info.first);
   write_sample_totals(root, 0, 0);

   const TrackOptions& o = info.options;
   write_attribute(root, "species", o.species);
   write_attribute(root, "step", o.step);
   write_attribute(root, "midpoint_energy", o.midpoint_energy);
   write_attribute(root, "scattering", o.scattering);
   write_attribute(root, "cumulative_highland", o.cumulative_highland);
   write_attribute(root, "recombination", name_of(recombination_names(), o.recombination));
   write_attribute(root, "field", o.field);
   write_attribute(root, "temperature", o.temperature);
   write_attribute(root, "max_points", static_cast<std::uint64_t>(o.max_points));
   write_attribute(root, "max_length", o.max_length);

   const TrackSource& s = info.source;
   write_attribute(root, "energy", name_of(energy_names(), s.energy));
   write_attribute(root, "T_min", s.T_min);
   write_attribute(root, "T_max", s.T_max);
   write_attribute(root, "power_index", s.power_index);
   write_attribute(root, "energies_file", info.energies_file);
   write_attribute(root, "energies_count", info.energies_count);
   write_attribute(root, "energies_digest", info.energies_digest);
   write_attribute(root, "start", name_of(start_names(), s.start));
   write_attribute(root, "start_min", as_array(s.start_min));
   write_attribute(root, "start_max", as_array(s.start_max));
   write_attribute(root, "direction", name_of(direction_names(), s.direction));
   write_attribute(root, "axis", as_array(s.axis));
   write_attribute(root, "cone_half_angle", s.cone_half_angle);
}

void write_sample_totals(hid_t root, std::uint64_t tracks, std::uint64_t points)
{
   write_attribute(root, "tracks", tracks);
   write_attribute(root, "points", points);
}

SampleInfo read_sample_attributes(hid_t root)
{
   if (read_string_attribute(root, "format") != kFormat) throw IoError("not a tesrak track sample (attribute format)");
   const int version = read_int_attribute(root, "format_version");
   if (version < kFirstFormatVersion || version > kFormatVersion)
      throw IoError("track sample of format version " + std::to_string(version) + ", this program reads versions " +
                    std::to_string(kFirstFormatVersion) + " to " + std::to_string(kFormatVersion));
   SampleInfo info;
   info.format_version = version;
   info.library_version = read_string_attribute(root, "tesrak_version");
   info.command_line = read_string_attribute(root, "command_line");
   info.seed = read_uint64_attribute(root, "seed");
   info.first = read_uint64_attribute(root, "first");
   info.tracks = read_uint64_attribute(root, "tracks");
   info.points = read_uint64_attribute(root, "points");

   TrackOptions& o = info.options;
   o.species = read_int_attribute(root, "species");
   o.step = read_double_attribute(root, "step");
   o.midpoint_energy = read_bool_attribute(root, "midpoint_energy");
   o.scattering = read_bool_attribute(root, "scattering");
   o.cumulative_highland = read_bool_attribute(root, "cumulative_highland");
   o.recombination = read_enum(root, "recombination", recombination_names());
   o.field = read_double_attribute(root, "field");
   o.temperature = read_double_attribute(root, "temperature");
   o.max_points = read_uint64_attribute(root, "max_points");
   o.max_length = read_double_attribute(root, "max_length");

   TrackSource& s = info.source;
   s.energy = read_enum(root, "energy", energy_names());
   s.T_min = read_double_attribute(root, "T_min");
   s.T_max = read_double_attribute(root, "T_max");
   s.power_index = read_double_attribute(root, "power_index");
   info.energies_file = read_string_attribute(root, "energies_file");
   info.energies_count = read_uint64_attribute(root, "energies_count");
   info.energies_digest = read_uint64_attribute(root, "energies_digest");
   s.start = read_enum(root, "start", start_names());
   s.start_min = as_vector(read_vector_attribute(root, "start_min"));
   s.start_max = as_vector(read_vector_attribute(root, "start_max"));
   s.direction = read_enum(root, "direction", direction_names());
   s.axis = as_vector(read_vector_attribute(root, "axis"));
   s.cone_half_angle = read_double_attribute(root, "cone_half_angle");
   return info;
}

std::vector<std::pair<std::string, std::string>> run_identity(const SampleInfo& info)
{
   const TrackOptions& o = info.options;
   const TrackSource& s = info.source;
   auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
   return {
      {"format_version", std::to_string(info.format_version)},
      {"tesrak_version", info.library_version.empty() ? std::string(Tesrak::version()) : info.library_version},
      {"seed", std::to_string(info.seed)},
      {"species", std::to_string(o.species)},
      {"step", text(o.step)},
      {"midpoint_energy", flag(o.midpoint_energy)},
      {"scattering", flag(o.scattering)},
      {"cumulative_highland", flag(o.cumulative_highland)},
      {"recombination", name_of(recombination_names(), o.recombination)},
      {"field", text(o.field)},
      {"temperature", text(o.temperature)},
      {"max_points", std::to_string(o.max_points)},
      {"max_length", text(o.max_length)},
      {"energy", name_of(energy_names(), s.energy)},
      {"T_min", text(s.T_min)},
      {"T_max", text(s.T_max)},
      {"power_index", text(s.power_index)},
      {"energies_count", std::to_string(info.energies_count)},
      {"energies_digest", std::to_string(info.energies_digest)},
      {"start", name_of(start_names(), s.start)},
      {"start_min", text(s.start_min)},
      {"start_max", text(s.start_max)},
      {"direction", name_of(direction_names(), s.direction)},
      {"axis", text(s.axis)},
      {"cone_half_angle", text(s.cone_half_angle)},
   };
}

} // namespace Tesrak::io
