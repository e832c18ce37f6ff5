#include "ShardCheck.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "StopSignals.h"
#include "io/TrackFile.h"
#include "io/TrackMerge.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESRAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESRAK_SANITIZED 1
#endif
#endif

namespace Tesrak::tools {

namespace {

// The check's time is that of reading the file and its checksums (and of
// inflating what HDF5 reads through its filters), well under a second per
// 16 MB.
constexpr double kBaseSeconds = 2, kSecondsPerByte = 1.0 / (16 << 20);

struct Limits {
   rlim_t cpu_seconds;
   double wall_seconds;
};

Limits limits_for(const std::string& path)
{
   struct stat st {};
   const double size = ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
   const auto cpu = static_cast<rlim_t>(kBaseSeconds + size * kSecondsPerByte);
   return {cpu, 2.0 * static_cast<double>(cpu) + 1};
}

#ifndef TESRAK_SANITIZED
// The check reads a slice of each column at a time: its memory is HDF5's
// chunk caches and a few chunks, whatever the file declares.
constexpr rlim_t kMemoryBudget = rlim_t{512} << 20;

// The address space the process has mapped, from /proc/self/statm.
rlim_t mapped_bytes()
{
   unsigned long pages = 0;
   if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
      std::fclose(f);
   }
   return static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}
#endif

void write_all(int fd, const std::string& text)
{
   std::size_t done = 0;
   while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
   }
}

// The text as one printable line: names read from a damaged file may hold
// any bytes. Control characters and bytes that are not UTF-8 become '?'.
std::string printable_line(const std::string& text)
{
   std::string out;
   for (std::size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
      bool valid = n > 0 && i + n <= text.size();
      for (std::size_t k = 1; valid && k < n; ++k) valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 0x2;
      if (!valid || (n == 1 && (c < 0x20 || c == 0x7f))) {
         out += '?';
         ++i;
      } else {
         out.append(text, i, n);
         i += n;
      }
   }
   return out;
}

// The child: checks the file, writes "" (sound) or the reason to `out`, and
// leaves without the exit handlers (HDF5's would flush state of the parent).
[[noreturn]] void run_check(const std::string& path, int out, const Limits& limits)
{
   ::prctl(PR_SET_PDEATHSIG, SIGKILL);
   for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_IGN); // the parent decides
   // A crash ends the child plainly, whatever handler the process had (a
   // sanitizer's or a fuzzer's would report HDF5's fault as the program's).
   for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::signal(s, SIG_DFL);
   const int null = ::open("/dev/null", O_RDWR);
   if (null >= 0) {
      for (int fd : {0, 1, 2}) ::dup2(null, fd); // a crash report of HDF5 is no line of ours
      if (null > 2) ::close(null);
   }
   const rlimit none{0, 0}, cpu{limits.cpu_seconds, limits.cpu_seconds + 1};
   ::setrlimit(RLIMIT_CORE, &none);
   ::setrlimit(RLIMIT_CPU, &cpu);
#ifndef TESRAK_SANITIZED
   // Sanitizers reserve terabytes of address space up front: no limit there.
   const rlim_t as = mapped_bytes() + kMemoryBudget;
   const rlimit memory{as, as};
   ::setrlimit(RLIMIT_AS, &memory);
#endif
   std::string error;
   try {
      io::TrackFileMerger::check_storage(path);
   } catch (const std::bad_alloc&) {
      error = path + ": reading it needs more memory than a track file may (damaged HDF5 metadata)";
   } catch (const std::exception& e) {
      error = e.what();
      if (error.empty()) error = path + ": unreadable";
   } catch (...) {
      error = path + ": unreadable";
   }
   write_all(out, printable_line(error));
   ::_exit(error.empty() ? 0 : 1);
}

std::string describe_end(const std::string& path, int status, const std::string& message, bool timed_out,
                         const Limits& limits)
{
   if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && message.empty()) return "";
   if (WIFEXITED(status) && !message.empty()) return message;
   if (timed_out || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU))
      return path + ": reading it took over " + std::to_string(limits.cpu_seconds) +
             " s (damaged HDF5 metadata that HDF5 loops on)";
   if (WIFSIGNALED(status))
      return path + ": reading it crashed HDF5 (signal " + std::to_string(WTERMSIG(status)) + ", damaged metadata)";
   // A sanitizer that caught the crash ends the process with a status of its own.
   return path + ": reading it crashed HDF5 (exit status " + std::to_string(WEXITSTATUS(status)) +
          ", damaged metadata)";
}

} // namespace

