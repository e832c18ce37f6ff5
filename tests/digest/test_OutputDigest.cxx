// A guard on every value the library's simulators and queries produce: a hash
// of the bits of every number, over a table of species, energies, steps,
// seeds and options, compared with the hash taken before the stepping code
// was last reorganised. A change of any draw, of the order of any floating-
// point operation or of any point of any track changes the hash.
//
// When a change of results is intended, print the new digests with
// TESRAK_PRINT_DIGESTS=1 and replace the expected values below, saying in the
// commit why the results changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "TRandom3.h"
#include "TVector3.h"
#include "tesrak/Eloss.h"
#include "tesrak/MCSSim.h"
#include "tesrak/random/PhiloxRandom.h"
#include "tesrak/sim/TrackSimulator.h"

namespace {

// FNV-1a over the bytes of each value.
class Digest {
public:
   void add(double v)
   {
      std::uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      add_bits(bits);
   }
   void add(std::uint64_t v) { add_bits(v); }
   void add(int v) { add_bits(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
   template <class T>
   void add(const std::vector<T>& list)
   {
      add(static_cast<std::uint64_t>(list.size()));
      for (const T& v : list) add(v);
   }
   std::uint64_t value() const { return fHash; }

private:
   void add_bits(std::uint64_t bits)
   {
      for (int i = 0; i < 8; ++i) {
         fHash ^= (bits >> (8 * i)) & 0xff;
         fHash *= 0x100000001b3ULL;
      }
   }
   std::uint64_t fHash = 0xcbf29ce484222325ULL;
};

// The digests taken before the change, by name.
const std::map<std::string, std::uint64_t> kExpected = {
   {"queries", 0x320a9c2262cd3173ULL},
   {"queries_unbounded", 0xe5584e03d198d106ULL},
   {"LineTrackSim", 0xace5b57a2ef49a61ULL},
   {"MCSTrackSim", 0xbd05f6e51ac8a1bbULL},
   {"LineTrackSim_unbounded", 0x7609fe8f571b6fb4ULL},
   {"MCSTrackSim_unbounded", 0x82b6a2b8b70c17eaULL},
   {"LineToyTrackSim", 0xc04c92e1fa5c95d3ULL},
   {"MultiScattSim", 0x6d9623408fce37d6ULL},
   // TrackSimulator: its scattered steps keep their chord within their path
   // (straight and per-step Highland steps, the design's geometry, unchanged).
   {"defaults", 0x4616507c9709c1bfULL},
   {"start_of_step", 0x851dff514d41a0a5ULL},
   {"straight", 0xd8ac335faca4aca4ULL},
   {"per_step_highland", 0x76afcba37288ce2fULL},
   {"birks", 0xb1b49472b1e7273fULL},
   {"design_recombination", 0x0aa8fa4f762b3f0cULL},
   {"field_and_temperature", 0x90b556d0419e8438ULL},
   {"max_length", 0x66af0f26dd78a7f2ULL},
   {"scattering_tails", 0x26548f1eb58b12daULL},
   {"ellipsoid_box", 0xd14c2fe942a68c47ULL},
   {"delta_rays", 0x3e042562e9987998ULL},
};

void expect_digest(const std::string& what, const Digest& d)
{
   if (std::getenv("TESRAK_PRINT_DIGESTS"))
      std::printf("   {\"%s\", 0x%016llxULL},\n", what.c_str(), static_cast<unsigned long long>(d.value()));
   const auto it = kExpected.find(what);
   ASSERT_NE(it, kExpected.end()) << what;
   EXPECT_EQ(d.value(), it->second) << what;
}

void add_track(Digest& d, const Tesrak::MCS::MCStrack& t)
{
   d.add(t.N);
   for (const auto* list : {&t.x, &t.y, &t.z, &t.dirx, &t.diry, &t.dirz, &t.mom, &t.dQ}) d.add(*list);
}

void add_batch(Digest& d, const Tesrak::TrackBatch& b)
{
   for (const auto* c : {&b.x, &b.y, &b.z, &b.dirx, &b.diry, &b.dirz, &b.mom, &b.dE, &b.dQ, &b.photons, &b.T0,
                         &b.start_x, &b.start_y, &b.start_z, &b.dir_x, &b.dir_y, &b.dir_z, &b.length})
      d.add(*c);
   d.add(b.offsets);
   d.add(b.index);
   d.add(b.species);
}

struct Case {
   int species;
   double T;    // MeV
   double step; // mm
};

// Every regime of the loss: thin steps of fast particles (Landau), slow
// hadrons (Vavilov, Gauss), electrons, very short and long steps.
const std::vector<Case> kCases = {
   {1, 300, 1},   {2, 500, 3},    {3, 1000, 1}, {3, 300, 0.3}, {3, 10000, 5}, {4, 300, 1},
   {4, 50, 0.1},  {4, 1000, 10}, {5, 50, 1},   {5, 500, 0.5}, {1, 20, 0.05}, {2, 5, 0.01},
};

// Queries at energies from 10 keV to 100 GeV and steps from 1 um to 10 cm.
void add_queries(Digest& d, const Tesrak::Eloss& e, TRandom& rng)
{
   for (double T = 0.01; T < 1e5; T *= 1.7) {
      d.add(e.get_mom(T));
      d.add(e.get_mean_dEdx(T, 0));
      d.add(e.get_mean_dEdx(T, 0.1));
      d.add(e.get_mean_ioniz_dEdx(T));
      d.add(e.get_mean_total_dEdx(T));
      for (double dx : {1e-3, 0.3, 1.0, 5.0, 100.0}) {
         d.add(e.get_kepa(T, dx));
         d.add(e.get_MPV_dEdx(T, dx));
         d.add(e.get_mcs_angle(T, dx));
         for (int k = 0; k < 3; ++k) d.add(e.get_dEdx(T, dx, rng));
      }
   }
}

class OutputDigest : public ::testing::Test {
protected:
   void SetUp() override { Tesrak::MCS::set_max_points(Tesrak::MCS::kDefaultMaxPoints); }
   void TearDown() override { Tesrak::Eloss::set_mean_conserving_fluctuations(true); }
};

TEST_F(OutputDigest, EnergyLossQueries)
{
   for (bool conserving : {true, false}) {
      Tesrak::Eloss::set_mean_conserving_fluctuations(conserving);
      Digest d;
      TRandom3 rng(4357);
      for (int species = 1; species <= 5; ++species) {
         const Tesrak::Eloss e(species, species == 5 ? TESRAK_TABLE_DIR "/electron_argon.dat"
                                                     : TESRAK_TABLE_DIR "/proton_argon.dat");
         add_queries(d, e, rng);
      }
      expect_digest(conserving ? "queries" : "queries_unbounded", d);
   }
}

TEST_F(OutputDigest, OriginalSimulators)
{
   for (bool conserving : {true, false}) {
      Tesrak::Eloss::set_mean_conserving_fluctuations(conserving);
      Digest line, scattered;
      std::uint64_t seed = 11;
      for (const Case& c : kCases) {
         SCOPED_TRACE(c.species);
         TRandom3 rng(seed++);
         Tesrak::MCS::MCStrack a, b;
         Tesrak::MCS::LineTrackSim(a, c.species, c.T, TVector3(1, -2, 3), TVector3(0.3, 0.4, 1), c.step, rng);
         Tesrak::MCS::MCSTrackSim(b, c.species, c.T, TVector3(-1, 2, 0), TVector3(1, 0.2, -0.5), c.step, rng);
         add_track(line, a);
         add_track(scattered, b);
      }
      const std::string suffix = conserving ? "" : "_unbounded";
      expect_digest("LineTrackSim" + suffix, line);
      expect_digest("MCSTrackSim" + suffix, scattered);
   }
   Digest toy, walk;
   TRandom3 rng(99);
   for (int n : {0, 1, 7, 250}) {
      Tesrak::MCS::MCStrack t, w;
      Tesrak::MCS::LineToyTrackSim(t, TVector3(1, 2, 3), TVector3(0, 1, 1), n, 0.7, n + 1);
      Tesrak::MCS::MultiScattSim(w, n, {1, 2, 3}, {0.4, 1.2}, rng);
      add_track(toy, t);
      add_track(walk, w);
   }
   expect_digest("LineToyTrackSim", toy);
   expect_digest("MultiScattSim", walk);
}

// The physical simulator under every switch of its options.
TEST_F(OutputDigest, TrackSimulatorBatches)
{
   struct Variant {
      const char* name;
      void (*set)(Tesrak::TrackOptions&);
   };
   const Variant variants[] = {
      {"defaults", [](Tesrak::TrackOptions&) {}},
      {"start_of_step", [](Tesrak::TrackOptions& o) { o.midpoint_energy = false; }},
      {"straight", [](Tesrak::TrackOptions& o) { o.scattering = false; }},
      {"per_step_highland", [](Tesrak::TrackOptions& o) { o.cumulative_highland = false; }},
      {"birks", [](Tesrak::TrackOptions& o) { o.recombination = Tesrak::RecombinationModel::Birks; }},
      {"design_recombination", [](Tesrak::TrackOptions& o) { o.recombination = Tesrak::RecombinationModel::Design; }},
      {"field_and_temperature",
       [](Tesrak::TrackOptions& o) {
          o.field = 1.0e-4;
          o.temperature = 90;
       }},
      {"max_length", [](Tesrak::TrackOptions& o) { o.max_length = 123.4; }},
      {"scattering_tails", [](Tesrak::TrackOptions& o) { o.scattering_tails = true; }},
      {"ellipsoid_box",
       [](Tesrak::TrackOptions& o) {
          o.recombination = Tesrak::RecombinationModel::EllipsoidModifiedBox;
          o.drift_direction = TVector3(0.5, -1, 2); // any length
       }},
      {"delta_rays",
       [](Tesrak::TrackOptions& o) {
          o.scattering_tails = true;
          o.delta_rays = true;
       }},
   };
   for (const Variant& v : variants) {
      SCOPED_TRACE(v.name);
      Digest d;
      std::uint64_t seed = 5;
      for (const Case& c : kCases) {
         Tesrak::TrackOptions o;
         o.species = c.species;
         o.step = c.step;
         o.scattering_tails = false; // the variants before the tails, as they were made
         o.delta_rays = false;       // and before the delta rays
         v.set(o);
         const Tesrak::TrackSimulator sim(o);
         const std::vector<double> T = {c.T, 0.5 * c.T, 0};
         const std::vector<TVector3> starts = {TVector3(0, 0, 0), TVector3(1, 2, 3), TVector3(-5, 0, 1)};
         const std::vector<TVector3> dirs = {TVector3(0, 0, 1), TVector3(1, 1, 0), TVector3(-0.2, 0.1, 0.9)};
         add_batch(d, sim.simulate_batch(
                         T, starts, dirs,
                         Tesrak::BatchRun().set_first(40).set_tracks(T.size()).set_seed(seed++).set_threads(2)));
         Tesrak::PhiloxRandom rng(seed, 7);
         Tesrak::TrackBatch one;
         sim.simulate(c.T, TVector3(3, 2, 1), TVector3(0, -1, 0), rng, one, 9);
         add_batch(d, one);
      }
      expect_digest(v.name, d);
   }
}

} // namespace
