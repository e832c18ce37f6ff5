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

#include "StopSignals.h"
#include "io/TrackFile.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESRAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESRAK_SANITIZED 1
#endif
#endif

namespace Tesrak::tools {

namespace {

// The check reads a slice of each column at a time: its memory is HDF5's
// chunk caches and a few chunks, whatever the file declares. Its time is
// that of inflating the file, well under a second per 16 MB.
constexpr rlim_t kMemoryBudget = rlim_t{512} << 20;
constexpr double kBaseSeconds = 3, kSecondsPerByte = 1.0 / (16 << 20);

struct Limits {
   rlim_t cpu_seconds;
   double wall_seconds;
};

Limits limits_for(const std::string& path)
{
   struct stat st {};
   const double size = ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
   const auto cpu = static_cast<rlim_t>(kBaseSeconds + size * kSecondsPerByte);
   return {cpu, 2.0 * static_cast<double>(cpu) + 2};
}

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

// The child: checks the file, writes "" (sound) or the reason to `out`, and
// leaves without the exit handlers (HDF5's would flush state of the parent).
[[noreturn]] void run_check(const std::string& path, int out, const Limits& limits)
{
   ::prctl(PR_SET_PDEATHSIG, SIGKILL);
   for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_IGN); // the parent decides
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
      io::TrackFileReader reader(path);
      reader.verify();
   } catch (const std::bad_alloc&) {
      error = path + ": reading it needs more memory than a track file may (damaged HDF5 metadata)";
   } catch (const std::exception& e) {
      error = e.what();
      if (error.empty()) error = path + ": unreadable";
   } catch (...) {
      error = path + ": unreadable";
   }
   std::replace(error.begin(), error.end(), '\n', ' ');
   write_all(out, error);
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
   return path + ": its check failed";
}

} // namespace

ShardVerdict check_shard(const std::string& path)
{
   const Limits limits = limits_for(path);
   int fds[2];
   if (::pipe2(fds, O_CLOEXEC) != 0) return {false, "cannot check " + path + ": " + std::strerror(errno)};
   std::fflush(nullptr); // nothing buffered is written twice
   const pid_t child = ::fork();
   if (child < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return {false, "cannot check " + path + ": " + std::strerror(errno)};
   }
   if (child == 0) {
      ::close(fds[0]);
      run_check(path, fds[1], limits);
   }
   ::close(fds[1]);
   const auto start = std::chrono::steady_clock::now();
   std::string message;
   bool timed_out = false, stopped = false;
   for (;;) {
      if (stop_requested()) {
         stopped = true;
         break;
      }
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (elapsed > limits.wall_seconds) {
         timed_out = true;
         break;
      }
      pollfd p{fds[0], POLLIN, 0};
      const int r = ::poll(&p, 1, 50); // a signal ends the wait early
      if (r <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n > 0) {
         if (message.size() < 4096) message.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
         break; // the child closed its end: it is ending
      }
   }
   ::close(fds[0]);
   if (stopped || timed_out) ::kill(child, SIGKILL);
   int status = 0;
   while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
   }
   if (stopped) return {true, ""};
   return {false, describe_end(path, status, message, timed_out, limits)};
}

} // namespace Tesrak::tools
