#include "ShardPlan.h"

#include <algorithm>
#include <stdexcept>

namespace Tesrak::tools {

namespace {

std::string range(std::uint64_t from, std::uint64_t to) // [from, to)
{
   return to - from == 1 ? std::to_string(from) : std::to_string(from) + " to " + std::to_string(to - 1);
}

} // namespace

void check_same_run(const Shard& reference, const Shard& s)
{
   const auto ours = io::run_identity(reference.info);
   const auto identity = io::run_identity(s.info);
   for (std::size_t k = 0; k < ours.size(); ++k)
      if (identity[k] != ours[k])
         throw std::invalid_argument(s.path + " and " + reference.path + " are not shards of one run: " +
                                     ours[k].first + " is " + identity[k].second + " and " + ours[k].second);
}

void order_shards(std::vector<Shard>& shards)
{
   if (shards.empty()) throw std::invalid_argument("no shards to merge");
   for (const Shard& s : shards) check_same_run(shards.front(), s);
   std::stable_sort(shards.begin(), shards.end(), [](const Shard& a, const Shard& b) {
      return a.info.first != b.info.first ? a.info.first < b.info.first : a.info.primaries < b.info.primaries;
   });
   for (std::size_t k = 1; k < shards.size(); ++k) {
      const Shard& a = shards[k - 1];
      const Shard& b = shards[k];
      const std::uint64_t end = a.info.first + a.info.primaries;
      if (b.info.first > end)
         throw std::invalid_argument("tracks " + range(end, b.info.first) + " are missing between " + a.path +
                                     " and " + b.path);
      if (b.info.first < end)
         throw std::invalid_argument("tracks " + range(b.info.first, std::min(end, b.info.first + b.info.primaries)) +
                                     " are in both " + a.path + " and " + b.path);
   }
}

} // namespace Tesrak::tools
