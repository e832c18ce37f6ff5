#ifndef TESRAK_ROOTCOMPAT_RTYPESCORE_H
#define TESRAK_ROOTCOMPAT_RTYPESCORE_H

#include "TesrakRootCompat.h"

// The basic type names of the ROOT framework, so that code written against it
// builds unchanged on this compatibility layer.
typedef int Int_t;
typedef unsigned int UInt_t;
typedef long Long_t;
typedef unsigned long ULong_t;
typedef double Double_t;
typedef float Float_t;
typedef bool Bool_t;
typedef char Char_t;
typedef int Ssiz_t;

#endif
