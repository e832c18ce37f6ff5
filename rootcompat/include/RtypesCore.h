#ifndef TESRAK_ROOTCOMPAT_RTYPESCORE_H
#define TESRAK_ROOTCOMPAT_RTYPESCORE_H

#include "TesrakRootCompat.h"

/// @file
/// The basic type names of the ROOT framework, so that code written against it
/// builds unchanged on this compatibility layer.

typedef int Int_t;            ///< signed integer
typedef unsigned int UInt_t;  ///< unsigned integer
typedef long Long_t;          ///< signed long integer
typedef unsigned long ULong_t; ///< unsigned long integer (seeds)
typedef double Double_t;      ///< double-precision number
typedef float Float_t;        ///< single-precision number
typedef bool Bool_t;          ///< truth value
typedef char Char_t;          ///< character
typedef int Ssiz_t;           ///< string length

#endif
