#ifndef TESRAK_RANDOM_AUTORESEED_H
#define TESRAK_RANDOM_AUTORESEED_H

/// @file
/// The one rule by which the library re-seeds ROOT's process-wide generator.

#include "tesrak/Export.h"

namespace Tesrak {

/// Re-seeds gRandom with an automatically chosen seed (SetSeed(0)) when
/// automatic re-seeding is on (Eloss::set_auto_reseed, the default), and
/// leaves it alone otherwise: what constructing an Eloss, the simulators'
/// entry points drawing from gRandom and a fork()ed child do. For callers,
/// such as bindings, that run an explicit-generator simulator on gRandom
/// and want the same behaviour as the gRandom entry point. Not thread-safe:
/// gRandom is shared.
/// @return whether gRandom was re-seeded
TESRAK_EXPORT bool auto_reseed_shared_generator();

} // namespace Tesrak

#endif
