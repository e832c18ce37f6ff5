#include "io/TaskQueue.h"

#include <algorithm>
#include <utility>

#include "ThreadStart.h"

namespace Tesrak::io {

TaskQueue::TaskQueue(unsigned threads)
{
   start_threads(fThreads, std::max(threads, 1u), [this](unsigned t) { work(t); },
                 [this] {
                    {
                       std::lock_guard<std::mutex> lock(fMutex);
                       fQuit = true;
                    }
                    fWake.notify_all();
                 });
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
