// Writes LandauTables.cxx, the piecewise-polynomial tables of the standard
// Landau distribution, to standard output; a report of the accuracy of every
// table goes to standard error. From the top of the source tree:
//
//   g++ -std=c++17 -O2 -ffp-contract=off -pthread -Isrc/fluctuations -o /tmp/generate_LandauTables src/fluctuations/generate_LandauTables.cxx
//   /tmp/generate_LandauTables > src/fluctuations/LandauTables.cxx
// (about 100 s on 4 cores). With arguments, it prints cdf, 1 - cdf and pdf
// at each given lambda instead.
//
// Everything is computed here, in long double, from the integral
//   phi(lambda) = (1/pi) Int_0^inf exp(-u ln u - lambda u) sin(pi u) du.
// Written as the inverse Laplace transform phi = (1/2 pi i) Int exp(s ln s + lambda s) ds
// and taken along the path of steepest descent through the saddle point
// s = exp(-1 - lambda), s = r e^(i theta) with r = exp(-lambda - theta cot theta),
// the exponent is real on the path and equal to -g(theta), where
//   g(theta) = (theta / sin theta) exp(-lambda - theta cot theta),   0 < theta < pi,
// and the integral becomes free of cancellation:
//   phi(lambda) = (1/pi) Int_0^pi g e^-g dtheta.
// Because dg/dlambda = -g, integrating over lambda gives the distribution
// function and its complement with the same kernel:
//   F(lambda) = (1/pi) Int_0^pi e^-g dtheta,   1 - F(lambda) = (1/pi) Int_0^pi (1 - e^-g) dtheta.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "LandauTables.h"

using namespace Tesrak::landau_tables;

