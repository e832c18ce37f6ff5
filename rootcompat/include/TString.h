#ifndef TESRAK_ROOTCOMPAT_TSTRING_H
#define TESRAK_ROOTCOMPAT_TSTRING_H

#include <string>

#include "RtypesCore.h"

/// @file
/// The character string TString.

TESRAK_ROOTCOMPAT_BEGIN

/// Character string with the part of ROOT's TString interface that a path
/// argument needs: implicit construction from C and C++ strings, Data(),
/// Length() and comparison.
class TESRAK_ROOTCOMPAT_EXPORT TString {
public:
   /// The empty string.
   TString() = default;
   /// A copy of a C string; a null pointer gives the empty string.
   TString(const char* s) : fData(s ? s : "") {}
   /// A copy of a C++ string.
   TString(const std::string& s) : fData(s) {}

   /// The characters, NUL-terminated, valid while the string lives unchanged.
   const char* Data() const { return fData.c_str(); }
   /// Number of characters.
   Ssiz_t Length() const { return static_cast<Ssiz_t>(fData.size()); }
   /// Whether the string is empty.
   Bool_t IsNull() const { return fData.empty(); }
   /// The characters, as Data().
   operator const char*() const { return fData.c_str(); }

   /// Same characters.
   friend Bool_t operator==(const TString& a, const TString& b) { return a.fData == b.fData; }
   /// Different characters.
   friend Bool_t operator!=(const TString& a, const TString& b) { return a.fData != b.fData; }
   /// Lexicographic order of the characters.
   friend Bool_t operator<(const TString& a, const TString& b) { return a.fData < b.fData; }

private:
   std::string fData;
};

TESRAK_ROOTCOMPAT_END

#endif
