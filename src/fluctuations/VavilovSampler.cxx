#include "tesrak/fluctuations/VavilovSampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Inlining.h"
#include "fluctuations/FourierTransform.h"
#include "fluctuations/VavilovColumnSums.h"
#include "fluctuations/VavilovQuantiles.h"
#include "fluctuations/VavilovSamplerImage.h"
#include "fluctuations/VavilovSeries.h"

namespace Tesrak {

namespace {

constexpr int kK = VavilovSampler::kKappaNodes;
constexpr int kB = VavilovSampler::kBeta2Nodes;
constexpr int kU = VavilovSampler::uNodes();
constexpr int kSide = kU / 2;
constexpr int kM = VavilovSampler::kPerOctave;
constexpr int kE = VavilovSampler::kOctaves;

// The kappa nodes are uniform in s = ln kappa - c / kappa. For small kappa
// the drop of the upper tail at lambda ~ 1/kappa crosses the window; it moves
// by 1/kappa per unit of ln kappa while its width stays of order one, so the
// nodes must be spaced in ln kappa in proportion to kappa there (spacing
// 0.11 in ln kappa left errors of 1.4e-4 at kappa = 0.025), and uniformly in
// ln kappa, like the Gaussian mean and width, for large kappa.
// All constants are literal so that a sampler built during static
// initialisation elsewhere finds them set.
constexpr double kTailDrop = 0.1;                   // c
constexpr double kLnKappaMin = -4.605170185988091;  // ln 0.01
constexpr double kLnKappaMax = 2.302585092994046;   // ln 10
constexpr double kSMin = kLnKappaMin - kTailDrop / VavilovSampler::kKappaMin;
constexpr double kSMax = kLnKappaMax - kTailDrop / VavilovSampler::kKappaMax;
constexpr double kSStep = (kSMax - kSMin) / (kK - 1);
constexpr double kInvSStep = 1.0 / kSStep;
constexpr double kBeta2Step = 1.0 / (kB - 1);
constexpr double kInvBottom = static_cast<double>(1LL << kE);
constexpr double kBottom = 1.0 / kInvBottom;  // lower end of the lowest octave

// Where the quantile at u node k of kappa node i and beta2 node j is kept:
// the beta2 nodes of one (kappa, u) pair side by side, so that a draw reads
// its stencil's four beta2 columns as adjacent values (VavilovColumnSums.h).
constexpr std::size_t tableIndex(int i, int j, int k)
{
   return (static_cast<std::size_t>(i) * kU + k) * kB + j;
}

// Position t on a uniform grid of n nodes (t already clamped to [0, n-1])
// -> first node of the four-point stencil and the weights of the cubic
// through them. Near the ends the stencil stays inside the grid.
inline int cubicStencil(double t, int n, double w[4])
{
   int i = static_cast<int>(t) - 1;
   i = std::min(std::max(i, 0), n - 4);
   const double x = t - i;
   const double a = x - 1, b = x - 2, c = x - 3;
   const double sixth = 1.0 / 6.0;  // a product: a division here would cost as much as the rest
   w[0] = -a * b * c * sixth;
   w[1] = x * b * c * 0.5;
   w[2] = -x * a * c * 0.5;
   w[3] = x * a * b * sixth;
   return i;
}

} // namespace

double VavilovSampler::kappaNode(int i)
{
   if (i <= 0) return kKappaMin;
   if (i >= kK - 1) return kKappaMax;
   // Solve ln kappa - c / kappa = s by Newton's method in x = ln kappa.
   const double s = kSMin + i * kSStep;
   double x = std::max(s, kLnKappaMin);
   for (int it = 0; it < 100; ++it) {
      const double e = kTailDrop * std::exp(-x);
      const double dx = (x - e - s) / (1 + e);
      x -= dx;
      if (std::fabs(dx) < 1e-15) break;
   }
   return std::exp(x);
}

double VavilovSampler::beta2Node(int j) { return j * kBeta2Step; }

double VavilovSampler::uNode(int k)
{
   const int side = k / kSide, r = k % kSide;
   double v;
   if (r == 0) v = 0;
   else if (r == 1) v = kBottom;
   else {
      const int o = (r - 2) / (kM + 1), j = (r - 2) % (kM + 1);
      v = std::ldexp(1.0 + static_cast<double>(j) / kM, o - kE);
   }
   return side == 0 ? v : 1 - v;
}

VavilovSampler::VavilovSampler()
   : fTable(static_cast<std::size_t>(kK) * kB * kU), fUpper(fTable.size()), fTails(static_cast<std::size_t>(kK) * kB * 2)
{
   std::vector<double> u(kU);
   for (int k = 0; k < kU; ++k) u[k] = uNode(k);
   detail::FourierTransforms transforms;
   std::vector<double> bodyColumn(kU), upperColumn(kU);
   int lastWithTail = -1;
   for (int i = 0; i < kK; ++i) {
      // The sine and cosine integrals depend on kappa only.
      const double kappa = kappaNode(i);
      const detail::VavilovFrequencyGrid grid(kappa);
      for (int j = 0; j < kB; ++j) {
         const detail::VavilovSeries series(grid, beta2Node(j));
         const detail::VavilovGrid quantiles(series, transforms);
         quantiles.restricted(kLow, kHigh, u.data(), kU, bodyColumn.data());
         const double top = quantiles.highest();
         // The probability above kHigh against the body's, from the same
         // series. Below 1e-10 (under a 32-bit uniform's resolution, and
         // where the series' 1e-13 noise would be most of it) it is none.
         // Below kLow lies less than 1e-11 anywhere in the range (6e-12 at
         // kappa = 10, beta2 = 1; elsewhere the series' noise): not drawn.
         const double ends[3] = {kLow, kHigh, top};
         double pdf[3], cdf[3];
         series.evaluate(ends, 3, pdf, cdf);
         const double body = cdf[1] - cdf[0];
         double high = std::max(0.0, cdf[2] - cdf[1]) / body;
         if (!(high >= 1e-10)) high = 0;
         if (high > 0) quantiles.window(kHigh, top, u.data(), kU, upperColumn.data());
         else std::fill(upperColumn.begin(), upperColumn.end(), kHigh);
         for (int k = 0; k < kU; ++k) {
            fTable[tableIndex(i, j, k)] = bodyColumn[k];
            fUpper[tableIndex(i, j, k)] = upperColumn[k];
         }
         double* t = &fTails[(static_cast<std::size_t>(i) * kB + j) * 2];
         t[0] = high == 0 ? 1.0 : 1 + high;  // 1 / (1 - p_hi)
         t[1] = high / (1 + high);            // p_hi
         if (high > 0) lastWithTail = i;
      }
   }
   pointAtOwnTables();
   // From this kappa on, every node of a draw's stencil has no tail.
   fTailFree = lastWithTail + 2 < kK ? kappaNode(lastWithTail + 2) : 2 * kKappaMax;
   // r on a grid uniform in kappa and beta2, so that a draw finds it from
   // kappa itself, without waiting for ln kappa (see full_quantile).
   fWeightStep = (std::min(fTailFree, kKappaMax) - kKappaMin) / (kWeightKappaNodes - 1);
   fInvWeightStep = 1.0 / fWeightStep;
   fWeights.resize(static_cast<std::size_t>(kWeightKappaNodes) * kWeightBeta2Nodes);
   for (int i = 0; i < kWeightKappaNodes; ++i) {
      for (int j = 0; j < kWeightBeta2Nodes; ++j) {
         const double kappa = kKappaMin + i * fWeightStep, beta2 = static_cast<double>(j) / (kWeightBeta2Nodes - 1);
         fWeights[static_cast<std::size_t>(i) * kWeightBeta2Nodes + j] = tailWeight(kappa, beta2);
      }
   }
   pointAtOwnTables();
}

VavilovSampler::VavilovSampler(Linked) {}

void VavilovSampler::pointAtOwnTables()
{
   pTable = fTable.data();
   pUpper = fUpper.data();
   pTails = fTails.data();
   pWeights = fWeights.data();
}

bool VavilovSampler::same_tables_as(const VavilovSampler& other) const
{
   const std::size_t n[4] = {detail::VavilovSamplerImage::kTableSize, detail::VavilovSamplerImage::kTableSize,
                             detail::VavilovSamplerImage::kTailsSize, detail::VavilovSamplerImage::kWeightsSize};
   const double* a[4] = {pTable, pUpper, pTails, pWeights};
   const double* b[4] = {other.pTable, other.pUpper, other.pTails, other.pWeights};
   for (int k = 0; k < 4; ++k)
      if (std::memcmp(a[k], b[k], n[k] * sizeof(double)) != 0) return false;
   const double mine[3] = {fTailFree, fWeightStep, fInvWeightStep};
   const double theirs[3] = {other.fTailFree, other.fWeightStep, other.fInvWeightStep};
   return std::memcmp(mine, theirs, sizeof mine) == 0;
}


namespace {

// The parameter nodes of a draw and their cubic weights; the weight of the
// column (a, b) of the stencil is wk[a] wb[b].
struct Stencil {
   int kappaNode, beta2Node;  // the first nodes
   double wk[4], wb[4];
};

// kappa clamped onto the grid, before anything is indexed.
TESRAK_ALWAYS_INLINE double clampKappa(double kappa)
{
   return std::min(std::max(kappa, VavilovSampler::kKappaMin), VavilovSampler::kKappaMax);
}

// k: kappa on the grid, lnk = std::log(k).
TESRAK_ALWAYS_INLINE Stencil parameterStencil(double k, double lnk, double beta2)
{
   double tk = (lnk - kTailDrop / k - kSMin) * kInvSStep;
   tk = std::min(std::max(tk, 0.0), static_cast<double>(kK - 1));
   double tb = std::min(std::max(beta2, 0.0), 1.0) * (kB - 1);
   Stencil s;
   s.kappaNode = cubicStencil(tk, kK, s.wk);
   s.beta2Node = cubicStencil(tb, kB, s.wb);
   return s;
}

// The quantile at distance v from the end of (0, 1) given by upperSide.
TESRAK_ALWAYS_INLINE double interpolateColumns(const double* table, const Stencil& s, double v, bool upperSide)
{
   double wu[4];
   int offset = upperSide ? kSide : 0;
   if (!(v > 0)) v = 0;
   if (v < kBottom) {
      // Below 2^-20: a straight line to the end of the support.
      const double x = v * kInvBottom;
      wu[0] = 1 - x;
      wu[1] = x;
      wu[2] = wu[3] = 0;
   } else {
      // The octave of v from its exponent.
      std::uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      int e = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
      const std::uint64_t mantissa = (bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
      double f;
      std::memcpy(&f, &mantissa, sizeof f);
      double t = (f - 1.0) * kM;
      if (e > -2) {  // v = 0.5 exactly: the top of the last octave
         e = -2;
         t = kM;
      }
      offset += 2 + (e + kE) * (kM + 1) + cubicStencil(t, kM + 1, wu);
   }
   return detail::vavilov_column_sum(table + tableIndex(s.kappaNode, s.beta2Node, offset), kB,
                                     static_cast<std::size_t>(kU) * kB, s.wk, s.wb, wu);
}

// Number k of the tail numbers (0: 1 / (1 - p_hi), 1: p_hi) at the
// parameters. Summed as a tree: the draw waits on the sum.
TESRAK_ALWAYS_INLINE double tailNumber(const double* tails, const Stencil& s, int k)
{
   double row[4];
   for (int a = 0; a < 4; ++a) {
      const double* t = tails + (static_cast<std::size_t>(s.kappaNode + a) * kB + s.beta2Node) * 2 + k;
      double w[4];
      for (int b = 0; b < 4; ++b) w[b] = s.wk[a] * s.wb[b];
      row[a] = (w[0] * t[0] + w[1] * t[2]) + (w[2] * t[4] + w[3] * t[6]);
   }
   return (row[0] + row[1]) + (row[2] + row[3]);
}

} // namespace

double VavilovSampler::tailWeight(double kappa, double beta2) const
{
   if (kappa >= fTailFree) return 1.0;
   const double k = clampKappa(kappa);
   return std::max(tailNumber(pTails, parameterStencil(k, std::log(k), beta2), 0), 1.0);
}

// r = 1 / (1 - p_hi) bilinearly from the grid uniform in kappa and beta2.
inline double VavilovSampler::weightRatio(double kappa, double beta2) const
{
   const double x = (std::max(kappa, kKappaMin) - kKappaMin) * fInvWeightStep;
   const double y = std::min(std::max(beta2, 0.0), 1.0) * (kWeightBeta2Nodes - 1);
   const int i = std::min(static_cast<int>(x), kWeightKappaNodes - 2);
   const int j = std::min(static_cast<int>(y), kWeightBeta2Nodes - 2);
   const double fx = x - i, fy = y - j;
   const double* g = pWeights + static_cast<std::size_t>(i) * kWeightBeta2Nodes + j;
   const double r = ((1 - fx) * ((1 - fy) * g[0] + fy * g[1])) +
                    (fx * ((1 - fy) * g[kWeightBeta2Nodes] + fy * g[kWeightBeta2Nodes + 1]));
   return r;
}

double VavilovSampler::quantile(double u, double kappa, double beta2) const
{
   if (std::isnan(u) || std::isnan(kappa) || std::isnan(beta2)) return std::numeric_limits<double>::quiet_NaN();
   const double k = clampKappa(kappa);
   return quantileLn(u, k, std::log(k), beta2);
}

double VavilovSampler::quantileLn(double u, double kappa, double ln_kappa, double beta2) const
{
   const Stencil s = parameterStencil(kappa, ln_kappa, beta2);
   const bool upper = !(u < 0.5);
   const double q = interpolateColumns(pTable, s, upper ? 1.0 - u : u, upper);
   return std::min(std::max(q, kLow), kHigh);
}

double VavilovSampler::full_quantile(double u, double kappa, double beta2) const
{
   if (std::isnan(u) || std::isnan(kappa) || std::isnan(beta2)) return std::numeric_limits<double>::quiet_NaN();
   const double k = clampKappa(kappa);
   return fullQuantileLn(u, kappa, std::log(k), beta2);
}

// kappa as given (the weight grid clamps it on its own), ln_kappa that of
// kappa clamped onto the grid.
double VavilovSampler::fullQuantileLn(double u, double kappa, double ln_kappa, double beta2) const
{
   const double k = clampKappa(kappa);
   // The body's uniform: u itself where there is no tail at these
   // parameters (the restricted draw, bit for bit, without waiting for the
   // tail's weight).
   double body = u;
   double r = 1;
   const bool tail = kappa < fTailFree;
   if (tail) {
      u = std::min(std::max(u, 0.0), 1.0);
      // (0, 1) is laid out as [body | upper tail]. The body takes u < 1 / r,
      // r = 1 / (1 - p_hi), and its uniform is u r: given u r < 1 it is
      // uniform on [0, 1) whatever rounding r carries, so the body is drawn
      // exactly as the restricted distribution. r comes bilinearly from a
      // grid uniform in kappa (no logarithm), so that the position of u r
      // among the u nodes is found while ln kappa is still being computed
      // for the parameter nodes.
      r = weightRatio(kappa, beta2);
      body = u * r;
   }
   const Stencil s = parameterStencil(k, ln_kappa, beta2);
   if (!tail || body < 1.0) {
      const bool upperSide = !(body < 0.5);
      const double q = interpolateColumns(pTable, s, upperSide ? 1.0 - body : body, upperSide);
      return std::min(std::max(q, kLow), kHigh);
   }
   return tailQuantile(u, r, &s);
}

double VavilovSampler::tailQuantile(double u, double r, const void* stencil) const
{
   const Stencil& s = *static_cast<const Stencil*>(stencil);
   // The top 1 - 1 / r of (0, 1]; 1 - u is exact there.
   const double tail = 1.0 - 1.0 / r;
   const double w = std::min((1.0 - u) / tail, 1.0);  // from the far end
   const bool upperSide = w < 0.5;
   const double q = interpolateColumns(pUpper, s, upperSide ? w : 1.0 - w, upperSide);
   return std::max(q, kHigh);
}

double VavilovSampler::upper_tail_probability(double kappa, double beta2) const
{
   if (std::isnan(kappa) || std::isnan(beta2)) return std::numeric_limits<double>::quiet_NaN();
   if (kappa >= fTailFree) return 0.0;
   // What full_quantile draws: 1 - 1 / r from the weight grid.
   const double r = weightRatio(kappa, beta2);
   return 1.0 - 1.0 / std::max(r, 1.0);
}

namespace detail {

// Header, then the four tables in order, in the host's double format.
struct ImageHeader {
   std::uint64_t magic, tableSize, tailsSize, weightsSize;
   double tailFree, weightStep, invWeightStep, spare;
};
constexpr std::uint64_t kImageMagic = 0x32564b4152534554ULL;  // "TESRAKV2"

std::vector<unsigned char> VavilovSamplerImage::write(const VavilovSampler& s)
{
   const ImageHeader h = {kImageMagic, kTableSize, kTailsSize, kWeightsSize, s.fTailFree, s.fWeightStep,
                          s.fInvWeightStep, 0.0};
   std::vector<unsigned char> out(kBytes);
   unsigned char* p = out.data();
   std::memcpy(p, &h, sizeof h);
   p += sizeof h;
   const double* tables[4] = {s.pTable, s.pUpper, s.pTails, s.pWeights};
   const std::size_t sizes[4] = {kTableSize, kTableSize, kTailsSize, kWeightsSize};
   for (int k = 0; k < 4; ++k) {
      std::memcpy(p, tables[k], sizes[k] * sizeof(double));
      p += sizes[k] * sizeof(double);
   }
   return out;
}

bool VavilovSamplerImage::read(const unsigned char* data, std::size_t bytes, VavilovSampler& s)
{
   ImageHeader h;
   if (bytes != kBytes || reinterpret_cast<std::uintptr_t>(data) % alignof(double) != 0) return false;
   std::memcpy(&h, data, sizeof h);
   if (h.magic != kImageMagic || h.tableSize != kTableSize || h.tailsSize != kTailsSize ||
       h.weightsSize != kWeightsSize)
      return false;
   const double* p = reinterpret_cast<const double*>(data + sizeof h);
   s.pTable = p;
   s.pUpper = p + kTableSize;
   s.pTails = p + 2 * kTableSize;
   s.pWeights = p + 2 * kTableSize + kTailsSize;
   s.fTailFree = h.tailFree;
   s.fWeightStep = h.weightStep;
   s.fInvWeightStep = h.invWeightStep;
   return true;
}

VavilovSampler* VavilovSamplerImage::linked(const unsigned char* data, std::size_t bytes)
{
   VavilovSampler* s = new VavilovSampler(VavilovSampler::Linked{});
   if (read(data, bytes, *s)) return s;
   delete s;
   return nullptr;
}

} // namespace detail

} // namespace Tesrak
