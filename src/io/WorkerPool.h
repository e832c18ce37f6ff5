#ifndef TESRAK_IO_WORKERPOOL_H
#define TESRAK_IO_WORKERPOOL_H

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Tesrak::io {

// Threads kept for the life of a writer or a merge, so that each group of
// chunks is encoded without starting threads anew (a few tens of
// microseconds each, against a millisecond of work per group).
class WorkerPool {
public:
   // `threads` in all, the caller of run() being one of them.
   explicit WorkerPool(unsigned threads);
   ~WorkerPool();
   WorkerPool(const WorkerPool&) = delete;
   WorkerPool& operator=(const WorkerPool&) = delete;

   unsigned size() const { return fSize; }
   // Calls task(worker, k) for every k in [0, n), worker < size() naming the
   // thread (for its scratch buffers); returns when all are done, then
   // rethrows the first exception a task threw.
   void run(std::size_t n, const std::function<void(unsigned, std::size_t)>& task);

private:
   void work(unsigned worker);
   void drain(unsigned worker);

   unsigned fSize;
   std::vector<std::thread> fThreads;
   std::mutex fMutex;
   std::condition_variable fWake, fDone;
   const std::function<void(unsigned, std::size_t)>* fTask = nullptr;
   std::size_t fCount = 0, fNext = 0;
   unsigned fBusy = 0;
   unsigned long fGeneration = 0;
   bool fQuit = false;
   std::exception_ptr fError;
};

} // namespace Tesrak::io

#endif
