#ifndef TESRAK_ROOTCOMPAT_TSTRING_H
#define TESRAK_ROOTCOMPAT_TSTRING_H

#include <string>

#include "RtypesCore.h"

TESRAK_ROOTCOMPAT_BEGIN

// Character string with the part of ROOT's TString interface that a path
// argument needs: implicit construction from C and C++ strings, Data(),
// Length() and comparison.
class TESRAK_ROOTCOMPAT_EXPORT TString {
public:
   TString() = default;
   TString(const char* s) : fData(s ? s : "") {}
   TString(const std::string& s) : fData(s) {}

   const char* Data() const { return fData.c_str(); }
   Ssiz_t Length() const { return static_cast<Ssiz_t>(fData.size()); }
   Bool_t IsNull() const { return fData.empty(); }
   operator const char*() const { return fData.c_str(); }

   friend Bool_t operator==(const TString& a, const TString& b) { return a.fData == b.fData; }
   friend Bool_t operator!=(const TString& a, const TString& b) { return a.fData != b.fData; }
   friend Bool_t operator<(const TString& a, const TString& b) { return a.fData < b.fData; }

private:
   std::string fData;
};

TESRAK_ROOTCOMPAT_END

#endif
