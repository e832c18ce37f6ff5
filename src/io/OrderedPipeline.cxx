#include "io/OrderedPipeline.h"

#include <algorithm>
#include <utility>

namespace Tesrak::io {

OrderedPipeline::OrderedPipeline(unsigned threads, std::size_t window) : fReady(std::max<std::size_t>(window, 1), 0)
{
   for (unsigned t = 0; t < std::max(threads, 1u); ++t) fThreads.emplace_back([this, t] { work(t); });
}

OrderedPipeline::~OrderedPipeline()
{
   {
      std::lock_guard<std::mutex> lock(fMutex);
      fQuit = true;
   }
   fWake.notify_all();
   for (auto& t : fThreads) t.join();
}

void OrderedPipeline::work(unsigned worker)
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
      fMade.notify_all();
   }
}

void OrderedPipeline::run(std::size_t n, const Make& make, const Take& take)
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
      fWake.notify_all();
   }
   // `make` lives on the caller's stack: no worker may be inside it after.
   fMade.wait(lock, [&] { return fBusy == 0; });
   fMake = nullptr;
   if (fError) std::rethrow_exception(std::exchange(fError, nullptr));
}

} // namespace Tesrak::io
