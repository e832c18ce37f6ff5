#ifndef TESRAK_ORDEREDPIPELINE_H
#define TESRAK_ORDEREDPIPELINE_H

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ThreadStart.h"

namespace Tesrak {

// Items made on a pool of threads and taken in order on the calling thread,
// as soon as each is ready: chunks encoded on many threads and written by
// one, or tracks simulated on many and handed over in index order, with no
// barrier between the two sides. A group-at-a-time hand-off leaves
// the writer idle while a group is encoded and the encoders idle while it
// is written; here both run all along, the encoders at most `window` items
// ahead of the writer (the memory of `window` outputs in all).
class OrderedPipeline {
public:
   // `threads` making items (besides the caller), `window` items in flight.
   OrderedPipeline(unsigned threads, std::size_t window);
   ~OrderedPipeline();
   OrderedPipeline(const OrderedPipeline&) = delete;
   OrderedPipeline& operator=(const OrderedPipeline&) = delete;

   unsigned threads() const { return static_cast<unsigned>(fThreads.size()); }
   std::size_t window() const { return fReady.size(); }

   using Make = std::function<void(unsigned worker, std::size_t k, std::size_t slot)>;
   using Take = std::function<void(std::size_t k, std::size_t slot)>;
   // make(worker, k, slot) for every k in [0, n) on the pool, each once the
   // item k - window() of the same slot (slot = k % window()) has been
   // taken; take(k, slot) on the calling thread for k = 0, 1, ... in order.
   // Returns once every item is taken; on an exception of either, stops
   // handing out items, waits for those being made and rethrows the first.
   void run(std::size_t n, const Make& make, const Take& take);

private:
   void work(unsigned worker);

   std::vector<std::thread> fThreads;
   std::mutex fMutex;
   std::condition_variable fWake, fMade;
   const Make* fMake = nullptr;
   std::size_t fCount = 0, fNext = 0, fTaken = 0;
   std::vector<std::size_t> fReady; // per slot: 1 + the item made into it
   unsigned fBusy = 0;
   bool fQuit = false;
   std::exception_ptr fError;
};

inline OrderedPipeline::OrderedPipeline(unsigned threads, std::size_t window) : fReady(std::max<std::size_t>(window, 1), 0)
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

inline OrderedPipeline::~OrderedPipeline()
{
   {
      std::lock_guard<std::mutex> lock(fMutex);
      fQuit = true;
   }
   fWake.notify_all();
   for (auto& t : fThreads) t.join();
}

inline void OrderedPipeline::work(unsigned worker)
{
   std::unique_lock<std::mutex> lock(fMutex);
   for (;;) {
      fWake.wait(lock, [&] { return fQuit || (fMake && fNext < fCount && fNext < fTaken + fReady.size()); });
      if (fQuit) return;
      const std::size_t k = fNext++;
      const Make* make = fMake;
      ++fBusy;
      lock.unlock();
      bool made = true;
      try {
         (*make)(worker, k, k % fReady.size());
      } catch (...) {
         made = false;
         lock.lock();
         if (!fError) fError = std::current_exception();
         fCount = fNext; // no more items are handed out
         lock.unlock();
      }
      lock.lock();
      if (made) fReady[k % fReady.size()] = k + 1;
      --fBusy;
      fMade.notify_one(); // the caller is the one waiting

   }
}

inline void OrderedPipeline::run(std::size_t n, const Make& make, const Take& take)
{
   if (n == 0) return;
   std::unique_lock<std::mutex> lock(fMutex);
   fMake = &make;
   fCount = n;
   fNext = fTaken = 0;
   std::fill(fReady.begin(), fReady.end(), 0);
   fError = nullptr;
   fWake.notify_all();
   for (std::size_t k = 0; k < n; ++k) {
      const std::size_t slot = k % fReady.size();
      fMade.wait(lock, [&] { return fReady[slot] == k + 1 || fError; });
      if (fError) break;
      lock.unlock();
      try {
         take(k, slot);
      } catch (...) {
         lock.lock();
         if (!fError) fError = std::current_exception();
         fCount = fNext;
         break;
      }
      lock.lock();
      fTaken = k + 1;
      fWake.notify_one(); // one slot free: one item for one worker
   }
   // `make` lives on the caller's stack: no worker may be inside it after.
   fMade.wait(lock, [&] { return fBusy == 0; });
   fMake = nullptr;
   if (fError) std::rethrow_exception(std::exchange(fError, nullptr));
}

} // namespace Tesrak

#endif