namespace {

using LD = long double;
const LD kPi = 3.141592653589793238462643383279502884L;

struct Values {
   LD cdf = 0, ccdf = 0, pdf = 0;
   Values& operator+=(const Values& o)
   {
      cdf += o.cdf;
      ccdf += o.ccdf;
      pdf += o.pdf;
      return *this;
   }
};

// zeta(2k), k = 0 ... kTerms - 1 (zeta(0) unused).
constexpr int kTerms = 64;
struct Zeta {
   LD z[kTerms] = {};
   Zeta()
   {
      const LD p2 = kPi * kPi;
      z[1] = p2 / 6;
      z[2] = p2 * p2 / 90;
      z[3] = p2 * p2 * p2 / 945;
      for (int k = 4; k < kTerms; ++k) {
         const int n = 1000;
         LD s = 0;
         for (int i = n - 1; i >= 1; --i) s += std::pow(static_cast<LD>(i), -2.0L * k);
         // Euler-Maclaurin tail from n on.
         s += std::pow(static_cast<LD>(n), 1.0L - 2 * k) / (2 * k - 1) + std::pow(static_cast<LD>(n), -2.0L * k) / 2;
         z[k] = s;
      }
   }
};
const Zeta kZeta;

// Sum_k zeta(2k) (a/k + b) x^k for 0 < x <= 1/4. From the partial
// fractions of the cotangent,
//   ln(sin y / y) = -Sum zeta(2k) (y/pi)^2k / k,   y cot y = 1 - 2 Sum zeta(2k) (y/pi)^2k,
// so the exponent is evaluated without trigonometric functions and without
// the cancellation that 1 - y cot y suffers for small y.
LD ZetaSeries(LD x, LD a, LD b)
{
   LD s = 0, p = x;
   for (int k = 1; k < kTerms; ++k, p *= x) {
      const LD t = kZeta.z[k] * (a / k + b) * p;
      s += t;
      if (std::fabs(t) <= 1e-24L * std::fabs(s)) break;
   }
   return s;
}

// Integration variables: theta itself, w = pi/(pi - theta), or w - anchor.
enum Variable { kNear = 0, kFar = 1, kFarOffset = 2 };

// The integrand at theta = v (kNear, v <= pi/2) or, for theta > pi/2, in
// the variable w = pi / (pi - theta) >= 2 (kFar; Jacobian pi/w^2). Near
// theta = pi the exponent grows like w, so every feature of the integrand
// there has a width of order 1 in w, whatever lambda.
//
// kNear: ln g = -lambda - 1 + a, a = ln(theta/sin theta) + 1 - theta cot theta,
// and e^-g = e^-S exp(-S expm1(a)) with S = exp(-lambda - 1), so that the
// large, nearly constant part S of g is never subtracted.
// kFar: ln g = (w - 1 - lambda) + ln w + ln(1 - 1/w)
//                + Sum zeta(2k) (1/k - 2 (w - 1)) w^-2k,
// where w - 1 - lambda is exact near the fall-off w ~ lambda.
Values Integrand(int part, LD v, LD lambda, LD anchor = 0)
{
   if (part == kNear) {
      const LD x = (v / kPi) * (v / kPi);
      const LD a = ZetaSeries(x, 1, 2);
      const LD s = std::exp(-lambda - 1);
      const LD g = s * std::exp(a);
      const LD e = std::exp(-s) * std::exp(-s * std::expm1(a));
      return {e, -std::expm1(-g), g * e};
   }
   // kFarOffset is kFar in z = w - anchor: far up the tail w cannot be
   // placed to better than ~1e-19 w, while the integrand changes on a
   // scale of 1 in w; the offset keeps the nodes exact.
   const LD w = part == kFar ? v : anchor + v;
   const LD offset = part == kFar ? (v - 1 - lambda) : (v + (anchor - 1 - lambda));
   const LD jac = kPi / (w * w);
   const LD y = offset + std::log(w) + std::log1p(-1 / w) + ZetaSeries(1 / (w * w), 1, -2 * (w - 1));
   if (y > 11000) return {0, jac, 0};
   const LD g = std::exp(y);
   const LD e = std::exp(-g);
   return {jac * e, -jac * std::expm1(-g), jac * g * e};
}

struct Gauss {
   std::vector<LD> x, w;
   explicit Gauss(int n)
   {
      x.resize(n);
      w.resize(n);
      for (int i = 0; i < n; ++i) {
         LD z = std::cos(kPi * (i + 0.75L) / (n + 0.5L));
         LD dp = 0;
         for (int it = 0; it < 100; ++it) {
            LD p0 = 1, p1 = z;
            for (int k = 2; k <= n; ++k) {
               const LD p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
               p0 = p1;
               p1 = p2;
            }
            dp = n * (z * p1 - p0) / (z * z - 1);
            const LD dz = p1 / dp;
            z -= dz;
            if (std::fabs(dz) < 1e-21L) break;
         }
         x[i] = z;
         w[i] = 2 / ((1 - z * z) * dp * dp);
      }
   }
};
const Gauss kGauss(16);

Values Rule(int part, LD a, LD b, LD lambda, LD anchor)
{
   const LD c = (a + b) / 2, h = (b - a) / 2;
   Values s;
   for (size_t i = 0; i < kGauss.x.size(); ++i) {
      const Values f = Integrand(part, c + h * kGauss.x[i], lambda, anchor);
      s.cdf += kGauss.w[i] * f.cdf;
      s.ccdf += kGauss.w[i] * f.ccdf;
      s.pdf += kGauss.w[i] * f.pdf;
   }
   s.cdf *= h;
   s.ccdf *= h;
   s.pdf *= h;
   return s;
}

bool Close(LD a, LD b, LD tol) { return std::fabs(a - b) <= std::max(tol, 2e-18L * std::fabs(b)); }

void Adapt(int part, LD a, LD b, LD lambda, LD anchor, const Values& whole, const Values& tol, int depth,
           Values& acc)
{
   const LD m = (a + b) / 2;
   Values l = Rule(part, a, m, lambda, anchor), r = Rule(part, m, b, lambda, anchor);
   Values sum = l;
   sum += r;
   if (depth > 30 || (Close(sum.cdf, whole.cdf, tol.cdf) && Close(sum.ccdf, whole.ccdf, tol.ccdf) &&
                      Close(sum.pdf, whole.pdf, tol.pdf))) {
      acc += sum;
      return;
   }
   Adapt(part, a, m, lambda, anchor, l, tol, depth + 1, acc);
   Adapt(part, m, b, lambda, anchor, r, tol, depth + 1, acc);
}

// cdf, 1 - cdf and pdf at lambda. Fixed break points, geometric towards
// theta = 0 (deep in the lower tail the integrand is a step of width
// ~1/sqrt(S) there) and in w, plus points around w = lambda where the
// integrand falls in the upper tail, put every feature inside a few pieces;
// each piece is then refined until two levels agree.
constexpr int kLastW = 72; // beyond w = 2^72 the integrand of 1 - F is 1 (lambda < 2^60)
Values Landau(LD lambda)
{
   std::vector<std::pair<int, std::pair<LD, LD>>> pieces;
   LD prev = 0;
   for (int k = 12; k >= 1; --k) {
      pieces.push_back({kNear, {prev, std::ldexp(1.0L, -k)}});
      prev = std::ldexp(1.0L, -k);
   }
   pieces.push_back({kNear, {prev, kPi / 2}});
   // Around the fall-off at w = c (where g = 1) the pieces are in z = w - anchor.
   const LD c = lambda > 4 ? lambda + 1 - std::log(lambda) : 0;
   const bool offset = c > 1024;
   const LD anchor = offset ? std::round(c) : 0;
   std::vector<LD> wb;
   for (int k = 1; k <= kLastW; ++k)
      if (!offset || std::ldexp(1.0L, k) < anchor - 64 || std::ldexp(1.0L, k) > anchor + 64) wb.push_back(std::ldexp(1.0L, k));
   if (offset) {
      wb.push_back(anchor - 64);
      wb.push_back(anchor + 64);
      LD prevz = -64;
      for (LD z : {-32, -16, -8, -4, -2, -1, 0, 1, 2, 4, 8, 16, 32, 64}) {
         pieces.push_back({kFarOffset, {prevz, z}});
         prevz = z;
      }
   } else if (lambda > 4) {
      for (LD o : {-64, -32, -16, -8, -4, -2, -1, 0, 1, 2, 4, 8, 16, 32, 64})
         if (c + o > 2) wb.push_back(c + o);
   }
   std::sort(wb.begin(), wb.end());
   for (size_t k = 0; k + 1 < wb.size(); ++k)
      if (wb[k + 1] > wb[k] && !(offset && wb[k] == anchor - 64)) pieces.push_back({kFar, {wb[k], wb[k + 1]}});

   std::vector<Values> rough;
   Values total;
   for (auto& p : pieces) {
      rough.push_back(Rule(p.first, p.second.first, p.second.second, lambda, anchor));
      total += rough.back();
   }
   const LD rel = 1e-20L;
   const Values tol{rel * total.cdf + 1e-4000L, rel * total.ccdf + 1e-4000L, rel * total.pdf + 1e-4000L};
   Values acc;
   for (size_t i = 0; i < pieces.size(); ++i)
      Adapt(pieces[i].first, pieces[i].second.first, pieces[i].second.second, lambda, anchor, rough[i], tol, 0,
            acc);
   acc.ccdf += kPi / std::ldexp(1.0L, kLastW);
   acc.cdf /= kPi;
   acc.ccdf /= kPi;
   acc.pdf /= kPi;
   return acc;
}

// Safeguarded Newton iteration for an increasing r(x) on the bracket [lo, hi].
LD Solve(const std::function<std::pair<LD, LD>(LD)>& r, LD lo, LD hi, LD x)
{
   for (int it = 0; it < 200; ++it) {
      const auto [f, df] = r(x);
      if (f == 0) return x;
      if (f < 0) lo = x; else hi = x;
      LD next = x - f / df;
      if (!(next > lo && next < hi)) next = (lo + hi) / 2;
      if (std::fabs(next - x) <= 1e-19L * std::max(1.0L, std::fabs(x)) || hi - lo <= 1e-19L * std::max(1.0L, std::fabs(x)))
         return next;
      x = next;
   }
   return x;
}

// lambda with ln F(lambda) = logu.
LD QuantileFromLog(LD logu)
{
   const LD s = std::max(-logu, 0.7L);
   const LD guess = std::clamp(-1 - std::log(s), -8.9L, 3.9L);
   return Solve(
      [&](LD x) {
         const Values v = Landau(x);
         return std::pair<LD, LD>{std::log(v.cdf) - logu, v.pdf / v.cdf};
      },
      -9, 4, guess);
}

// lambda with 1 - F(lambda) = t, solved in ln lambda.
LD QuantileFromComplement(LD t)
{
   const LD logt = std::log(t);
   const LD mu = Solve(
      [&](LD m) {
         const LD x = std::exp(m);
         const Values v = Landau(x);
         return std::pair<LD, LD>{logt - std::log(v.ccdf), v.pdf / v.ccdf * x};
      },
      0, 40, std::clamp(-logt, 0.3L, 39.0L));
   return std::exp(mu);
}

// Coefficients of the polynomial in d = x - mid interpolating f at the
// Chebyshev extreme points of [mid - half, mid + half].
std::vector<LD> Fit(const std::function<LD(LD)>& f, LD mid, LD half, int degree)
{
   const int n = degree + 1;
   std::vector<std::vector<LD>> a(n, std::vector<LD>(n + 1));
   for (int k = 0; k < n; ++k) {
      const LD tau = std::cos(kPi * k / degree);
      LD p = 1;
      for (int j = 0; j < n; ++j, p *= tau) a[k][j] = p;
      a[k][n] = f(mid + half * tau);
   }
   for (int c = 0; c < n; ++c) {
      int piv = c;
      for (int r = c + 1; r < n; ++r)
         if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
      std::swap(a[c], a[piv]);
      for (int r = 0; r < n; ++r) {
         if (r == c) continue;
         const LD m = a[r][c] / a[c][c];
         for (int j = c; j <= n; ++j) a[r][j] -= m * a[c][j];
      }
   }
   std::vector<LD> coef(n);
   for (int j = 0; j < n; ++j) coef[j] = a[j][n] / a[j][j] / std::pow(half, static_cast<LD>(j));
   return coef;
}

double Horner(const std::vector<double>& c, double d)
{
   double s = c.back();
   for (int j = static_cast<int>(c.size()) - 2; j >= 0; --j) s = s * d + c[j];
   return s;
}

// A quantile piece, evaluated exactly as the library does.
double Piece(const std::vector<double>& c, double d) { return QuantilePiece(c.data(), d); }

void Parallel(int n, const std::function<void(int)>& job)
{
   std::atomic<int> next{0};
   std::vector<std::thread> pool;
   const unsigned nt = std::max(1u, std::thread::hardware_concurrency());
   for (unsigned i = 0; i < nt; ++i)
      pool.emplace_back([&] {
         for (int k; (k = next++) < n;) job(k);
      });
   for (auto& t : pool) t.join();
}

struct Table {
   const char* name;
   std::vector<std::vector<double>> rows;
};

void Print(const Table& t, int width)
{
   std::printf("\nconst double %s[%zu][%d] = {\n", t.name, t.rows.size(), width);
   for (const auto& r : t.rows) {
      std::printf("   {");
      for (size_t j = 0; j < r.size(); ++j) std::printf("%s%.17g", j ? ", " : "", r[j]);
      std::printf("},\n");
   }
   std::printf("};\n");
}

std::vector<double> ToDouble(const std::vector<LD>& c) { return std::vector<double>(c.begin(), c.end()); }

// Binade pieces: row -> (start, width) of [2^e (1 + s/n), 2^e (1 + (s+1)/n)).
std::pair<LD, LD> BinadePiece(int row, int firstExponent, int step, int subBits)
{
   const int n = 1 << subBits;
   const int e = firstExponent + step * (row / n);
   const int s = row % n;
   const LD w = std::ldexp(1.0L, e - subBits);
   return {std::ldexp(1.0L, e) + s * w, w};
}

void Max(std::atomic<double>& m, double v)
{
   double cur = m.load();
   while (v > cur && !m.compare_exchange_weak(cur, v)) {
   }
}

// The quantile on binades; side 0: u itself, side 1: t = 1 - u.
Table QuantileBinades(const char* name, int side, int binades, int firstExponent)
{
   Table t{name, std::vector<std::vector<double>>(binades * kQuantileSub)};
   std::atomic<double> errAbs{0}, errRel{0};
   Parallel(binades * kQuantileSub, [&](int row) {
      const auto [start, w] = BinadePiece(row, firstExponent, -1, kQuantileSubBits);
      const auto q = [&](LD x) { return side == 0 ? QuantileFromLog(std::log(x)) : QuantileFromComplement(x); };
      t.rows[row] = ToDouble(Fit(q, start + w / 2, w / 2, kQuantileDegree));
      const double mid = static_cast<double>(start + w / 2);
      for (int k = 0; k < 4; ++k) {
         const double x = static_cast<double>(start + w * (0.1L + 0.8L * k / 3));
         const LD lambda = Piece(t.rows[row], x - mid);
         const Values v = Landau(lambda);
         const LD err = std::fabs((side == 0 ? v.cdf : v.ccdf) - x);
         Max(errAbs, static_cast<double>(err));
         Max(errRel, static_cast<double>(err / x));
      }
   });
   std::fprintf(stderr, "%s: max |F(Q(u)) - u| = %.3g, relative to %s: %.3g\n", name, errAbs.load(),
                side == 0 ? "u" : "1 - u", errRel.load());
   return t;
}

// Neighbouring pieces interpolate the same value where they meet, but after
// rounding the last double of one piece may come out an ulp or two above
// the first double of the next. Walking the pieces in increasing u, each
// piece is raised (its constant term, by a few ulps at most) until it
// starts no lower than the previous one ended, so that the quantile never
// decreases. Returns the largest change.
struct Probe {
   std::vector<double>* piece;
   double first, last; // the offsets d of the first and last argument routed to the piece, in increasing u
};

double Raise(std::vector<Probe>& chain, double before)
{
   double worst = 0;
   for (auto& p : chain) {
      const double c0 = (*p.piece)[0];
      while (Piece(*p.piece, p.first) < before) (*p.piece)[0] = std::nextafter((*p.piece)[0], 1e300);
      worst = std::max(worst, std::fabs((*p.piece)[0] - c0) / std::max(1.0, std::fabs(c0)));
      before = Piece(*p.piece, p.last);
   }
   return worst;
}

} // namespace

