#ifndef TESRAK_EXPORT_H
#define TESRAK_EXPORT_H

// The library is built with hidden symbol visibility; everything callers may
// use is marked with TESRAK_EXPORT.
#if defined(TESRAK_BUILDING_LIBRARY)
#define TESRAK_EXPORT __attribute__((visibility("default")))
#else
#define TESRAK_EXPORT
#endif

// Marks the private member functions of an exported class: they stay out of
// the library's symbol table, so callers can never come to depend on them.
#define TESRAK_LOCAL __attribute__((visibility("hidden")))

#endif
