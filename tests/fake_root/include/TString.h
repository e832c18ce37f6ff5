#ifndef FAKE_ROOT_TSTRING_H
#define FAKE_ROOT_TSTRING_H

#include <string>

#include "Rtypes.h"

// ROOT's TString interface, stored as a length-prefixed buffer of its own.
class TString {
public:
   TString();
   TString(const char* s);
   TString(const std::string& s);
   TString(const TString& s);
   TString& operator=(const TString& s);
   virtual ~TString();

   const char* Data() const { return fData; }
   Ssiz_t Length() const { return fLength; }
   Bool_t IsNull() const { return fLength == 0; }
   operator const char*() const { return fData; }

private:
   void Assign(const char* s, Ssiz_t n);
   Ssiz_t fLength;
   char* fData;
};

Bool_t operator==(const TString& a, const TString& b);
inline Bool_t operator!=(const TString& a, const TString& b) { return !(a == b); }

#endif
