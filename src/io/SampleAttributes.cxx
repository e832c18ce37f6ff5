#include "io/SampleAttributes.h"

#include <cstring>
#include <type_traits>

#include "NumberText.h"
#include "io/Attributes.h"
#include "io/EnumNames.h"
#include "tesrak/Version.h"
#include "tesrak/sim/OptionFields.h"

namespace Tesrak::io {

namespace {

const char* const kFormat = "tesrak-tracks";

// The units summary of the root: in version 1 it listed the datasets; from
// version 2 on each dataset's own attribute units says it.
const char* const kUnitsVersion1 =
   "x y z start_x start_y start_z length step max_length: mm; mom dE T0 T_min T_max: MeV; dQ: ionisation electrons; "
   "photons: scintillation photons; dirx diry dirz dir_x dir_y dir_z axis: unit vectors; "
   "field: internal units (1 kV/cm = 1e-4); temperature: K; cone_half_angle: rad";
const char* const kUnitsVersion2 =
   "datasets: their attribute units; step max_length start_min start_max: mm; T_min T_max: MeV; axis: a direction; "
   "field: internal units (1 kV/cm = 1e-4); field_kV_per_cm: kV/cm; temperature: K; cone_half_angle: rad";
const char* const kUnits =
   "datasets: their attribute units; step max_length start_min start_max: mm; T_min T_max: MeV; "
   "axis drift_direction: directions; "
   "field: internal units (1 kV/cm = 1e-4); field_kV_per_cm: kV/cm; temperature: K; cone_half_angle: rad";

const char* units_summary(int version)
{
   return version == 1 ? kUnitsVersion1 : version == 2 ? kUnitsVersion2 : kUnits;
}

std::array<double, 3> as_array(const TVector3& v) { return {v.X(), v.Y(), v.Z()}; }
TVector3 as_vector(const std::array<double, 3>& a) { return TVector3(a[0], a[1], a[2]); }

std::string text(double v) { return detail::number_text(v); }

std::string text(const TVector3& v) { return text(v.X()) + "," + text(v.Y()) + "," + text(v.Z()); }

template <class E>
E read_enum(hid_t root, const char* name)
{
   const std::string s = read_string_attribute(root, name);
   E v{};
   if (!value_of(enum_names<E>(), s, v))
      throw IoError(std::string("attribute ") + name + " has the unknown value '" + s + "'");
   return v;
}

// A list field (a List source's energies) is not stored, only where it came
// from, its length and its digest, under name_file, name_count and
// name_digest: the tracks' T0 hold the values used.
std::string list_attribute(const char* field, const char* what) { return std::string(field) + "_" + what; }

// Each field of a table as one attribute under its name: enumerations by
// their names, vectors as three doubles, counts as unsigned 64-bit integers.
struct FieldWriter {
   hid_t root;
   const SampleInfo& info;

   template <class Owner, class T>
   void operator()(const Owner& object, const OptionField<Owner, T>& f) const
   {
      if (info.format_version < f.since) return;
      const T& v = object.*f.member;
      if constexpr (std::is_enum_v<T>)
         write_attribute(root, f.name, name_of(enum_names<T>(), v));
      else if constexpr (std::is_same_v<T, TVector3>)
         write_attribute(root, f.name, as_array(v));
      else if constexpr (std::is_same_v<T, std::vector<double>>) {
         write_attribute(root, list_attribute(f.name, "file").c_str(), info.energies_file);
         write_attribute(root, list_attribute(f.name, "count").c_str(), info.energies_count);
         write_attribute(root, list_attribute(f.name, "digest").c_str(), info.energies_digest);
      } else if constexpr (std::is_same_v<T, std::size_t>)
         write_attribute(root, f.name, static_cast<std::uint64_t>(v));
      else {
         write_attribute(root, f.name, v);
         if constexpr (std::is_same_v<T, double>)
            if (f.edge_unit && info.format_version >= 2) write_in_edge_unit(f, v);
      }
   }

   // Beside the internal value, for readers, the value in the unit the
   // command line takes: field_kV_per_cm = 0.5 (named as tesrak/Units.h
   // names the unit). Only written; the internal value stays the record.
   template <class Owner>
   void write_in_edge_unit(const OptionField<Owner, double>& f, double v) const
   {
      std::string name = std::string(f.name) + "_";
      for (const char* c = f.edge_unit; *c; ++c) name += *c == '/' ? std::string("_per_") : std::string(1, *c);
      write_attribute(root, name.c_str(), v / f.per_edge_unit);
   }
};

struct FieldReader {
   hid_t root;
   SampleInfo& info;

