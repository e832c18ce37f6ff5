// Checks that the library built against ROOT's classes hands them back and
// forth with the program: positions and directions arrive whole, the draws
// come from the program's gRandom, and muons travel their range.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <vector>

#include <TRandom3.h>
#include <TVector3.h>
#include <tesrak/DataFiles.h>
#include <tesrak/Eloss.h>
#include <tesrak/MCSSim.h>

namespace {

int failures = 0;

void check(bool ok, const char* what)
{
   std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
   if (!ok) ++failures;
}

class CountingRandom : public TRandom3 {
public:
   using TRandom3::TRandom3;
   Double_t Rndm() override
   {
      ++draws;
      return TRandom3::Rndm();
   }
   long draws = 0;
};

// The toy track, computed here with the program's own TVector3.
bool SameAsToy(const Tesrak::MCS::MCStrack& t, TVector3 start, const TVector3& dir, int n, double step, int value)
{
   const TVector3 u = dir.Unit();
   if (t.N != n) return false;
   for (int i = 0; i < n; ++i) {
      if (t.x[i] != start.X() || t.y[i] != start.Y() || t.z[i] != start.Z() || t.dirx[i] != u.X() ||
          t.diry[i] != u.Y() || t.dirz[i] != u.Z() || t.mom[i] != value || t.dQ[i] != value)
         return false;
      start.SetXYZ(start.X() - step * u.X(), start.Y() - step * u.Y(), start.Z() - step * u.Z());
   }
   return true;
}

// Runs a simulator with its point count kept off the report.
template <class F>
void Quietly(F f)
{
   std::ostringstream sink;
   std::streambuf* saved = std::cout.rdbuf(sink.rdbuf());
   f();
   std::cout.rdbuf(saved);
}

} // namespace

int main()
{
   using namespace Tesrak::MCS;

   MCStrack toy;
   LineToyTrackSim(toy, TVector3(1, 2, 3), TVector3(0, 0, 2), 5, 0.5, 7);
   check(SameAsToy(toy, TVector3(1, 2, 3), TVector3(0, 0, 2), 5, 0.5, 7) && toy.z[4] == 1.0,
         "LineToyTrackSim along z: exact points");
   MCStrack oblique;
   LineToyTrackSim(oblique, TVector3(-4, 0.25, 9), TVector3(3, -1, 4), 50, 0.3, 2);
   check(SameAsToy(oblique, TVector3(-4, 0.25, 9), TVector3(3, -1, 4), 50, 0.3, 2),
         "LineToyTrackSim oblique: exact points");

   TVector3 ref(0, 0, -3), v(1, 2, 3);
   RotateUz(ref, v);
   check(v == TVector3(-1, 2, -3), "RotateUz about -z: the half turn");

   // The library draws from the program's gRandom.
   CountingRandom rng(42);
   TRandom* saved = gRandom;
   gRandom = &rng;
   Tesrak::Eloss::set_auto_reseed(false);
   MCStrack a, b;
   rng.SetSeed(42);
   Quietly([&] { LineTrackSim(a, 3, 300.0, TVector3(0, 0, 0), TVector3(0, 0, -1), 1.0); });
   const long draws = rng.draws;
   rng.SetSeed(42);
   Quietly([&] { LineTrackSim(b, 3, 300.0, TVector3(0, 0, 0), TVector3(0, 0, -1), 1.0); });
   check(draws >= a.N && a.N > 0, "LineTrackSim draws from the program's gRandom");
   check(a.N == b.N && a.dQ == b.dQ && a.z == b.z, "the same seed gives the same track");

   // Range: a 50 MeV muon in 1 mm steps loses its energy in the Vavilov and
   // Gauss regimes, where the sampled range straggles by about 3 % (3 steps)
   // around the steps of the mean loss alone. The median of 21 tracks is
   // then within 1 step (1.25 x 3 / sqrt(21)) of it; 3 % is 4 of those.
   const Tesrak::Eloss mu(3);
   int mean_steps = 0;
   for (double T = 50; T > 0; T -= mu.get_mean_dEdx(T, 0)) ++mean_steps;
   std::vector<int> line, mcs;
   bool unit = true, against = true;
   for (int seed = 1; seed <= 21; ++seed) {
      MCStrack l, s;
      rng.SetSeed(seed);
      Quietly([&] { LineTrackSim(l, 3, 50.0, TVector3(0, 0, 0), TVector3(0, 0, -1), 1.0); });
      Quietly([&] { MCSTrackSim(s, 3, 50.0, TVector3(0, 0, 0), TVector3(0, 0, 1), 1.0); });
      line.push_back(l.N);
      mcs.push_back(s.N);
      against = against && l.z.back() == l.N - 1;
      for (int i = 0; i < s.N; ++i)
         unit = unit && std::fabs(std::sqrt(s.dirx[i] * s.dirx[i] + s.diry[i] * s.diry[i] + s.dirz[i] * s.dirz[i]) - 1) < 1e-12;
   }
   std::sort(line.begin(), line.end());
   std::sort(mcs.begin(), mcs.end());
   std::printf("     muon 50 MeV: median %d (LineTrackSim), %d (MCSTrackSim) points, %d steps of the mean loss\n",
               line[10], mcs[10], mean_steps);
   check(std::abs(line[10] - mean_steps) <= 0.03 * mean_steps, "LineTrackSim muons reach their range within 3 %");
   check(std::abs(mcs[10] - mean_steps) <= 0.03 * mean_steps, "MCSTrackSim muons reach their range within 3 %");
   check(against, "LineTrackSim steps against the direction");
   check(unit, "MCSTrackSim directions are unit vectors");
   gRandom = saved;

   const Tesrak::Eloss p(4, Tesrak::data_file("proton_argon.dat"));
   check(!p.get_table_energies().empty() && p.get_mean_total_dEdx(10.0) > 0,
         "Eloss reads its table through a TString path");

   std::printf("%s\n", failures ? "FAILED" : "all passed");
   return failures ? 1 : 0;
}
