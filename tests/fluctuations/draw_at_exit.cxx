// A global object constructed before any fluctuation table exists draws in
// its destructor, after main has returned: every shared table must still be
// there (the process's static destructors have run by then). So must the
// process-wide generator gRandom: the design's get_dEdx(T, dx) draws from it
// in that destructor, and again in a destructor function of the program,
// which the C library runs after every static destructor of every loaded
// library, gRandom's own default generator's included. Exits 0 and prints
// "draws at exit: ok" when all draws are finite.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "TRandom3.h"
#include "tesrak/Eloss.h"
#include "tesrak/fluctuations/TruncatedLandau.h"
#include "tesrak/fluctuations/Vavilov.h"
#include "tesrak/fluctuations/VavilovSampler.h"

namespace {

double DrawAll(TRandom& rng)
{
   const Tesrak::Eloss proton(4, Tesrak::Eloss::NoReseed{});
   double sum = 0;
   sum += proton.get_dEdx(200, 1, rng);    // Vavilov, kappa ~ 0.06 (the tail's grid)
   sum += proton.get_dEdx(100, 1, rng);    // Vavilov, kappa ~ 0.23
   sum += proton.get_dEdx(1000, 0.1, rng); // truncated Landau
   sum += proton.get_dEdx(10, 1, rng);     // Gauss
   sum += Tesrak::vavilov_cdf(1.0, 0.05, 0.5);  // the per-thread series cache
   sum += Tesrak::vavilov_pdf(1.0, 0.07, 0.5);
   sum += Tesrak::landau_lambda_max(1e-3, 0.5);
   return sum;
}

// The design's draws from gRandom, one per regime.
double DrawAllFromGRandom()
{
   const Tesrak::Eloss proton(4, Tesrak::Eloss::NoReseed{});
   double sum = 0;
   sum += proton.get_dEdx(1000, 0.1); // truncated Landau
   sum += proton.get_dEdx(100, 1);    // Vavilov
   sum += proton.get_dEdx(10, 1);     // Gauss
   sum += gRandom->Rndm();
   return sum;
}

void Report(const char* when, double sum)
{
   if (!std::isfinite(sum)) {
      std::printf("draws at exit: not finite %s\n", when);
      std::fflush(stdout);
      std::_Exit(1);
   }
}

struct DrawsAtExit {
   ~DrawsAtExit()
   {
      TRandom3 rng(7);
      Report("in a static destructor", DrawAll(rng) + DrawAllFromGRandom());
   }
} drawsAtExit;

// After all static destructors (run from the C library's exit processing,
// after the atexit list that holds them).
__attribute__((destructor)) void DrawAfterStaticDestructors()
{
   TRandom3 rng(8);
   Report("after the static destructors", DrawAll(rng) + DrawAllFromGRandom());
   std::printf("draws at exit: ok\n");
   std::fflush(stdout);
}

} // namespace

int main()
{
   // Untouched so far, gRandom is the default generator in its initial state.
   TRandom3 fresh;
   if (gRandom->GetSeed() != 4357 || gRandom->Rndm() != fresh.Rndm() || gRandom->Rndm() != fresh.Rndm()) {
      std::printf("gRandom does not start as TRandom3(4357)\n");
      return 1;
   }
   TRandom3 rng(1);
   double sum = DrawAll(rng);
   // A thread whose caches end with it.
   std::thread worker([&] {
      TRandom3 mine(2);
      sum += DrawAll(mine);
   });
   worker.join();
   return std::isfinite(sum) ? 0 : 1;
}
