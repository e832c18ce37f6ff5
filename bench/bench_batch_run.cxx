// One simulate_batch call, timed on the wall clock with the process's own
// system time and page faults, for bench/batch_vs_processes.py: the same
// tracks made on N threads of one process or on one thread of N processes.
//
//   bench_batch_run FIRST TRACKS THREADS
//
// 300 MeV muons from seed 1, tracks FIRST .. FIRST + TRACKS - 1. After a
// warm-up (the shared tables are built on first use) the program prints
// "ready" and waits for a line on its standard input, so that processes
// started together begin together; then it prints one line of JSON: the
// call's start and end on the system's monotonic clock (comparable across
// processes), and its user time, system time and minor page faults.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tesrak/sim/TrackSimulator.h"

namespace {

struct Usage {
   double user_s;
   double sys_s;
   long minflt;
};

double seconds(const timeval& t)
{
   return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
}

Usage usage()
{
   rusage u{};
   getrusage(RUSAGE_SELF, &u);
   return {seconds(u.ru_utime), seconds(u.ru_stime), u.ru_minflt};
}

double now_s()
{
   return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char** argv)
{
   if (argc != 4) {
      std::fprintf(stderr, "usage: %s FIRST TRACKS THREADS\n", argv[0]);
      return 2;
   }
   const std::uint64_t first = std::strtoull(argv[1], nullptr, 10);
   const std::uint64_t tracks = std::strtoull(argv[2], nullptr, 10);
   const int threads = std::atoi(argv[3]);

   const Tesrak::TrackSimulator sim(Tesrak::TrackOptions{});
   Tesrak::TrackSource source;
   source.T_min = 300;
   const Tesrak::BatchRun warm_up = Tesrak::BatchRun().set_tracks(4).set_seed(2).set_threads(1);
   if (sim.simulate_batch(source, warm_up).points() == 0) return 1;

   std::cout << "ready" << std::endl;
   std::string go;
   std::getline(std::cin, go);

   const Usage u0 = usage();
   const double t0 = now_s();
   const Tesrak::TrackBatch b = sim.simulate_batch(
      source, Tesrak::BatchRun().set_first(first).set_tracks(tracks).set_seed(1).set_threads(threads));
   const double t1 = now_s();
   const Usage u1 = usage();
   std::printf("{\"start\": %.6f, \"end\": %.6f, \"user_s\": %.4f, \"sys_s\": %.4f, \"minflt\": %ld, \"points\": %zu}\n",
               t0, t1, u1.user_s - u0.user_s, u1.sys_s - u0.sys_s, u1.minflt - u0.minflt, b.points());
   return 0;
}