// One check under way.
struct Running {
   std::size_t shard;
   pid_t pid;
   int fd; // the reading end of the child's report
   Limits limits;
   std::chrono::steady_clock::time_point start;
   std::string message;
   bool done = false;
};

namespace {

// Forks the check of `path`; the child closes the reports of the others, so
// that each report's end of file is its own child's end.
std::string start_check(const std::string& path, std::size_t shard, std::vector<Running>& running)
{
   const Limits limits = limits_for(path);
   int fds[2];
   if (::pipe(fds) != 0) return "cannot check " + path + ": " + std::strerror(errno);
   std::fflush(nullptr); // nothing buffered is written twice
   const pid_t child = ::fork();
   if (child < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return "cannot check " + path + ": " + std::strerror(errno);
   }
   if (child == 0) {
      ::close(fds[0]);
      for (const Running& r : running) ::close(r.fd);
      run_check(path, fds[1], limits);
   }
   ::close(fds[1]);
   running.push_back({shard, child, fds[0], limits, std::chrono::steady_clock::now(), {}});
   return "";
}

// Reads what the child reported; marks it done at the end of its report.
void take_report(Running& r)
{
   char buffer[4096];
   const ssize_t n = ::read(r.fd, buffer, sizeof buffer);
   if (n > 0) {
      if (r.message.size() < 4096) r.message.append(buffer, static_cast<std::size_t>(n));
   } else if (n == 0 || errno != EINTR) {
      r.done = true;
   }
}

// Ends a check: kills the child if asked, reaps it, and says what it found.
std::string finish(Running& r, const std::string& path, bool kill, bool timed_out)
{
   ::close(r.fd);
   if (kill) ::kill(r.pid, SIGKILL);
   int status = 0;
   while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
   }
   return describe_end(path, status, r.message, timed_out, r.limits);
}

} // namespace

std::vector<ShardVerdict> check_shards(const std::vector<std::string>& paths, unsigned jobs)
{
   std::vector<ShardVerdict> verdicts(paths.size());
   std::vector<Running> running;
   std::size_t next = 0;
   auto stop_all = [&] {
      for (Running& r : running) finish(r, paths[r.shard], true, false);
      for (ShardVerdict& v : verdicts) v.stopped = true;
      return verdicts;
   };
   while (next < paths.size() || !running.empty()) {
      if (stop_requested()) return stop_all();
      while (next < paths.size() && running.size() < std::max(jobs, 1u)) {
         verdicts[next].error = start_check(paths[next], next, running);
         ++next;
      }
      std::vector<pollfd> waiting;
      for (const Running& r : running) waiting.push_back({r.fd, POLLIN, 0});
      if (::poll(waiting.data(), waiting.size(), 50) > 0) // a signal ends the wait early
         for (std::size_t k = 0; k < running.size(); ++k)
            if (waiting[k].revents) take_report(running[k]);
      const auto now = std::chrono::steady_clock::now();
      for (std::size_t k = 0; k < running.size();) {
         Running& r = running[k];
         const bool late = std::chrono::duration<double>(now - r.start).count() > r.limits.wall_seconds;
         if (r.done || late) {
            verdicts[r.shard].error = finish(r, paths[r.shard], late && !r.done, late && !r.done);
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
         } else {
            ++k;
         }
      }
   }
   return verdicts;
}

PendingCheck::PendingCheck(const std::string& path) : fPath(path) { fError = start_check(path, 0, fRunning); }

PendingCheck::~PendingCheck()
{
   for (Running& r : fRunning) finish(r, fPath, true, false);
}

ShardVerdict PendingCheck::wait()
{
   ShardVerdict verdict;
   verdict.error = fError;
   while (!fRunning.empty()) {
      Running& r = fRunning.front();
      if (stop_requested()) {
         finish(r, fPath, true, false);
         fRunning.clear();
         verdict.stopped = true;
         return verdict;
      }
      pollfd waiting{r.fd, POLLIN, 0};
      if (::poll(&waiting, 1, 50) > 0 && waiting.revents) take_report(r); // a signal ends the wait early
      const bool late =
         std::chrono::duration<double>(std::chrono::steady_clock::now() - r.start).count() > r.limits.wall_seconds;
      if (r.done || late) {
         verdict.error = finish(r, fPath, late && !r.done, late && !r.done);
         fRunning.clear();
      }
   }
   return verdict;
}

} // namespace Tesrak::tools
