// Feeds arbitrary bytes to the table reader as a table file, in both
// layouts. Construction must either succeed with a full table or throw
// TableFileError; a loaded table must answer every query inside it with a
// finite number between its smallest and largest stopping power. Anything
// else (a crash, a leak, another exception, a sanitizer report, an abort
// below) is a finding.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "FuzzScratch.h"
#include "tesrak/Eloss.h"

namespace {

const fuzz::ScratchFile& Scratch()
{
   static const fuzz::ScratchFile file("tesrak_fuzz_");
   return file;
}

// Interpolation may round past a neighbour by an ulp or two.
constexpr double kSlack = 8 * std::numeric_limits<double>::epsilon();

void check_inside(double v, double lo, double hi)
{
   if (!std::isfinite(v) || v < lo * (1 - kSlack) || v > hi * (1 + kSlack)) std::abort();
}

void check_queries(const Tesrak::Eloss& e, double (Tesrak::Eloss::*query)(double) const)
{
   const std::vector<double>& E = e.get_table_energies();
   std::vector<double> values;
   for (double T : E) values.push_back((e.*query)(T));
   const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
   for (double v : values) check_inside(v, *lo, *hi);
   for (std::size_t i = 1; i < E.size(); ++i) {
      const double mid = E[i - 1] + 0.5 * (E[i] - E[i - 1]);
      check_inside((e.*query)(mid), *lo, *hi);
   }
   // Above the table the last value holds.
   for (double T : {E.back() * 2, std::numeric_limits<double>::max()}) check_inside((e.*query)(T), *lo, *hi);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   Tesrak::Eloss::set_auto_reseed(false);
   const std::string& path = Scratch().hold(data, size);
   for (int species : {3, 4, 5}) {
      try {
         const Tesrak::Eloss e(species, path);
         const std::size_t n = e.get_table_energies().size();
         if (n != (Tesrak::particle_of_species(species).electron ? 79u : 132u)) std::abort();
         check_queries(e, &Tesrak::Eloss::get_mean_ioniz_dEdx);
         check_queries(e, &Tesrak::Eloss::get_mean_total_dEdx);
      } catch (const Tesrak::TableFileError&) {
      }
   }
   return 0;
}
