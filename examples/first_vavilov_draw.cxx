// Time from the start of main to the end of the process's first Vavilov
// draw (the sampler's tables are linked into the library, so this is one
// draw plus the page faults of the table it touches).
#include <chrono>
#include <cstdio>

#include "TRandom3.h"
#include "tesrak/Eloss.h"

int main()
{
   const auto start = std::chrono::steady_clock::now();
   const Tesrak::Eloss proton(4, Tesrak::Eloss::NoReseed{});
   TRandom3 rng(1);
   const double dEdx = proton.get_dEdx(200, 1, rng);  // kappa ~ 0.06
   const auto end = std::chrono::steady_clock::now();
   std::printf("first Vavilov draw %.6g MeV/mm after %.3f ms\n", dEdx,
               std::chrono::duration<double, std::milli>(end - start).count());
   return 0;
}
