#include "io/WorkerPool.h"

#include <algorithm>
#include <utility>

namespace Tesrak::io {

WorkerPool::WorkerPool(unsigned threads) : fSize(std::max(threads, 1u))
{
   for (unsigned t = 1; t < fSize; ++t) fThreads.emplace_back([this, t] { work(t); });
}

WorkerPool::~WorkerPool()
{
   {
      std::lock_guard<std::mutex> lock(fMutex);
      fQuit = true;
   }
   fWake.notify_all();
   for (auto& t : fThreads) t.join();
}

void WorkerPool::drain(unsigned worker)
{
   std::unique_lock<std::mutex> lock(fMutex);
   while (fNext < fCount) {
      const std::size_t k = fNext++;
      const auto* task = fTask;
      lock.unlock();
      try {
         (*task)(worker, k);
      } catch (...) {
         lock.lock();
         if (!fError) fError = std::current_exception();
         fNext = fCount; // the others stop at their next task
         continue;
      }
      lock.lock();
   }
}

void WorkerPool::work(unsigned worker)
{
   unsigned long seen = 0;
   for (;;) {
      {
         std::unique_lock<std::mutex> lock(fMutex);
         fWake.wait(lock, [&] { return fQuit || fGeneration != seen; });
         if (fQuit) return;
         seen = fGeneration;
         ++fBusy;
      }
      drain(worker);
      {
         std::lock_guard<std::mutex> lock(fMutex);
         --fBusy;
      }
      fDone.notify_all();
   }
}

void WorkerPool::run(std::size_t n, const std::function<void(unsigned, std::size_t)>& task)
{
   if (n == 0) return;
   {
      std::lock_guard<std::mutex> lock(fMutex);
      fTask = &task;
      fCount = n;
      fNext = 0;
      fError = nullptr;
      ++fGeneration;
   }
   if (n > 1) fWake.notify_all();
   drain(0);
   std::unique_lock<std::mutex> lock(fMutex);
   // Every task taken is finished once no worker is inside drain().
   fDone.wait(lock, [&] { return fBusy == 0; });
   fTask = nullptr;
   if (fError) std::rethrow_exception(std::exchange(fError, nullptr));
}

TaskQueue::TaskQueue(unsigned threads)
{
   for (unsigned t = 0; t < std::max(threads, 1u); ++t) fThreads.emplace_back([this, t] { work(t); });
}

TaskQueue::~TaskQueue()
{
   wait_idle();
   {
      std::lock_guard<std::mutex> lock(fMutex);
      fQuit = true;
   }
   fWake.notify_all();
   for (auto& t : fThreads) t.join();
}

void TaskQueue::submit(std::function<void(unsigned)> task)
{
   {
      std::lock_guard<std::mutex> lock(fMutex);
      fTasks.push_back(std::move(task));
   }
   fWake.notify_one();
}

void TaskQueue::wait_idle()
{
   std::unique_lock<std::mutex> lock(fMutex);
   fIdle.wait(lock, [&] { return fTasks.empty() && fRunning == 0; });
}

void TaskQueue::work(unsigned worker)
{
   std::unique_lock<std::mutex> lock(fMutex);
   for (;;) {
      fWake.wait(lock, [&] { return fQuit || !fTasks.empty(); });
      if (fTasks.empty()) return;
      std::function<void(unsigned)> task = std::move(fTasks.front());
      fTasks.pop_front();
      ++fRunning;
      lock.unlock();
      task(worker);
      task = nullptr;
      lock.lock();
      if (--fRunning == 0 && fTasks.empty()) fIdle.notify_all();
   }
}

} // namespace Tesrak::io
