#include "io/EnumNames.h"

#include <stdexcept>

namespace Tesrak::io {

const NameTable<RecombinationModel>& recombination_names()
{
   static const NameTable<RecombinationModel> t{{"ModifiedBox", RecombinationModel::ModifiedBox},
                                                 {"Birks", RecombinationModel::Birks},
                                                 {"Design", RecombinationModel::Design},
                                                 {"EllipsoidModifiedBox", RecombinationModel::EllipsoidModifiedBox}};
   return t;
}

const NameTable<TrackSource::Energy>& energy_names()
{
   using E = TrackSource::Energy;
   static const NameTable<E> t{{"Fixed", E::Fixed},
                               {"Uniform", E::Uniform},
                               {"LogUniform", E::LogUniform},
                               {"PowerLaw", E::PowerLaw},
                               {"List", E::List}};
   return t;
}

const NameTable<TrackSource::Start>& start_names()
{
   using S = TrackSource::Start;
   static const NameTable<S> t{{"Point", S::Point}, {"Box", S::Box}};
   return t;
}

const NameTable<TrackSource::Direction>& direction_names()
{
   using D = TrackSource::Direction;
   static const NameTable<D> t{{"Fixed", D::Fixed}, {"Isotropic", D::Isotropic}, {"Cone", D::Cone}};
   return t;
}

template <>
const NameTable<RecombinationModel>& enum_names<RecombinationModel>()
{
   return recombination_names();
}

template <>
const NameTable<TrackSource::Energy>& enum_names<TrackSource::Energy>()
{
   return energy_names();
}

template <>
const NameTable<TrackSource::Start>& enum_names<TrackSource::Start>()
{
   return start_names();
}

template <>
const NameTable<TrackSource::Direction>& enum_names<TrackSource::Direction>()
{
   return direction_names();
}

} // namespace Tesrak::io
