#ifndef TESRAK_RANDOM_NORMAL_H
#define TESRAK_RANDOM_NORMAL_H

/// @file
/// Standard normal draws from any TRandom: the ziggurat behind the bundled
/// TRandom::Gaus, and the polar method it replaced.

#include "TRandom.h"
#include "tesrak/Export.h"

namespace Tesrak {

/// One standard normal variate by the ziggurat method (Marsaglia and Tsang,
/// J. Stat. Softw. 5 (2000) 8), from rng.Rndm() alone and with no state kept
/// between calls. TRandom::Gaus of the bundled ROOT layer draws with it.
///
/// 98.8 % of the draws take one uniform, read as 32 bits (floor(2^32 u), the
/// generator's own output for TRandom3): 7 bits choose one of 128 layers of
/// equal area and 25 bits a signed position in it, so within a layer the
/// values are spaced by x_i / 2^24 (at most 2.2e-7, in the base layer).
/// The rest make an exact test against exp(-x^2/2) with one more uniform, or
/// fall in the tail |x| > 3.4426, which is drawn by inverting the exact
/// normal tail with a uniform of 64-bit resolution, reaching 9.9 sigma.
/// @param rng  the generator; only its Rndm() is called.
/// @return a standard normal variate (dimensionless). Throws nothing.
TESRAK_EXPORT double normal_ziggurat(TRandom& rng);

/// Marsaglia's polar method as TRandom::Gaus drew before the ziggurat, draw
/// for draw (the second variate of each pair is discarded): for callers that
/// must reproduce earlier samples, e.g. from a TRandom3 subclass whose Gaus
/// returns gaus_polar(*this, mean, sigma).
/// @param rng    the generator; only its Rndm() is called.
/// @param mean   mean of the draw, in the caller's unit.
/// @param sigma  width of the draw, in the same unit.
/// @return mean + sigma times a standard normal variate. Throws nothing.
TESRAK_EXPORT double gaus_polar(TRandom& rng, double mean = 0, double sigma = 1);

} // namespace Tesrak

#endif
