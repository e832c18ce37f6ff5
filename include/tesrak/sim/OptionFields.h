#ifndef TESRAK_SIM_OPTIONFIELDS_H
#define TESRAK_SIM_OPTIONFIELDS_H

#include <tuple>
#include <type_traits>

#include "tesrak/Units.h"
#include "tesrak/sim/TrackOptions.h"
#include "tesrak/sim/TrackSource.h"

/// @file
/// The fields of TrackOptions and TrackSource described once: name, member,
/// unit and a line of text. The command line of tesrak-generate, the
/// attributes of track files, the comparison of shards and the Python
/// classes are all made from these tables, so that a new field is its member
/// and one row here. The defaults are the members' own initialisers.

namespace Tesrak {

/// Values a field takes beyond what its type allows. The command line
/// rejects others at once; the simulator checks every field anyway.
enum class FieldRange {
   Any,               ///< every value of the type
   Positive,          ///< greater than 0 and finite
   PositiveOrInfinite ///< greater than 0, +infinity included
};

/// One field of a configuration struct.
/// @tparam Owner the struct, TrackOptions or TrackSource
/// @tparam T     the member's type
template <class Owner, class T>
struct OptionField {
   using owner_type = Owner; ///< the struct
   using value_type = T;     ///< the member's type

   /// The member's name: also the option --name of tesrak-generate, the
   /// attribute of a track file and the attribute of the Python class.
   const char* name;
   T Owner::*member; ///< the member
   /// Unit of the member's value, the library's internal one ("" for none).
   const char* unit;
   /// What the field is: one line, starting in lower case, no full stop.
   const char* doc;
   FieldRange range = FieldRange::Any; ///< values the command line accepts
   /// Unit in which the command line takes the value, when it is not `unit`
   /// (nullptr: `unit`).
   const char* edge_unit = nullptr;
   /// The member's value of one edge_unit: member = given * per_edge_unit.
   double per_edge_unit = 1;
   /// First format version of the track files that holds the field: a file
   /// of an earlier version was made with the member's default, or, for a
   /// switch, with `earlier_switch` when that is 0 or 1.
   int since = 1;
   /// A switch's value in files older than `since` (0 off, 1 on; -1: the
   /// member's default).
   int earlier_switch = -1;

