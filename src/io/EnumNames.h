#ifndef TESRAK_IO_ENUMNAMES_H
#define TESRAK_IO_ENUMNAMES_H

// The names under which the options' enumerations are written to files and
// given on command lines: the enumerators' own names.

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tesrak/sim/TrackOptions.h"
#include "tesrak/sim/TrackSource.h"

namespace Tesrak::io {

template <class E>
using NameTable = std::vector<std::pair<std::string, E>>;

const NameTable<RecombinationModel>& recombination_names();
const NameTable<TrackSource::Energy>& energy_names();
const NameTable<TrackSource::Start>& start_names();
const NameTable<TrackSource::Direction>& direction_names();

// The table of an enumeration by its type, for code written once for every
// field of the options (specialised for each of the above).
template <class E>
const NameTable<E>& enum_names();
template <>
const NameTable<RecombinationModel>& enum_names<RecombinationModel>();
template <>
const NameTable<TrackSource::Energy>& enum_names<TrackSource::Energy>();
template <>
const NameTable<TrackSource::Start>& enum_names<TrackSource::Start>();
template <>
const NameTable<TrackSource::Direction>& enum_names<TrackSource::Direction>();

// The name of a value; throws std::invalid_argument for a value not in the table.
template <class E>
const std::string& name_of(const NameTable<E>& table, E value)
{
   for (const auto& [name, v] : table)
      if (v == value) return name;
   throw std::invalid_argument("enumeration value " + std::to_string(static_cast<int>(value)) + " has no name");
}

// The value of a name (exact match); false if there is none.
template <class E>
bool value_of(const NameTable<E>& table, const std::string& name, E& value)
{
   for (const auto& [n, v] : table)
      if (n == name) {
         value = v;
         return true;
      }
   return false;
}

} // namespace Tesrak::io

#endif
