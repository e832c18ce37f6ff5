#ifndef TESRAK_TOOLS_SHARDCHECK_H
#define TESRAK_TOOLS_SHARDCHECK_H

#include <string>

namespace Tesrak::tools {

// What the check of a shard found.
struct ShardVerdict {
   bool stopped = false; // a stop signal came first (the check was ended)
   std::string error;    // one line naming the file and what is wrong; "" if sound
};

// Opens a shard and reads every value of it (io::TrackFileReader and its
// verify()) in a child process, under limits of CPU time, memory and wall
// time that grow with the file's size: a file damaged so that HDF5 itself
// crashes, spins or swells on it is reported as such, in one line, and the
// caller goes on. Polls stop_requested() meanwhile and ends the child when
// a stop signal comes.
ShardVerdict check_shard(const std::string& path);

} // namespace Tesrak::tools

#endif
