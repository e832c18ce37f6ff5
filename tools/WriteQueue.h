#ifndef TESRAK_TOOLS_WRITEQUEUE_H
#define TESRAK_TOOLS_WRITEQUEUE_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tesrak/sim/TrackBatch.h"

namespace Tesrak::tools {

// Blocks of tracks handed from the simulating thread to one writing thread
// (HDF5 is not thread-safe) through a few batches reused in turn: the
// simulation waits only when every batch is full, not at each block, so
// that a block that is slow to write is made up for by the next ones; and a
// block's memory goes back and forth instead of being allocated anew. The
// batches are all the memory it holds.
class WriteQueue {
public:
   // `write` is called on the writing thread with each block, in order.
   WriteQueue(std::size_t batches, std::function<void(const Tesrak::TrackBatch&)> write);
   // Stops the writing thread, dropping blocks not yet written.
   ~WriteQueue();
   WriteQueue(const WriteQueue&) = delete;
   WriteQueue& operator=(const WriteQueue&) = delete;

   // Swaps `block` into a free batch (block gets that batch's memory) and
   // queues it, waiting for a free one. Rethrows the first write failure.
   void push(Tesrak::TrackBatch& block);
   // Waits until every block queued is written; rethrows a write failure.
   void finish();

private:
   void work();

   std::function<void(const Tesrak::TrackBatch&)> fWrite;
   std::vector<std::unique_ptr<Tesrak::TrackBatch>> fBatches;
   std::vector<Tesrak::TrackBatch*> fFree;
   std::deque<Tesrak::TrackBatch*> fQueued;
   bool fWriting = false, fQuit = false;
   std::exception_ptr fError;
   std::mutex fMutex;
   std::condition_variable fChanged;
   std::thread fThread; // last: started once the rest is made
};

} // namespace Tesrak::tools

#endif
