#ifndef TESRAK_SRC_FLUCTUATIONS_LANDAUTABLES_H
#define TESRAK_SRC_FLUCTUATIONS_LANDAUTABLES_H

// Layout of the piecewise-polynomial tables of the standard Landau
// distribution. The coefficients are produced by generate_LandauTables.cxx
// (which includes this header, so the layout has a single definition) and
// committed as LandauTables.cxx.
//
// Every piece is a polynomial in d = x - m, where m is the middle of the
// piece; coefficients are listed from the constant term up. Pieces
// interpolate the exact function at the Chebyshev extreme points, endpoints
// included, so that neighbouring pieces agree where they meet.

namespace Tesrak::landau_tables {

// Quantile. The pieces follow the binary exponent of the argument so that
// the piece is found from the bits of the double alone (no search, no log):
// each binade [2^e, 2^(e+1)) is split into kQuantileSub equal pieces. Both
// sides are tabulated in the variable t = min(u, 1 - u) (1 - u is exact for
// u >= 1/2), and one table holds both, so that the evaluation picks its row
// with an integer select instead of a branch that a random u mispredicts
// half of the time.
constexpr int kQuantileDegree = 5;
constexpr int kQuantileSubBits = 5;
constexpr int kQuantileSub = 1 << kQuantileSubBits;
// Lower side, t = u in [2^-64, 1/2): binades e = -2 ... -64.
constexpr int kLowerBinades = 63;
// Upper side, t = 1 - u in [2^-53, 1/2]: binades e = -1 ... -53; 2^-53 is
// the smallest t a double u < 1 can produce, and the binade e = -1 holds
// t = 1/2 alone (u = 1/2, the median; its piece is the constant median).
constexpr int kUpperBinades = 53;
constexpr int kQuantileRows = (kLowerBinades + kUpperBinades) * kQuantileSub;
// Row layout: the lower side first, then the upper side, each in order of
// increasing distance from the median: binade by binade from the top, and
// within a binade from its top piece down. With k = (bits of t) >> (52 -
// kQuantileSubBits), which is (e + 1023) kQuantileSub + piece, the row is
// then a single subtraction, kLowerBase - k or kUpperBase - k.
constexpr long long kLowerBase = 1022LL * kQuantileSub - 1;
constexpr long long kUpperBase = kLowerBinades * kQuantileSub + 1023LL * kQuantileSub - 1;
// A quantile piece at d: c0 + d q(d), with q = c1 + ... + c5 d^4 evaluated
// in two halves (Estrin's scheme) so that the dependent chain is 7 operations
// instead of Horner's 10. The last step stays Horner's, whose rounding keeps
// the result non-decreasing in d within a piece, as q hardly changes there:
// adding the halves last, as full Estrin would, lets the d^2 term wobble the
// result by an ulp where the quantile moves by less. The table generator
// evaluates the pieces with this function too.
inline double QuantilePiece(const double* c, double d)
{
   static_assert(kQuantileDegree == 5, "QuantilePiece is written for degree 5");
   const double d2 = d * d;
   const double q = (c[1] + c[2] * d) + d2 * ((c[3] + c[4] * d) + d2 * c[5]);
   return c[0] + d * q;
}

// Far lower tail, u < 2^-64, in w = ln(-ln u): uniform pieces from
// w = ln(64 ln 2) to beyond ln(-ln(smallest subnormal)) = ln(744.44).
constexpr int kDeepDegree = 9;
constexpr int kDeepPieces = 12;
constexpr double kDeepWEnd = 6.625;

// Density and distribution function, as functions of lambda.
constexpr int kDistDegree = 9;
// lambda in [-7.75, -2): the smooth factors A and B of
//   pdf = A exp(-(lambda+1)/2 - S) / sqrt(2 pi),  cdf = B exp(-S) / sqrt(2 pi S),
// S = exp(-(lambda+1)), which tend to 1 in the far lower tail. Below -7.75
// exp(-S) underflows: both functions are 0 in double precision.
constexpr double kLowStart = -7.75;
constexpr double kLowStep = 0.125;
constexpr int kLowPieces = 46;
// lambda in [-2, 8): pdf and cdf themselves.
constexpr double kMidStart = -2.0;
constexpr double kMidStep = 0.125;
constexpr int kMidPieces = 80;
// lambda in [8, 2^24): C = lambda^2 pdf and D = lambda (1 - cdf) on
// binades split in kHighSub pieces; beyond, the two-term asymptotic forms.
constexpr int kHighSubBits = 3;
constexpr int kHighSub = 1 << kHighSubBits;
constexpr int kHighFirstExponent = 3;
constexpr int kHighBinades = 21;
constexpr double kHighEnd = 16777216.0; // 2^24

// Hidden: the library reaches it directly, not through the global offset table.
__attribute__((visibility("hidden"))) extern const double kQuantile[kQuantileRows][kQuantileDegree + 1];
extern const double kDeepW0;
extern const double kDeepStep;
extern const double kQuantileDeep[kDeepPieces][kDeepDegree + 1];
extern const double kPdfLow[kLowPieces][kDistDegree + 1];
extern const double kCdfLow[kLowPieces][kDistDegree + 1];
extern const double kPdfMid[kMidPieces][kDistDegree + 1];
extern const double kCdfMid[kMidPieces][kDistDegree + 1];
extern const double kPdfHigh[kHighBinades * kHighSub][kDistDegree + 1];
extern const double kCdfHigh[kHighBinades * kHighSub][kDistDegree + 1];

} // namespace Tesrak::landau_tables

#endif
