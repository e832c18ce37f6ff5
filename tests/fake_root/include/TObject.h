#ifndef FAKE_ROOT_TOBJECT_H
#define FAKE_ROOT_TOBJECT_H

#include "Rtypes.h"

// Base of the stand-in classes: a virtual table and two words of bookkeeping
// ahead of every derived member, as in ROOT's object layout, and then some.
class TObject {
public:
   TObject();
   TObject(const TObject&);
   TObject& operator=(const TObject&);
   virtual ~TObject();
   virtual const char* ClassName() const;
   virtual UInt_t GetUniqueID() const { return fUniqueID; }

private:
   UInt_t fUniqueID;
   UInt_t fBits;
   Long_t fPadding[2]; // not in ROOT: shifts every member of the derived classes
};

#endif
