#ifndef FAKE_ROOT_RTYPESCORE_H
#define FAKE_ROOT_RTYPESCORE_H

// ROOT's basic type names, as its documentation lists them.
typedef int Int_t;
typedef unsigned int UInt_t;
typedef long Long_t;
typedef unsigned long ULong_t;
typedef double Double_t;
typedef float Float_t;
typedef bool Bool_t;
typedef char Char_t;
typedef int Ssiz_t;
typedef const char Option_t;

constexpr Bool_t kTRUE = true;
constexpr Bool_t kFALSE = false;

#endif
