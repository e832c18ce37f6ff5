// The queue between tesrak-generate's simulation and its writing thread:
// blocks written in order, their memory handed back for later blocks, and a
// write failure reported to the simulating side instead of lost.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "WriteQueue.h"

namespace {

using Tesrak::TrackBatch;
using Tesrak::tools::WriteQueue;

TrackBatch block_of(std::uint64_t index, std::size_t points)
{
   TrackBatch b;
   b.index.push_back(index);
   b.x.assign(points, static_cast<double>(index));
   b.offsets.push_back(points);
   return b;
}

TEST(WriteQueue, WritesEveryBlockInOrderAndHandsTheMemoryBack)
{
   std::vector<std::uint64_t> written;
   std::vector<const double*> seen; // the memory the writer was given
   {
      WriteQueue queue(3, [&](const TrackBatch& b) {
         if (b.index.front() % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a slow block
         ASSERT_EQ(b.x.size(), 1000u + b.index.front());
         written.push_back(b.index.front());
         seen.push_back(b.x.data());
      });
      bool reused = false;
      for (std::uint64_t k = 0; k < 40; ++k) {
         TrackBatch b = block_of(k, 1000 + k);
         queue.push(b);
         // b now holds a batch of the queue's: after the first three, one
         // that an earlier block filled.
         if (k >= 3 && b.x.capacity() >= 1000) reused = true;
      }
      queue.finish();
      EXPECT_TRUE(reused);
   }
   ASSERT_EQ(written.size(), 40u);
   for (std::uint64_t k = 0; k < 40; ++k) EXPECT_EQ(written[k], k);
}

TEST(WriteQueue, AWriteFailureComesBackToTheSimulatingSide)
{
   std::atomic<int> writes{0};
   WriteQueue queue(2, [&](const TrackBatch& b) {
      ++writes;
      if (b.index.front() == 3) throw std::runtime_error("disk full");
   });
   bool thrown = false;
   for (std::uint64_t k = 0; k < 50 && !thrown; ++k) {
      TrackBatch b = block_of(k, 10);
      try {
         queue.push(b);
      } catch (const std::runtime_error& e) {
         EXPECT_STREQ(e.what(), "disk full");
         thrown = true;
      }
   }
   if (!thrown) {
      EXPECT_THROW(queue.finish(), std::runtime_error);
   }
   EXPECT_THROW(queue.finish(), std::runtime_error); // and stays failed
   EXPECT_EQ(writes.load(), 4);                     // nothing written after the failure
}

TEST(WriteQueue, StopsWithoutWritingWhatIsLeft)
{
   std::atomic<int> writes{0};
   std::atomic<bool> open{false};
   std::thread opener;
   {
      WriteQueue queue(4, [&](const TrackBatch&) {
         ++writes;
         while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
      for (std::uint64_t k = 0; k < 4; ++k) {
         TrackBatch b = block_of(k, 10);
         queue.push(b);
      }
      // The first block is being written when the queue is destroyed; the
      // write ends only after the destructor has begun.
      while (writes == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      opener = std::thread([&] {
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
         open = true;
      });
   } // the block being written finishes, the three queued are dropped
   opener.join();
   EXPECT_EQ(writes.load(), 1);
}

} // namespace
