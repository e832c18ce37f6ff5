#include "TObject.h"

TObject::TObject() : fUniqueID(0), fBits(0x03000000), fPadding{0, 0} {}
TObject::TObject(const TObject& o) : fUniqueID(o.fUniqueID), fBits(o.fBits), fPadding{0, 0} {}
TObject& TObject::operator=(const TObject& o)
{
   fUniqueID = o.fUniqueID;
   fBits = o.fBits;
   return *this;
}
TObject::~TObject() = default;
const char* TObject::ClassName() const { return "TObject"; }
