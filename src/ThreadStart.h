#ifndef TESRAK_THREADSTART_H
#define TESRAK_THREADSTART_H

#include <thread>
#include <vector>

namespace Tesrak {

// Starts n threads running work(t), t = 0 .. n - 1, into `threads`. Should
// one not start (no thread to be had), stop() tells those started to end,
// they are joined and the failure is rethrown: an object whose constructor
// starts them reports the failure instead of being destroyed with threads
// still running (which would end the process).
template <class Work, class Stop>
void start_threads(std::vector<std::thread>& threads, unsigned n, Work work, Stop stop)
{
   try {
      for (unsigned t = 0; t < n; ++t) threads.emplace_back([work, t] { work(t); });
   } catch (...) {
      stop();
      for (auto& th : threads) th.join();
      threads.clear();
      throw;
   }
}

} // namespace Tesrak

#endif
