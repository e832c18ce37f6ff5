// The pipeline between the chunk encoders and the one writing thread: items
// taken in order whatever order they are made in, never more than the
// window made ahead of the taking, and a failure on either side stopping
// the run with its own exception.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OrderedPipeline.h"

namespace {

using Tesrak::OrderedPipeline;

TEST(OrderedPipeline, TakesEveryItemInOrderWithinTheWindow)
{
   struct Case {
      unsigned threads;
      std::size_t window, items;
   };
   for (const Case c : {Case{1, 1, 50}, Case{4, 3, 200}, Case{8, 16, 1000}, Case{3, 64, 5}}) {
      OrderedPipeline pipeline(c.threads, c.window);
      std::vector<std::size_t> slots(c.window, 0); // what each slot holds
      std::vector<std::size_t> taken;
      std::atomic<std::size_t> taken_count{0};
      std::atomic<bool> ahead{false};
      for (int run = 0; run < 2; ++run) { // the pipeline is reused from run to run
         taken.clear();
         taken_count = 0;
         pipeline.run(
            c.items,
            [&](unsigned, std::size_t k, std::size_t slot) {
               if (k >= taken_count + c.window) ahead = true;
               // Later items made faster than earlier ones now and then.
               if (k % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
               slots[slot] = 3 * k + 1;
            },
            [&](std::size_t k, std::size_t slot) {
               EXPECT_EQ(slots[slot], 3 * k + 1) << "item " << k;
               taken.push_back(k);
               ++taken_count;
            });
         ASSERT_EQ(taken.size(), c.items);
         for (std::size_t k = 0; k < c.items; ++k) ASSERT_EQ(taken[k], k);
         EXPECT_FALSE(ahead) << c.threads << " threads, window " << c.window;
      }
   }
}

TEST(OrderedPipeline, AFailureStopsTheRunWithItsException)
{
   OrderedPipeline pipeline(4, 8);
   std::atomic<std::size_t> made{0};
   std::size_t last_taken = 0;
   auto make = [&](unsigned, std::size_t k, std::size_t) {
      if (k == 30) throw std::runtime_error("cannot encode 30");
      ++made;
   };
   auto take = [&](std::size_t k, std::size_t) { last_taken = k; };
   EXPECT_THROW(
      {
         try {
            pipeline.run(10000, make, take);
         } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "cannot encode 30");
            throw;
         }
      },
      std::runtime_error);
   EXPECT_LT(last_taken, 30u);
   EXPECT_LT(made.load(), 30u + 8u + 4u); // none made past the window once the failure is seen

   std::size_t takes = 0;
   EXPECT_THROW(pipeline.run(
                   10000, [](unsigned, std::size_t, std::size_t) {},
                   [&](std::size_t k, std::size_t) {
                      ++takes;
                      if (k == 5) throw std::logic_error("cannot write 5");
                   }),
                std::logic_error);
   EXPECT_EQ(takes, 6u);

   // And the pipeline works again after either.
   std::size_t sum = 0;
   pipeline.run(
      100, [](unsigned, std::size_t, std::size_t) {}, [&](std::size_t k, std::size_t) { sum += k; });
   EXPECT_EQ(sum, 4950u);
}

} // namespace
