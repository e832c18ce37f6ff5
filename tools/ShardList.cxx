#include "ShardList.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "StopSignals.h"

namespace Tesrak::tools {

ShardListReader::ShardListReader(const std::string& source) : fSource(source == "-" ? "standard input" : source)
{
   if (source == "-") {
      fFd = STDIN_FILENO;
      return;
   }
   fFd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
   if (fFd < 0) throw std::runtime_error("cannot open the shard list " + source + ": " + std::strerror(errno));
   fOwn = true;
}

ShardListReader::~ShardListReader()
{
   if (fOwn) ::close(fFd);
}

ShardListReader::Next ShardListReader::next(std::string& path, bool wait)
{
   for (;;) {
      if (const auto end = fBuffer.find('\n'); end != std::string::npos) {
         path.assign(fBuffer, 0, end);
         fBuffer.erase(0, end + 1);
         if (!path.empty() && path.back() == '\r') path.pop_back(); // a list written on Windows
         return path.empty() ? Next::End : Next::Path;
      }
      // A signal first: the list's writer is often stopped with us.
      if (stop_requested()) return Next::Stopped;
      // A last line without its newline is a list cut short too: its
      // writer may have died in the middle of a path.
      if (fEof) return Next::Cut;
      pollfd p{fFd, POLLIN, 0};
      const int n = ::poll(&p, 1, wait ? 250 : 0); // a signal ends the wait early
      if (n < 0 && errno != EINTR) return Next::Cut;
      if (n == 0 && !wait) return Next::Later;
      if (n <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(fFd, chunk, sizeof chunk);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
         fEof = true;
         continue;
      }
      fBuffer.append(chunk, static_cast<std::size_t>(got));
   }
}

} // namespace Tesrak::tools
