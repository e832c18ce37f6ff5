#ifndef TESRAK_TOOLS_SHARDCHECK_H
#define TESRAK_TOOLS_SHARDCHECK_H

#include <string>
#include <vector>

namespace Tesrak::tools {

// What the check of a shard found.
struct ShardVerdict {
   bool stopped = false; // a stop signal came first (the check was ended)
   std::string error;    // one line naming the file and what is wrong; "" if sound
};

// Opens each shard and reads every chunk of it as the merge's calls of
// HDF5 will (io::TrackFileMerger::check_storage; the merge checks the
// values itself), in a child process of its own, `jobs` at a time, under
// limits of CPU time, memory and wall time that grow with the file's size:
// a file damaged so that HDF5 itself crashes, spins or swells on it is
// reported as such, in one line, and the others are checked on. Polls
// stop_requested() meanwhile and, when a stop signal comes, ends the
// children and returns every verdict stopped. One verdict per path, in order.
std::vector<ShardVerdict> check_shards(const std::vector<std::string>& paths, unsigned jobs);

struct Running;

// The check of one shard, as check_shards() makes it, started at once and
// waited for later: the merge goes on with the shard before it meanwhile.
class PendingCheck {
public:
   explicit PendingCheck(const std::string& path);
   // Ends and reaps a check that was not waited for.
   ~PendingCheck();
   PendingCheck(const PendingCheck&) = delete;
   PendingCheck& operator=(const PendingCheck&) = delete;

   const std::string& path() const { return fPath; }
   // Blocks until the check ends (or a stop signal comes: the verdict is
   // then stopped); once.
   ShardVerdict wait();

private:
   std::string fPath;
   std::string fError; // the check could not be started
   std::vector<Running> fRunning;
};

} // namespace Tesrak::tools

#endif