   template <class Owner, class T>
   void operator()(Owner& object, const OptionField<Owner, T>& f) const
   {
      T& v = object.*f.member;
      if (info.format_version < f.since) { // made before the field was stored
         if constexpr (std::is_same_v<T, bool>)
            if (f.earlier_switch >= 0) v = f.earlier_switch != 0;
         return;
      }
      if constexpr (std::is_enum_v<T>)
         v = read_enum<T>(root, f.name);
      else if constexpr (std::is_same_v<T, TVector3>)
         v = as_vector(read_vector_attribute(root, f.name));
      else if constexpr (std::is_same_v<T, std::vector<double>>) {
         info.energies_file = read_string_attribute(root, list_attribute(f.name, "file").c_str());
         info.energies_count = read_uint64_attribute(root, list_attribute(f.name, "count").c_str());
         info.energies_digest = read_uint64_attribute(root, list_attribute(f.name, "digest").c_str());
      } else if constexpr (std::is_same_v<T, std::size_t>)
         v = static_cast<std::size_t>(read_uint64_attribute(root, f.name));
      else if constexpr (std::is_same_v<T, bool>)
         v = read_bool_attribute(root, f.name);
      else if constexpr (std::is_same_v<T, int>)
         v = read_int_attribute(root, f.name);
      else {
         static_assert(std::is_same_v<T, double>, "a field of a type the track files cannot hold");
         v = read_double_attribute(root, f.name);
      }
   }
};

// Each field as (name, text) for the comparison of shards; a list field by
// its length and digest (not its file, which shards may name differently).
struct FieldIdentity {
   const SampleInfo& info;
   std::vector<std::pair<std::string, std::string>>& out;

   template <class Owner, class T>
   void operator()(const Owner& object, const OptionField<Owner, T>& f) const
   {
      const T& v = object.*f.member;
      if constexpr (std::is_enum_v<T>)
         out.emplace_back(f.name, name_of(enum_names<T>(), v));
      else if constexpr (std::is_same_v<T, std::vector<double>>) {
         out.emplace_back(list_attribute(f.name, "count"), std::to_string(info.energies_count));
         out.emplace_back(list_attribute(f.name, "digest"), std::to_string(info.energies_digest));
      } else if constexpr (std::is_same_v<T, bool>)
         out.emplace_back(f.name, v ? "true" : "false");
      else if constexpr (std::is_integral_v<T>)
         out.emplace_back(f.name, std::to_string(v));
      else
         out.emplace_back(f.name, text(v));
   }
};

// Calls visit(object, field) for every field of the table.
template <class Owner, class Fields, class Visitor>
void visit_fields(Owner& object, const Fields& fields, const Visitor& visit)
{
   for_each_field(fields, [&](const auto& f) { visit(object, f); });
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
   // A merge keeps the version that made its shards: the values are theirs.
   write_attribute(root, "tesrak_version",
                   info.library_version.empty() ? std::string(Tesrak::version()) : info.library_version);
   write_attribute(root, "units", std::string(units_summary(info.format_version)));
   write_attribute(root, "command_line", info.command_line);
   write_attribute(root, "seed", info.seed);
   write_attribute(root, "first", info.first);
   write_sample_totals(root, info.format_version, 0, 0, 0);

   const FieldWriter writer{root, info};
   visit_fields(info.options, kTrackOptionFields, writer);
   visit_fields(info.source, kTrackSourceFields, writer);
}

void write_sample_totals(hid_t root, int version, std::uint64_t tracks, std::uint64_t primaries, std::uint64_t points)
{
   write_attribute(root, "tracks", tracks);
   if (version >= 3) write_attribute(root, "primaries", primaries);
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
   info.primaries = version >= 3 ? read_uint64_attribute(root, "primaries") : info.tracks;
   if (info.primaries > info.tracks) throw IoError("attribute primaries exceeds attribute tracks");

   const FieldReader reader{root, info};
   visit_fields(info.options, kTrackOptionFields, reader);
   visit_fields(info.source, kTrackSourceFields, reader);
   return info;
}

std::vector<std::pair<std::string, std::string>> run_identity(const SampleInfo& info)
{
   std::vector<std::pair<std::string, std::string>> identity{
      {"format_version", std::to_string(info.format_version)},
      {"tesrak_version", info.library_version.empty() ? std::string(Tesrak::version()) : info.library_version},
      {"seed", std::to_string(info.seed)}};
   const FieldIdentity add{info, identity};
   visit_fields(info.options, kTrackOptionFields, add);
   visit_fields(info.source, kTrackSourceFields, add);
   return identity;
}

} // namespace Tesrak::io
