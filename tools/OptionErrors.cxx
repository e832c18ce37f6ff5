#include "OptionErrors.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <type_traits>

#include "io/EnumNames.h"
#include "tesrak/sim/OptionFields.h"
#include "tesrak/sim/TrackSimulator.h"

namespace Tesrak::tools {

namespace {

// The shortest text that reads back as v: "-1" rather than "-1.0000000000000000".
std::string shortest_text(double v)
{
   char buf[32];
   for (int digits = 1; digits <= 17; ++digits) {
      std::snprintf(buf, sizeof buf, "%.*g", digits, v);
      if (std::strtod(buf, nullptr) == v) break;
   }
   return buf;
}

// A field's value as the command line takes it, with its unit.
template <class Owner, class T>
std::string given_text(const OptionField<Owner, T>& f, const T& v)
{
   if constexpr (std::is_enum_v<T>)
      return io::name_of(io::enum_names<T>(), v);
   else if constexpr (std::is_same_v<T, bool>)
      return v ? "on" : "off";
   else if constexpr (std::is_same_v<T, TVector3>)
      return shortest_text(v.X()) + "," + shortest_text(v.Y()) + "," + shortest_text(v.Z());
   else if constexpr (std::is_floating_point_v<T>) {
      const std::string unit = f.command_line_unit();
      return shortest_text(v / f.per_edge_unit) + (unit.empty() ? "" : " " + unit);
   } else
      return std::to_string(v);
}

// "Tesrak::Recombination: drift field ... (internal units, ...) is not
// positive and finite" -> the reason alone, "is not positive and finite",
// for a field whose message speaks internal units; else the message without
// the class that raised it.
std::string reason(const std::string& what, bool speaks_internal_units)
{
   std::string r = what;
   if (const auto colon = r.find(": "); r.rfind("Tesrak::", 0) == 0 && colon != std::string::npos)
      r = r.substr(colon + 2);
   if (speaks_internal_units)
      if (const auto close = r.rfind(") "); close != std::string::npos) r = r.substr(close + 2);
   return r;
}

bool rejected(const TrackOptions& o)
{
   try {
      const TrackSimulator sim(o);
   } catch (const std::invalid_argument&) {
      return true;
   }
   return false;
}

} // namespace

std::string option_error(const TrackOptions& options, const std::string& what)
{
   std::string message;
   for_each_field(kTrackOptionFields, [&](const auto& f) {
      if (!message.empty()) return;
      TrackOptions alone;
      alone.*f.member = options.*f.member;
      if (!rejected(alone)) return;
      const bool converted = f.edge_unit != nullptr;
      message = std::string("--") + f.name + ": " + (converted ? given_text(f, options.*f.member) + " " : "") +
                reason(what, converted);
   });
   return message.empty() ? what : message;
}

} // namespace Tesrak::tools
