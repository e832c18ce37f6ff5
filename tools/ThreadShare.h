#ifndef TESRAK_TOOLS_THREADSHARE_H
#define TESRAK_TOOLS_THREADSHARE_H

namespace Tesrak::tools {

// CPUs this process may run on (its affinity mask: taskset, a batch
// system's cpuset), at least 1.
int available_cores();

// Threads that simulate when tesrak-generate is asked for `threads` on
// `cores` CPUs. Writing the file at the simulation's rate takes cores of
// its own: the thread taking the blocks over, the chunk encoders and the
// writing thread (HDF5's one thread, with the page cache's copy), about a
// quarter of the cores' worth. A simulation that left them less makes
// room, since every thread beyond the cores only slows the writing down,
// which the simulation then waits for (the tracks are the same for any
// number of threads). On 15 cores --threads 15 ran in 2.11-2.16 s with 11
// simulating threads against 2.38-2.45 s with 15 (22 500 muons of 10 MeV
// to 2 GeV, default compression, runs alternated on a quiet machine).
int simulation_threads(int threads, int cores);

} // namespace Tesrak::tools

#endif
