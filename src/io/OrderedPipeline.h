#ifndef TESRAK_IO_ORDEREDPIPELINE_H
#define TESRAK_IO_ORDEREDPIPELINE_H

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Tesrak::io {

// Items made on a pool of threads and taken in order on the calling thread,
// as soon as each is ready: chunks encoded on many threads and written by
// one, with no barrier between the two. A group-at-a-time hand-off leaves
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

} // namespace Tesrak::io

#endif
