#include "mcs/PointCountPrinting.h"

#include <atomic>
#include <iostream>

#include "tesrak/MCSSim.h"

namespace Tesrak::MCS {

namespace {
// Read by every simulator call, on any thread; set rarely.
std::atomic<bool> print_on{true};
} // namespace

void set_print_point_count(bool on) { print_on.store(on, std::memory_order_relaxed); }

bool get_print_point_count() { return print_on.load(std::memory_order_relaxed); }

void print_point_count(int N)
{
   if (get_print_point_count()) std::cout << N << std::endl;
}

} // namespace Tesrak::MCS
