#include "WriteQueue.h"

#include <algorithm>
#include <utility>

namespace Tesrak::tools {

WriteQueue::WriteQueue(std::size_t batches, std::function<void(const Tesrak::TrackBatch&)> write)
   : fWrite(std::move(write))
{
   for (std::size_t k = 0; k < std::max<std::size_t>(batches, 1); ++k) {
      fBatches.push_back(std::make_unique<Tesrak::TrackBatch>());
      fFree.push_back(fBatches.back().get());
   }
   fThread = std::thread([this] { work(); });
}

WriteQueue::~WriteQueue()
{
   {
      std::lock_guard<std::mutex> lock(fMutex);
      fQuit = true;
   }
   fChanged.notify_all();
   fThread.join();
}

void WriteQueue::work()
{
   std::unique_lock<std::mutex> lock(fMutex);
   for (;;) {
      fChanged.wait(lock, [&] { return fQuit || (!fQueued.empty() && !fError); });
      if (fQuit) return;
      Tesrak::TrackBatch* b = fQueued.front();
      fQueued.pop_front();
      fWriting = true;
      lock.unlock();
      std::exception_ptr error;
      try {
         fWrite(*b);
      } catch (...) {
         error = std::current_exception();
      }
      lock.lock();
      if (error && !fError) fError = error;
      fWriting = false;
      fFree.push_back(b);
      fChanged.notify_all();
   }
}

void WriteQueue::push(Tesrak::TrackBatch& block)
{
   std::unique_lock<std::mutex> lock(fMutex);
   fChanged.wait(lock, [&] { return !fFree.empty() || fError; });
   if (fError) std::rethrow_exception(fError);
   Tesrak::TrackBatch* b = fFree.back();
   fFree.pop_back();
   std::swap(*b, block);
   fQueued.push_back(b);
   fChanged.notify_all();
}

void WriteQueue::finish()
{
   std::unique_lock<std::mutex> lock(fMutex);
   fChanged.wait(lock, [&] { return (fQueued.empty() && !fWriting) || fError; });
   if (fError) std::rethrow_exception(fError);
}

} // namespace Tesrak::tools
