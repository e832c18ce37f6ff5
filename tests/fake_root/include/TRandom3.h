#ifndef FAKE_ROOT_TRANDOM3_H
#define FAKE_ROOT_TRANDOM3_H

#include "TRandom.h"

// ROOT's TRandom3 interface; the stand-in draws from a 64-bit xorshift*
// generator, so its numbers differ from ROOT's Mersenne Twister.
class TRandom3 : public TRandom {
public:
   TRandom3(UInt_t seed = 4357);
   ~TRandom3() override;

   UInt_t GetSeed() const override;
   Double_t Rndm() override;
   void SetSeed(ULong_t seed = 0) override;

private:
   unsigned long long fState;
   Int_t fDraws;
};

#endif
