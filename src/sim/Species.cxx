#include <stdexcept>
#include <string>

#include "tesrak/sim/TrackOptions.h"

namespace Tesrak {

int species_from_pdg(int pdg)
{
   switch (pdg < 0 ? -pdg : pdg) {
   case 211: return 1;  // pi+-
   case 321: return 2;  // K+-
   case 13: return 3;   // mu-+
   case 11: return 5;   // e-+
   case 2212:
      if (pdg > 0) return 4; // the antiproton would annihilate: not modelled
      break;
   default: break;
   }
   throw std::invalid_argument("Tesrak::species_from_pdg: PDG code " + std::to_string(pdg) +
                               " is not one of +-211 (pion), +-321 (kaon), +-13 (muon), 2212 (proton), +-11 (electron)");
}

} // namespace Tesrak
