// The tables of tesrak/sim/OptionFields.h hold every member of TrackOptions
// and TrackSource: a member added without its row stops the build here,
// instead of being silently left out of the command line, the track files
// and Python.
#include "tesrak/sim/OptionFields.h"

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Tesrak {

namespace {

// Converts to any member type; only ever named in unevaluated operands.
struct AnyMember {
   template <class T>
   operator T() const;
};

template <class S, class Indices, class = void>
struct BraceInitializable : std::false_type {};
template <class S, std::size_t... I>
struct BraceInitializable<S, std::index_sequence<I...>, std::void_t<decltype(S{(void(I), AnyMember{})...})>>
   : std::true_type {};

// Number of members of the aggregate S: the most initialisers S{...} takes.
template <class S, std::size_t N = 0>
constexpr std::size_t member_count()
{
   if constexpr (BraceInitializable<S, std::make_index_sequence<N + 1>>::value)
      return member_count<S, N + 1>();
   else
      return N;
}

static_assert(std::is_aggregate_v<TrackOptions> && std::is_aggregate_v<TrackSource>);
static_assert(member_count<TrackOptions>() == std::tuple_size_v<decltype(kTrackOptionFields)>,
              "every member of TrackOptions needs its row in kTrackOptionFields");
static_assert(member_count<TrackSource>() == std::tuple_size_v<decltype(kTrackSourceFields)>,
              "every member of TrackSource needs its row in kTrackSourceFields");

} // namespace

} // namespace Tesrak
