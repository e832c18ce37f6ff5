#include "ThreadShare.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace Tesrak::tools {

int available_cores()
{
#ifdef CPU_COUNT
   cpu_set_t set;
   CPU_ZERO(&set);
   if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
   return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int simulation_threads(int threads, int cores)
{
   const int writing = (std::max(cores, 1) + 3) / 4;
   return std::max(1, std::min(threads, cores - writing));
}

} // namespace Tesrak::tools
