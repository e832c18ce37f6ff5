// tesrak-generate against the batch call it is built on, for the same tracks
// on the same threads, one after the other in one run: the ratio
// BM_Generate / BM_BatchCall of a thread count is what simulating in blocks
// and writing the file (compressed, synced, renamed) cost on top of the
// simulation. The batch call keeps every track in memory and writes
// nothing; BM_BlockStream is the program's own simulation (the stream of
// blocks) without the file.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tesrak/sim/TrackSimulator.h"

extern char** environ;

namespace {

constexpr std::uint64_t kSeed = 5;
// Tracks per thread: long enough runs that the one-time set-up of the
// program (process start, the simulator and the file: about 0.05 s) weighs
// little.
constexpr std::uint64_t kTracksPerThread = 1500;
// Muons of 10 MeV to 2 GeV, log-uniform: about 1300 points per track.
const std::vector<std::string> kRun = {"--species", "muon", "--energy", "LogUniform", "--T_min", "10",
                                       "--T_max", "2000", "--seed", "5"};

Tesrak::TrackSource source()
{
   Tesrak::TrackSource s;
   s.energy = Tesrak::TrackSource::Energy::LogUniform;
   s.T_min = 10;
   s.T_max = 2000;
   return s;
}

void BM_BatchCall(benchmark::State& state, int threads)
{
   const std::uint64_t kTracks = kTracksPerThread * static_cast<std::uint64_t>(threads);
   const Tesrak::TrackSimulator sim{Tesrak::TrackOptions{}};
   const Tesrak::TrackSource src = source();
   double points = 0;
   for (auto _ : state) {
      const Tesrak::TrackBatch b =
         sim.simulate_batch(src, Tesrak::BatchRun().set_tracks(kTracks).set_seed(kSeed).set_threads(threads));
      points = static_cast<double>(b.points());
      benchmark::DoNotOptimize(b.dE.data());
   }
   state.counters["tracks/s"] = benchmark::Counter(static_cast<double>(kTracks), benchmark::Counter::kIsIterationInvariantRate);
   state.counters["points"] = points;
   state.counters["tracks"] = static_cast<double>(kTracks);
}

// The stream of blocks tesrak-generate writes from (its --block default,
// 64 tracks a thread), each block kept until the next: the simulation as
// the program runs it, without the file.
void BM_BlockStream(benchmark::State& state, int threads)
{
   const std::uint64_t kTracks = kTracksPerThread * static_cast<std::uint64_t>(threads);
   const Tesrak::TrackSimulator sim{Tesrak::TrackOptions{}};
   const Tesrak::TrackSource src = source();
   for (auto _ : state) {
      Tesrak::TrackBatch kept;
      sim.simulate_blocks(src, Tesrak::BatchRun().set_tracks(kTracks).set_seed(kSeed).set_threads(threads),
                          64 * static_cast<std::uint64_t>(threads), [&](Tesrak::TrackBatch& b) {
                             std::swap(kept, b);
                             return true;
                          });
      benchmark::DoNotOptimize(kept.dE.data());
   }
   state.counters["tracks/s"] = benchmark::Counter(static_cast<double>(kTracks), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Generate(benchmark::State& state, int threads, int deflate)
{
   const std::uint64_t kTracks = kTracksPerThread * static_cast<std::uint64_t>(threads);
   std::string folder = (std::filesystem::temp_directory_path() / "tesrak-bench-XXXXXX").string();
   if (!mkdtemp(folder.data())) {
      state.SkipWithError("mkdtemp failed");
      return;
   }
   const std::string out = folder + "/tracks.h5";
   std::vector<std::string> args{TESRAK_GENERATE_PATH};
   args.insert(args.end(), kRun.begin(), kRun.end());
   for (const char* a : {"--quiet", "--force", "--output"}) args.emplace_back(a);
   args.push_back(out);
   for (const std::string& a : {std::string("--threads"), std::to_string(threads), std::string("--deflate"),
                                std::to_string(deflate), std::string("--tracks"), std::to_string(kTracks)})
      args.push_back(a);
   std::vector<char*> argv;
   for (auto& a : args) argv.push_back(a.data());
   argv.push_back(nullptr);
   for (auto _ : state) {
      pid_t pid = 0;
      int status = 0;
      if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
          !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
         state.SkipWithError("tesrak-generate failed");
         break;
      }
   }
   state.counters["tracks/s"] = benchmark::Counter(static_cast<double>(kTracks), benchmark::Counter::kIsIterationInvariantRate);
   std::error_code ec;
   const auto size = std::filesystem::file_size(out, ec);
   if (!ec) state.counters["file MB"] = static_cast<double>(size) / 1e6;
   std::filesystem::remove_all(folder, ec);
}

// Families registered in pairs, so that each thread count's two cases run
// back to back.
const bool kRegistered = [] {
   for (int threads : {1, 8, 15}) {
      const std::string t = "/threads:" + std::to_string(threads);
      benchmark::RegisterBenchmark(("BM_BatchCall" + t).c_str(), BM_BatchCall, threads)
         ->Unit(benchmark::kMillisecond)
         ->UseRealTime()
         ->Iterations(2);
      benchmark::RegisterBenchmark(("BM_BlockStream" + t).c_str(), BM_BlockStream, threads)
         ->Unit(benchmark::kMillisecond)
         ->UseRealTime()
         ->Iterations(2);
      for (int deflate : {0, 1})
         benchmark::RegisterBenchmark(("BM_Generate" + t + "/deflate:" + std::to_string(deflate)).c_str(),
                                      BM_Generate, threads, deflate)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(2);
   }
   return true;
}();

} // namespace

BENCHMARK_MAIN();