int main(int argc, char** argv)
{
   if (argc > 1) { // spot values: generate_LandauTables lambda...
      for (int i = 1; i < argc; ++i) {
         const LD x = std::strtold(argv[i], nullptr);
         const Values v = Landau(x);
         std::printf("%.6Lg cdf %.19Lg ccdf %.19Lg pdf %.19Lg\n", x, v.cdf, v.ccdf, v.pdf);
      }
      return 0;
   }
   std::printf("// Generated by src/fluctuations/generate_LandauTables.cxx; do not edit. To regenerate,\n"
               "// from the top of the source tree:\n"
               "//   g++ -std=c++17 -O2 -ffp-contract=off -pthread -Isrc/fluctuations -o /tmp/generate_LandauTables src/fluctuations/generate_LandauTables.cxx\n"
               "//   /tmp/generate_LandauTables > src/fluctuations/LandauTables.cxx\n\n"
               "#include \"LandauTables.h\"\n\nnamespace Tesrak::landau_tables {\n");

   // The upper side's binade e = -1 holds only the median: fitted are e = -2 and below.
   Table lower = QuantileBinades("quantile, lower side", 0, kLowerBinades, -2);
   double median = static_cast<double>(QuantileFromLog(std::log(0.5L)));
   Table upper = QuantileBinades("quantile, upper side", 1, kUpperBinades - 1, -2);

   // Far lower tail in w = ln(-ln u).
   {
      const double w0 = static_cast<double>(std::log(64 * std::log(2.0L)));
      const double step = (kDeepWEnd - w0) / kDeepPieces;
      Table t{"kQuantileDeep", std::vector<std::vector<double>>(kDeepPieces)};
      std::atomic<double> errRel{0};
      Parallel(kDeepPieces, [&](int i) {
         const double mid = w0 + (i + 0.5) * step;
         t.rows[i] = ToDouble(Fit([](LD w) { return QuantileFromLog(-std::exp(w)); }, mid, step / 2.0L, kDeepDegree));
         for (int k = 0; k < 5; ++k) {
            const double w = mid + step * (-0.45 + 0.2 * k);
            const LD lambda = Horner(t.rows[i], w - mid);
            const LD logu = -std::exp(static_cast<LD>(w));
            Max(errRel, static_cast<double>(std::fabs(std::log(Landau(lambda).cdf) - logu)));
         }
      });
      std::fprintf(stderr, "kQuantileDeep: max |ln F(Q(u)) - ln u| = %.3g\n", errRel.load());
      std::printf("\nconst double kDeepW0 = %.17g;\nconst double kDeepStep = %.17g;\n", w0, step);
      Print(t, kDeepDegree + 1);

      // The monotone walk, from the last far-tail value below 2^-64 to the
      // top of the upper table.
      const double uLast = std::nextafter(0x1p-64, 0.0);
      const double wLast = std::log(-std::log(uLast));
      const int iLast = std::min(kDeepPieces - 1, std::max(0, static_cast<int>((wLast - w0) / step)));
      const double start = Horner(t.rows[iLast], wLast - (w0 + (iLast + 0.5) * step));
      std::vector<Probe> chain;
      for (int e = -64; e <= -2; ++e)
         for (int sub = 0; sub < kQuantileSub; ++sub) {
            auto& piece = lower.rows[(-2 - e) * kQuantileSub + sub];
            const double a = std::ldexp(1 + sub / double(kQuantileSub), e);
            const double b = std::ldexp(1 + (sub + 1) / double(kQuantileSub), e);
            const double mid = std::ldexp(1 + (sub + 0.5) / kQuantileSub, e);
            chain.push_back({&piece, a - mid, std::nextafter(b, 0.0) - mid});
         }
      double worst = Raise(chain, start);
      // The median, then 1 - u in decreasing order; only t = k 2^-53 occur.
      median = std::max(median, Piece(*chain.back().piece, chain.back().last));
      chain.clear();
      for (int e = -2; e >= -(kUpperBinades); --e)
         for (int sub = kQuantileSub - 1; sub >= 0; --sub) {
            auto& piece = upper.rows[(-2 - e) * kQuantileSub + sub];
            const LD a = std::ldexp(1 + sub / LD(kQuantileSub), e), b = std::ldexp(1 + (sub + 1) / LD(kQuantileSub), e);
            const LD q = std::ldexp(1.0L, -53);
            const LD tMin = std::ceil(a / q) * q, tMax = (std::ceil(b / q) - 1) * q;
            if (tMin > tMax) continue;
            const double mid = std::ldexp(1 + (sub + 0.5) / kQuantileSub, e);
            chain.push_back({&piece, static_cast<double>(tMax) - mid, static_cast<double>(tMin) - mid});
         }
      worst = std::max(worst, Raise(chain, median));
      std::fprintf(stderr, "monotone walk: largest relative change of a constant term %.3g\n", worst);
   }
   // One table, both sides in order of increasing distance from the median
   // (LandauTables.h): binade by binade, each from its top piece down.
   {
      std::printf("\nconst double kQuantile[%d][%d] = {\n", kQuantileRows, kQuantileDegree + 1);
      const auto row = [](const std::vector<double>& r) {
         std::printf("   {");
         for (size_t j = 0; j < r.size(); ++j) std::printf("%s%.17g", j ? ", " : "", r[j]);
         std::printf("},\n");
      };
      for (int b = 0; b < kLowerBinades; ++b) {
         std::printf("   // u in [2^%d, 2^%d)\n", -2 - b, -1 - b);
         for (int sub = kQuantileSub - 1; sub >= 0; --sub) row(lower.rows[b * kQuantileSub + sub]);
      }
      std::printf("   // 1 - u = 2^-1: the median (only the last row of the binade is reached)\n");
      std::vector<double> constant(kQuantileDegree + 1, 0.0);
      constant[0] = median;
      for (int sub = kQuantileSub - 1; sub >= 0; --sub) row(constant);
      for (int b = 0; b < kUpperBinades - 1; ++b) {
         std::printf("   // 1 - u in [2^%d, 2^%d)\n", -2 - b, -1 - b);
         for (int sub = kQuantileSub - 1; sub >= 0; --sub) row(upper.rows[b * kQuantileSub + sub]);
      }
      std::printf("};\n");
   }

   // Density and distribution function.
   const LD sqrt2pi = std::sqrt(2 * kPi);
   struct Dist {
      const char* name;
      int pieces;
      std::function<std::pair<LD, LD>(int)> piece; // (mid, half width)
      std::function<LD(LD)> f;
   };
   const auto uniform = [](double start, double step) {
      return [=](int i) { return std::pair<LD, LD>{start + (i + 0.5L) * step, step / 2.0L}; };
   };
   const auto binade = [](int row) {
      const auto [s, w] = BinadePiece(row, kHighFirstExponent, 1, kHighSubBits);
      return std::pair<LD, LD>{s + w / 2, w / 2};
   };
   const std::vector<Dist> dists = {
      {"kPdfLow", kLowPieces, uniform(kLowStart, kLowStep),
       [&](LD x) { return Landau(x).pdf * sqrt2pi * std::exp((x + 1) / 2 + std::exp(-(x + 1))); }},
      {"kCdfLow", kLowPieces, uniform(kLowStart, kLowStep),
       [&](LD x) {
          const LD s = std::exp(-(x + 1));
          return Landau(x).cdf * std::sqrt(2 * kPi * s) * std::exp(s);
       }},
      {"kPdfMid", kMidPieces, uniform(kMidStart, kMidStep), [](LD x) { return Landau(x).pdf; }},
      {"kCdfMid", kMidPieces, uniform(kMidStart, kMidStep), [](LD x) { return Landau(x).cdf; }},
      {"kPdfHigh", kHighBinades * kHighSub, binade, [](LD x) { return Landau(x).pdf * x * x; }},
      {"kCdfHigh", kHighBinades * kHighSub, binade, [](LD x) { return Landau(x).ccdf * x; }},
   };
   for (const auto& d : dists) {
      Table t{d.name, std::vector<std::vector<double>>(d.pieces)};
      std::atomic<double> errRel{0};
      Parallel(d.pieces, [&](int i) {
         const auto [mid, half] = d.piece(i);
         t.rows[i] = ToDouble(Fit(d.f, mid, half, kDistDegree));
         for (int k = 0; k < 4; ++k) {
            const double x = static_cast<double>(mid + half * (-0.93L + 0.6L * k));
            const LD exact = d.f(x);
            const LD approx = Horner(t.rows[i], x - static_cast<double>(mid));
            Max(errRel, static_cast<double>(std::fabs(approx - exact) / std::fabs(exact)));
         }
      });
      std::fprintf(stderr, "%s: max relative error %.3g\n", d.name, errRel.load());
      Print(t, kDistDegree + 1);
   }

   std::printf("\n} // namespace Tesrak::landau_tables\n");
   return 0;
}
