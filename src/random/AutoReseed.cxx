#include "tesrak/random/AutoReseed.h"

#include "TRandom.h"
#include "tesrak/Eloss.h"

namespace Tesrak {

bool auto_reseed_shared_generator()
{
   // gRandom may not exist yet in a child forked while ROOT starts up.
   if (!gRandom || !Eloss::get_auto_reseed()) return false;
   gRandom->SetSeed(0);
   return true;
}

} // namespace Tesrak
