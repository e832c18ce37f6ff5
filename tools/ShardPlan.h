#ifndef TESRAK_TOOLS_SHARDPLAN_H
#define TESRAK_TOOLS_SHARDPLAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "io/TrackFile.h"

namespace Tesrak::tools {

struct Shard {
   std::string path;
   io::SampleInfo info;
   std::size_t input = 0; // position among the files given
};

// Puts shards of one run in index order. Throws std::invalid_argument
// naming the files when they are not of one run (seed, options, source,
// library or file format version differ), when indices are missing between two of them
// or when two of them hold the same indices.
void order_shards(std::vector<Shard>& shards);
// Throws std::invalid_argument as order_shards() when `s` is not of the run
// of `reference`.
void check_same_run(const Shard& reference, const Shard& s);

} // namespace Tesrak::tools

#endif
