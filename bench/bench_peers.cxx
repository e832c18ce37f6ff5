// The Landau and normal draws of GSL and CLHEP beside this library's, in the
// same run: each peer once with its own uniform generator and once fed from
// gRandom, the uniform this library's draws use, so that the difference is
// the cost of the transformation alone. Built only when the peer was found
// at configure time (bench/CMakeLists.txt).
#include <benchmark/benchmark.h>

#include "TRandom.h"

#ifdef TESRAK_BENCH_GSL
#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>
#endif

#ifdef TESRAK_BENCH_CLHEP
#include <CLHEP/Random/JamesRandom.h>
#include <CLHEP/Random/RandGaussZiggurat.h>
#include <CLHEP/Random/RandLandau.h>
#include <CLHEP/Random/RandomEngine.h>
#endif

namespace {

#ifdef TESRAK_BENCH_GSL

// gRandom as a GSL generator type.
struct GslState {
   TRandom* source;
};
void GslSet(void*, unsigned long) {} // seeded through gRandom itself
unsigned long GslGet(void* s) { return static_cast<unsigned long>(static_cast<GslState*>(s)->source->Rndm() * 4294967296.0); }
double GslGetDouble(void* s) { return static_cast<GslState*>(s)->source->Rndm(); }
const gsl_rng_type kGslTRandom = {"tesrak_gRandom", 0xffffffffUL, 0, sizeof(GslState), &GslSet, &GslGet, &GslGetDouble};

class GslGenerator {
public:
   explicit GslGenerator(const gsl_rng_type* type) : r_(gsl_rng_alloc(type))
   {
      if (type == &kGslTRandom) static_cast<GslState*>(r_->state)->source = gRandom;
      else gsl_rng_set(r_, 1);
   }
   ~GslGenerator() { gsl_rng_free(r_); }
   GslGenerator(const GslGenerator&) = delete;
   GslGenerator& operator=(const GslGenerator&) = delete;
   const gsl_rng* get() const { return r_; }

private:
   gsl_rng* r_;
};

void BM_LandauGsl_OwnUniform(benchmark::State& state)
{
   const GslGenerator r(gsl_rng_mt19937);
   for (auto _ : state) benchmark::DoNotOptimize(gsl_ran_landau(r.get()));
}
BENCHMARK(BM_LandauGsl_OwnUniform);

void BM_LandauGsl_SameUniform(benchmark::State& state)
{
   gRandom->SetSeed(1);
   const GslGenerator r(&kGslTRandom);
   for (auto _ : state) benchmark::DoNotOptimize(gsl_ran_landau(r.get()));
}
BENCHMARK(BM_LandauGsl_SameUniform);

void BM_GausGslZiggurat_OwnUniform(benchmark::State& state)
{
   const GslGenerator r(gsl_rng_mt19937);
   for (auto _ : state) benchmark::DoNotOptimize(gsl_ran_gaussian_ziggurat(r.get(), 1.0));
}
BENCHMARK(BM_GausGslZiggurat_OwnUniform);

void BM_GausGslZiggurat_SameUniform(benchmark::State& state)
{
   gRandom->SetSeed(1);
   const GslGenerator r(&kGslTRandom);
   for (auto _ : state) benchmark::DoNotOptimize(gsl_ran_gaussian_ziggurat(r.get(), 1.0));
}
BENCHMARK(BM_GausGslZiggurat_SameUniform);

#endif // TESRAK_BENCH_GSL

#ifdef TESRAK_BENCH_CLHEP

// gRandom as a CLHEP engine: flat() is one Rndm(), and the 32-bit integer
// that CLHEP's ziggurat asks for is the same draw scaled, without the
// detour through a second virtual call.
class TRandomEngine : public CLHEP::HepRandomEngine {
public:
   explicit TRandomEngine(TRandom& source) : source_(source) {}
   double flat() override { return source_.Rndm(); }
   void flatArray(const int size, double* vect) override
   {
      for (int i = 0; i < size; ++i) vect[i] = source_.Rndm();
   }
   void setSeed(long seed, int) override { source_.SetSeed(static_cast<unsigned long>(seed)); }
   void setSeeds(const long* seeds, int) override { source_.SetSeed(static_cast<unsigned long>(seeds[0])); }
   void saveStatus(const char[]) const override {}
   void restoreStatus(const char[]) override {}
   void showStatus() const override {}
   std::string name() const override { return "TRandomEngine"; }
   operator unsigned int() override { return static_cast<unsigned int>(source_.Rndm() * 4294967296.0); }

private:
   TRandom& source_;
};

void BM_LandauClhep_OwnUniform(benchmark::State& state)
{
   CLHEP::HepJamesRandom engine(1);
   for (auto _ : state) benchmark::DoNotOptimize(CLHEP::RandLandau::shoot(&engine));
}
BENCHMARK(BM_LandauClhep_OwnUniform);

void BM_LandauClhep_SameUniform(benchmark::State& state)
{
   gRandom->SetSeed(1);
   TRandomEngine engine(*gRandom);
   for (auto _ : state) benchmark::DoNotOptimize(CLHEP::RandLandau::shoot(&engine));
}
BENCHMARK(BM_LandauClhep_SameUniform);

void BM_GausClhepZiggurat_OwnUniform(benchmark::State& state)
{
   CLHEP::RandGaussZiggurat::ziggurat_init();
   CLHEP::HepJamesRandom engine(1);
   for (auto _ : state) benchmark::DoNotOptimize(CLHEP::RandGaussZiggurat::shoot(&engine, 0.0f, 1.0f));
}
BENCHMARK(BM_GausClhepZiggurat_OwnUniform);

void BM_GausClhepZiggurat_SameUniform(benchmark::State& state)
{
   CLHEP::RandGaussZiggurat::ziggurat_init();
   gRandom->SetSeed(1);
   TRandomEngine engine(*gRandom);
   for (auto _ : state) benchmark::DoNotOptimize(CLHEP::RandGaussZiggurat::shoot(&engine, 0.0f, 1.0f));
}
BENCHMARK(BM_GausClhepZiggurat_SameUniform);

#endif // TESRAK_BENCH_CLHEP

} // namespace
