#ifndef TESRAK_SRC_INLINING_H
#define TESRAK_SRC_INLINING_H

// Inlining requests for the few hot spots where the compiler's own choice
// costs a call per value: TESRAK_ALWAYS_INLINE for a helper that must merge
// into its caller, TESRAK_FLATTEN for a function whose every call is to be
// merged into it (std::vector::push_back, which GCC otherwise keeps out of
// line with its reallocation, in the functions that append a record's
// columns). TESRAK_NOINLINE keeps a function apart from its caller: one
// stepping loop per configuration, each compiled on its own.
#if defined(__GNUC__)
#define TESRAK_ALWAYS_INLINE inline __attribute__((always_inline))
#define TESRAK_FLATTEN __attribute__((flatten))
#define TESRAK_NOINLINE __attribute__((noinline))
#else
#define TESRAK_ALWAYS_INLINE inline
#define TESRAK_FLATTEN
#define TESRAK_NOINLINE
#endif

#endif
