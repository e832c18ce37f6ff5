#ifndef TESRAK_TESTS_MCS_TRACKTESTSUPPORT_H
#define TESRAK_TESTS_MCS_TRACKTESTSUPPORT_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tesrak/Eloss.h"
#include "tesrak/MCSSim.h"

namespace TrackTest {

using Tesrak::MCS::MCStrack;

inline std::vector<const std::vector<double>*> Lists(const MCStrack& t)
{
   return {&t.x, &t.y, &t.z, &t.dirx, &t.diry, &t.dirz, &t.mom, &t.dQ};
}

// A record already holding one point, to see that rejected calls leave it alone.
inline MCStrack UsedRecord()
{
   MCStrack t;
   t.N = 1;
   for (auto* l : {&t.x, &t.y, &t.z, &t.dirx, &t.diry, &t.dirz, &t.mom, &t.dQ}) l->push_back(7.0);
   return t;
}

inline bool SameRecord(const MCStrack& a, const MCStrack& b)
{
   if (a.N != b.N) return false;
   const auto la = Lists(a), lb = Lists(b);
   for (std::size_t i = 0; i < la.size(); ++i)
      if (*la[i] != *lb[i]) return false;
   return true;
}

// Runs f and returns what it printed on standard output. The capture ends
// even when f throws, so that a failure does not spill into later tests.
template <class F>
std::string Printed(F&& f)
{
   struct Capture {
      Capture() { ::testing::internal::CaptureStdout(); }
      ~Capture()
      {
         if (!done) ::testing::internal::GetCapturedStdout();
      }
      std::string take()
      {
         done = true;
         return ::testing::internal::GetCapturedStdout();
      }
      bool done = false;
   } capture;
   f();
   return capture.take();
}

// Re-seeding switched off for the lifetime of the guard.
struct ReproducibleRuns {
   ReproducibleRuns() { Tesrak::Eloss::set_auto_reseed(false); }
   ~ReproducibleRuns() { Tesrak::Eloss::set_auto_reseed(true); }
};

} // namespace TrackTest

#endif
