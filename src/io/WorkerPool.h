#ifndef TESRAK_IO_WORKERPOOL_H
#define TESRAK_IO_WORKERPOOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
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

// Threads taking tasks as they come, for a pipeline whose stages overlap
// (the merge: chunks decoded as soon as they are read, encoded as soon as
// their values are complete) where run()'s barrier would idle them. The
// caller takes no part; each task is given its worker's number (for its
// scratch buffers) and must not throw.
class TaskQueue {
public:
   explicit TaskQueue(unsigned threads);
   ~TaskQueue(); // after the tasks queued
   TaskQueue(const TaskQueue&) = delete;
   TaskQueue& operator=(const TaskQueue&) = delete;

   unsigned size() const { return static_cast<unsigned>(fThreads.size()); }
   void submit(std::function<void(unsigned)> task);
   // Returns once every task submitted has finished.
   void wait_idle();

private:
   void work(unsigned worker);

   std::vector<std::thread> fThreads;
   std::mutex fMutex;
   std::condition_variable fWake, fIdle;
   std::deque<std::function<void(unsigned)>> fTasks;
   std::size_t fRunning = 0;
   bool fQuit = false;
};

} // namespace Tesrak::io

#endif
