#include "TString.h"

#include <cstring>

TString::TString() : fLength(0), fData(nullptr) { Assign("", 0); }
TString::TString(const char* s) : fLength(0), fData(nullptr) { Assign(s ? s : "", s ? std::strlen(s) : 0); }
TString::TString(const std::string& s) : fLength(0), fData(nullptr) { Assign(s.data(), s.size()); }
TString::TString(const TString& s) : fLength(0), fData(nullptr) { Assign(s.fData, s.fLength); }
TString& TString::operator=(const TString& s)
{
   if (this != &s) Assign(s.fData, s.fLength);
   return *this;
}
TString::~TString() { delete[] fData; }

void TString::Assign(const char* s, Ssiz_t n)
{
   char* copy = new char[n + 1];
   std::memcpy(copy, s, n);
   copy[n] = '\0';
   delete[] fData;
   fData = copy;
   fLength = n;
}

Bool_t operator==(const TString& a, const TString& b)
{
   return a.Length() == b.Length() && std::memcmp(a.Data(), b.Data(), a.Length()) == 0;
}