   /// The same field restricted to the values `r`.
   /// @param r the values the command line accepts
   /// @return a copy with range = r
   constexpr OptionField within(FieldRange r) const
   {
      OptionField f = *this;
      f.range = r;
      return f;
   }
   /// The same field given on the command line in another unit.
   /// @param unit_at_edge the unit of the command line, e.g. "kV/cm"
   /// @param value        the member's value of one unit_at_edge
   /// @return a copy with edge_unit and per_edge_unit set
   constexpr OptionField given_in(const char* unit_at_edge, double value) const
   {
      OptionField f = *this;
      f.edge_unit = unit_at_edge;
      f.per_edge_unit = value;
      return f;
   }
   /// The same field, first stored in track files of format `version`.
   /// @param version the first format version holding it
   /// @return a copy with since = version
   constexpr OptionField stored_since(int version) const
   {
      OptionField f = *this;
      f.since = version;
      return f;
   }
   /// The same switch, first stored in track files of format `version`; the
   /// files before it were made with the switch at `earlier`.
   /// @param version the first format version holding it
   /// @param earlier the switch's value in older files
   /// @return a copy with since = version and earlier_switch set
   constexpr OptionField stored_since(int version, bool earlier) const
   {
      static_assert(std::is_same_v<T, bool>, "an earlier value is given for switches only");
      OptionField f = stored_since(version);
      f.earlier_switch = earlier ? 1 : 0;
      return f;
   }
   /// Unit of the value on the command line.
   /// @return edge_unit, or unit when there is none
   constexpr const char* command_line_unit() const { return edge_unit ? edge_unit : unit; }
};

/// A row of a field table: the OptionField of a member.
/// @param name   the member's name
/// @param member the member
/// @param unit   unit of its value ("" for none)
/// @param doc    one line, lower case, no full stop
/// @return the field's description
template <class Owner, class T>
constexpr OptionField<Owner, T> option_field(const char* name, T Owner::*member, const char* unit, const char* doc)
{
   return {name, member, unit, doc};
}

/// The fields of TrackOptions, in the order of the command line's help and
/// of the track files' attributes.
inline constexpr auto kTrackOptionFields = std::make_tuple(
   option_field("species", &TrackOptions::species, "",
                "particle species: 1 pion, 2 kaon, 3 muon, 4 proton, 5 electron"),
   option_field("step", &TrackOptions::step, "mm", "step length").within(FieldRange::Positive),
   option_field("midpoint_energy", &TrackOptions::midpoint_energy, "",
                "sample each step's loss at its midpoint energy, else at its start"),
   option_field("scattering", &TrackOptions::scattering, "", "multiple Coulomb scattering, else straight tracks"),
   option_field("cumulative_highland", &TrackOptions::cumulative_highland, "",
                "scattering widths adding up to Highland's of the path so far, else Highland's of each step"),
   option_field("scattering_tails", &TrackOptions::scattering_tails, "",
                "single-scattering tails of the screened Rutherford cross section (with cumulative_highland), else a Gaussian")
      .stored_since(2, false),
   option_field("mean_conserving_fluctuations", &TrackOptions::mean_conserving_fluctuations, "",
                "losses whose mean is the Bethe mean in every regime, else the plain Landau, Vavilov and Gauss draws")
      .stored_since(2),
   option_field("recombination", &TrackOptions::recombination, "", "model of the charge surviving recombination"),
   option_field("field", &TrackOptions::field, "internal units (1 kV/cm = 1e-4)", "drift field of the recombination")
      .given_in("kV/cm", units::kV_per_cm),
   option_field("temperature", &TrackOptions::temperature, "K", "liquid argon temperature of the recombination"),
   option_field("drift_direction", &TrackOptions::drift_direction, "",
                "direction of the drift field (EllipsoidModifiedBox: the angle to it), any length")
      .stored_since(3),
   option_field("max_points", &TrackOptions::max_points, "", "largest number of points of one track"),
   option_field("max_length", &TrackOptions::max_length, "mm", "a track ends once it has travelled this far")
      .within(FieldRange::PositiveOrInfinite),
   option_field("delta_rays", &TrackOptions::delta_rays, "",
                "delta rays above delta_ray_cut as electron tracks of their own, else all collisions in the step's loss")
      .stored_since(3, false),
   option_field("delta_ray_cut", &TrackOptions::delta_ray_cut, "MeV",
                "kinetic energy above which a knocked-on electron is a delta ray")
      .within(FieldRange::Positive)
      .stored_since(3));

/// The fields of TrackSource, in the order of the command line's help and of
/// the track files' attributes.
inline constexpr auto kTrackSourceFields = std::make_tuple(
   option_field("energy", &TrackSource::energy, "", "kinetic energy distribution (List: see energies)"),
   option_field("T_min", &TrackSource::T_min, "MeV", "kinetic energy (Fixed) or lowest kinetic energy"),
   option_field("T_max", &TrackSource::T_max, "MeV", "highest kinetic energy"),
   option_field("power_index", &TrackSource::power_index, "", "PowerLaw: dN/dT ~ T^power_index"),
   option_field("energies", &TrackSource::energies, "MeV",
                "kinetic energies of a List source, track i starting with the i-th"),
   option_field("start", &TrackSource::start, "", "start point distribution"),
   option_field("start_min", &TrackSource::start_min, "mm", "start point (Point) or lowest corner (Box)"),
   option_field("start_max", &TrackSource::start_max, "mm", "highest corner (Box)"),
   option_field("direction", &TrackSource::direction, "", "direction distribution"),
   option_field("axis", &TrackSource::axis, "", "direction (Fixed) or cone axis (Cone), any length"),
   option_field("cone_half_angle", &TrackSource::cone_half_angle, "rad", "Cone: half opening angle"));

/// Calls f(field) for every field of a table, in its order.
/// @param fields a table such as kTrackOptionFields
/// @param f      called with each OptionField
template <class Fields, class F>
constexpr void for_each_field(const Fields& fields, F&& f)
{
   std::apply([&f](const auto&... field) { (f(field), ...); }, fields);
}

/// Whether a field describes the member m (false for a member of another
/// type).
/// @param field a row of a table
/// @param m     a member of the same struct
/// @return field.member == m
template <class Owner, class T, class U>
constexpr bool describes(const OptionField<Owner, T>& field, U Owner::*m)
{
   if constexpr (std::is_same_v<T, U>)
      return field.member == m;
   else
      return false;
}

} // namespace Tesrak

#endif
