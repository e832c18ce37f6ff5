#ifndef TESRAK_TOOLS_SHARDLIST_H
#define TESRAK_TOOLS_SHARDLIST_H

#include <string>

namespace Tesrak::tools {

// The paths of shards as another program writes them, one a line, ended by
// an empty line: a pipe or a FIFO ("-": standard input) read as it grows,
// or a regular file, whose end is taken as the list's (it is not waited on
// to grow: poll() reports a regular file always readable).
// next() blocks in poll() until a whole line has come (no busy wait),
// looking at stop_requested() at least four times a second, so that a stop
// signal during a long wait is seen.
class ShardListReader {
public:
   // Throws std::runtime_error if `source` cannot be opened.
   explicit ShardListReader(const std::string& source);
   ~ShardListReader();
   ShardListReader(const ShardListReader&) = delete;
   ShardListReader& operator=(const ShardListReader&) = delete;

   enum class Next {
      Path,    // `path` holds the next line
      End,     // the empty line that ends the list
      Cut,     // the end of the file (or a read error) before the empty line
      Stopped, // a stop signal came while waiting
      Later,   // (without `wait`) no whole line yet
   };
   Next next(std::string& path, bool wait = true);
   const std::string& source() const { return fSource; }

private:
   std::string fSource;
   int fFd = -1;
   bool fOwn = false, fEof = false;
   std::string fBuffer;
};

} // namespace Tesrak::tools

#endif
