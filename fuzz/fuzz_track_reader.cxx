// Feeds arbitrary bytes to tesrak-merge's check of a shard, as a file. The
// check (a child process under limits, as the merge runs it) must end with a
// verdict: sound, or one printable line naming the file. A file found sound
// must then be read here, in this process, as the merge reads it, without
// any error, and hold what the check promised: offsets from 0 to the
// points, never decreasing, the indices of the sample, its species. Anything
// else (a crash or hang of this process, another exception, a sanitizer
// report, an abort below) is a finding. HDF5 crashing or looping inside the
// child is no finding: that is what the child is for.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzScratch.h"
#include "ShardCheck.h"
#include "io/TrackFile.h"

namespace {

const fuzz::ScratchFile& Scratch()
{
   static const fuzz::ScratchFile file("tesrak_fuzz_shard_");
   return file;
}

void require(bool ok)
{
   if (!ok) std::abort();
}

// Reads the file in blocks as tesrak-merge does and checks each block.
void read_as_the_merge_does(const std::string& path)
{
   const Tesrak::io::TrackFileReader reader(path);
   const Tesrak::io::SampleInfo& info = reader.info();
   std::uint64_t points = 0;
   for (std::uint64_t pos = 0; pos < info.tracks; pos += 7) {
      const std::uint64_t n = std::min<std::uint64_t>(7, info.tracks - pos);
      const Tesrak::TrackBatch b = reader.read(pos, n);
      require(b.tracks() == n && b.offsets.front() == 0 && b.x.size() == b.points());
      for (std::size_t j = 0; j < n; ++j) {
         require(b.offsets[j] <= b.offsets[j + 1]);
         require(b.index[j] == info.first + pos + j && b.species[j] == info.options.species);
      }
      points += b.points();
   }
   require(points == info.points);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   const std::string& path = Scratch().hold(data, size);
   const auto verdicts = Tesrak::tools::check_shards({path}, 1);
   require(verdicts.size() == 1 && !verdicts[0].stopped);
   const std::string& error = verdicts[0].error;
   if (!error.empty()) {
      require(error.find('\n') == std::string::npos && error.find(path) != std::string::npos);
      return 0;
   }
   try {
      read_as_the_merge_does(path);
   } catch (...) {
      std::abort(); // the check passed a file the merge then could not read
   }
   return 0;
}
