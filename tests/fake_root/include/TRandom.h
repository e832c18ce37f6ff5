#ifndef FAKE_ROOT_TRANDOM_H
#define FAKE_ROOT_TRANDOM_H

#include "TObject.h"

// ROOT's TRandom interface: a concrete (linear congruential) generator whose
// distributions are built on the virtual Rndm().
class TRandom : public TObject {
public:
   TRandom(UInt_t seed = 65539);
   ~TRandom() override;

   virtual Double_t Gaus(Double_t mean = 0, Double_t sigma = 1);
   virtual UInt_t GetSeed() const;
   virtual Double_t Landau(Double_t mean = 0, Double_t sigma = 1);
   virtual Double_t Rndm();
   virtual void SetSeed(ULong_t seed = 0);
   virtual Double_t Uniform(Double_t x1 = 1);
   virtual Double_t Uniform(Double_t x1, Double_t x2);

protected:
   UInt_t fSeed;
};

extern TRandom* gRandom;

#endif
