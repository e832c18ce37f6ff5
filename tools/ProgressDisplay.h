#ifndef TESRAK_TOOLS_PROGRESSDISPLAY_H
#define TESRAK_TOOLS_PROGRESSDISPLAY_H

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace Tesrak::tools {

// Progress of a long run on standard error: a bar with the tracks done, the
// rate and the time left when standard error is a terminal, nothing while
// running otherwise (logs of batch jobs get the summary line only).
class ProgressDisplay {
public:
   ProgressDisplay(std::uint64_t total, bool quiet);
   // Thread-safe; redraws at most ten times a second.
   void update(std::uint64_t done);
   // Ends the bar's line.
   void finish();
   double seconds() const;
   bool quiet() const { return fQuiet; }

private:
   void draw(std::uint64_t done, double elapsed);

   using Clock = std::chrono::steady_clock;
   std::uint64_t fTotal;
   bool fQuiet, fBar;
   Clock::time_point fStart, fLastDraw;
   bool fDrawn = false;
   std::mutex fMutex;
};

// "1.23 MB", "456 kB", ...
std::string human_bytes(double bytes);

} // namespace Tesrak::tools

#endif
