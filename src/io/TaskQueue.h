#ifndef TESRAK_IO_TASKQUEUE_H
#define TESRAK_IO_TASKQUEUE_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Tesrak::io {

// Threads taking tasks as they come, for a pipeline whose stages overlap
// (the merge: chunks decoded as soon as they are read, encoded as soon as
// their values are complete), where a barrier between groups of tasks would
// idle them. The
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
