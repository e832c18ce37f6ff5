// The original simulators' one output, the point count on standard output,
// and the switch that silences it.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "mcs/PointCountPrinting.h"
#include "tesrak/MCSSim.h"

namespace {

using Tesrak::MCS::get_print_point_count;
using Tesrak::MCS::print_point_count;
using Tesrak::MCS::set_print_point_count;

// std::cout redirected into a string while it lives.
class CapturedCout {
public:
   CapturedCout() : fOld(std::cout.rdbuf(fBuffer.rdbuf())) {}
   ~CapturedCout() { std::cout.rdbuf(fOld); }
   std::string text() const { return fBuffer.str(); }

private:
   std::ostringstream fBuffer;
   std::streambuf* fOld;
};

// Leaves the process-wide switch as it found it.
class PointCountPrinting : public ::testing::Test {
protected:
   void TearDown() override { set_print_point_count(fBefore); }
   bool fBefore = get_print_point_count();
};

TEST_F(PointCountPrinting, OnByDefaultOneLinePerCall)
{
   EXPECT_TRUE(get_print_point_count());
   CapturedCout out;
   for (int n : {0, 7, 123456789}) print_point_count(n);
   EXPECT_EQ(out.text(), "0\n7\n123456789\n");
}

TEST_F(PointCountPrinting, SwitchedOffPrintsNothingAndBackOnPrintsAgain)
{
   CapturedCout out;
   set_print_point_count(false);
   EXPECT_FALSE(get_print_point_count());
   print_point_count(42);
   EXPECT_EQ(out.text(), "");
   set_print_point_count(true);
   EXPECT_TRUE(get_print_point_count());
   print_point_count(43);
   EXPECT_EQ(out.text(), "43\n");
}

} // namespace
