#include "ProgressDisplay.h"

#include <unistd.h>

#include <cstdio>

namespace Tesrak::tools {

ProgressDisplay::ProgressDisplay(std::uint64_t total, bool quiet)
   : fTotal(total), fQuiet(quiet), fBar(!quiet && ::isatty(STDERR_FILENO)), fStart(Clock::now()), fLastDraw(fStart)
{
}

double ProgressDisplay::seconds() const { return std::chrono::duration<double>(Clock::now() - fStart).count(); }

void ProgressDisplay::update(std::uint64_t done)
{
   if (!fBar) return;
   std::lock_guard<std::mutex> lock(fMutex);
   const auto now = Clock::now();
   if (fDrawn && now - fLastDraw < std::chrono::milliseconds(100) && done < fTotal) return;
   fLastDraw = now;
   draw(done, std::chrono::duration<double>(now - fStart).count());
}

void ProgressDisplay::draw(std::uint64_t done, double elapsed)
{
   constexpr int width = 30;
   const double fraction = fTotal ? static_cast<double>(done) / static_cast<double>(fTotal) : 1.0;
   const int filled = static_cast<int>(fraction * width);
   char bar[width + 1];
   for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
   bar[width] = 0;
   const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
   char left[32] = "--:--";
   if (rate > 0) {
      const long s = static_cast<long>(static_cast<double>(fTotal - done) / rate + 0.5);
      std::snprintf(left, sizeof left, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
   }
   std::fprintf(stderr, "\r%3d%% [%s] %llu/%llu tracks, %.0f tracks/s, %s left ", static_cast<int>(fraction * 100),
                bar, static_cast<unsigned long long>(done), static_cast<unsigned long long>(fTotal), rate, left);
   std::fflush(stderr);
   fDrawn = true;
}

void ProgressDisplay::finish()
{
   std::lock_guard<std::mutex> lock(fMutex);
   if (fDrawn) std::fputc('\n', stderr);
   fDrawn = false;
}

std::string human_bytes(double bytes)
{
   const char* units[] = {"B", "kB", "MB", "GB", "TB"};
   int u = 0;
   while (bytes >= 1000 && u < 4) {
      bytes /= 1000;
      ++u;
   }
   char buf[32];
   std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.3g %s", bytes, units[u]);
   return buf;
}

} // namespace Tesrak::tools
