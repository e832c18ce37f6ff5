// Feeds arbitrary bytes to the merge's own chunk decoder, the code that
// inflates a shard's stored chunks before any HDF5 filter sees them. The
// input's first byte picks the value size (4 or 8 bytes) and whether the
// chunk is deflated, the next two the number of values; the rest are the
// stored bytes, to which a valid Fletcher32 checksum is appended, so that the
// fuzzer reaches the inflating itself rather than stopping at the checksum.
// The decoder must return true or false, writing nothing outside the
// values; a chunk it accepts must come out of a second decode the same.
// Anything else (a crash, a sanitizer report, an abort below) is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/ChunkEncoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
   if (size < 3) return 0;
   const std::size_t value_size = (data[0] & 1) ? 8 : 4;
   const bool deflated = (data[0] & 2) != 0;
   const std::size_t count = 1 + (std::size_t{data[1]} | std::size_t{data[2]} << 8);
   std::vector<unsigned char> stored(data + 3, data + size);
   const std::uint32_t sum = Tesrak::io::fletcher32(stored.data(), stored.size());
   for (int k = 0; k < 4; ++k) stored.push_back(static_cast<unsigned char>(sum >> (8 * k)));
   if (!Tesrak::io::stored_checksum_holds(stored.data(), stored.size())) std::abort();

   std::vector<unsigned char> scratch, values(count * value_size);
   if (!Tesrak::io::decode_chunk(stored.data(), stored.size(), count, value_size, deflated, scratch, values.data()))
      return 0;
   std::vector<unsigned char> again(values.size());
   if (!Tesrak::io::decode_chunk(stored.data(), stored.size(), count, value_size, deflated, scratch, again.data()) ||
       std::memcmp(values.data(), again.data(), values.size()) != 0)
      std::abort();
   return 0;
}
