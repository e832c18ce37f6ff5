#ifndef TESRAK_ROOTCOMPAT_TESRAKROOTCOMPAT_H
#define TESRAK_ROOTCOMPAT_TESRAKROOTCOMPAT_H

/// @file
/// The ROOT-compatible layer (libtesrak_rootcompat) of the bundled build,
/// TESRAK_ROOT=bundled: the part of ROOT's TVector3, TString, TRandom,
/// TRandom3 and gRandom that the library and its callers use. With
/// TESRAK_ROOT=system the library uses ROOT's own classes instead and none of
/// these headers is installed.

/// The classes of the ROOT-compatible layer live in an inline namespace: code
/// names them as in ROOT (TVector3, TRandom, gRandom), but their linker
/// symbols are tesrak_rootcompat::TVector3 and so on. A program that also
/// loads ROOT, or any other library defining classes of these names, never
/// has one library's calls bound to the other's code and layout. The price:
/// forward declarations such as `class TVector3;` are ambiguous here; include
/// the header instead.
#define TESRAK_ROOTCOMPAT_BEGIN inline namespace tesrak_rootcompat {
/// Closes TESRAK_ROOTCOMPAT_BEGIN.
#define TESRAK_ROOTCOMPAT_END }

/// @def TESRAK_ROOTCOMPAT_EXPORT
/// Marks the layer's interface: libtesrak_rootcompat is built with hidden
/// visibility, and its classes are its interface.
#if defined(TESRAK_BUILDING_ROOTCOMPAT)
#define TESRAK_ROOTCOMPAT_EXPORT __attribute__((visibility("default")))
#else
#define TESRAK_ROOTCOMPAT_EXPORT
#endif

#endif
