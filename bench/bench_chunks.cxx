// The chunk codec of the track files (encode_chunk, decode_chunk) on the
// per-point columns of a real batch, in chunks of 32768 values (the
// files' default), beside the route through zlib it replaced
// (chunk_codec_zlib_route.h): one iteration is every whole chunk of
// every column, `per_chunk` the time of one.
#include <benchmark/benchmark.h>

#include <vector>

#include "chunk_codec_zlib_route.h"
#include "io/ChunkEncoder.h"
#include "io/ChunkedOutput.h"
#include "tesrak/sim/TrackBatch.h"
#include "tesrak/sim/TrackSimulator.h"

namespace {

constexpr std::size_t kChunk = 1 << 15;

// 50 muons of 1 GeV (about 4400 points each), every column cut into whole
// chunks.
const std::vector<std::vector<double>>& chunks()
{
   static const std::vector<std::vector<double>> all = [] {
      const Tesrak::TrackSimulator sim(Tesrak::TrackOptions{});
      Tesrak::TrackSource source;
      const Tesrak::TrackBatch batch = sim.simulate_batch(source, Tesrak::BatchRun().set_tracks(50).set_seed(7));
      std::vector<std::vector<double>> c;
      Tesrak::for_each_point_column([&](const Tesrak::ColumnInfo&, auto member) {
         const auto& column = batch.*member;
         for (std::size_t j = 0; j + kChunk <= column.size(); j += kChunk)
            c.emplace_back(column.begin() + static_cast<std::ptrdiff_t>(j),
                           column.begin() + static_cast<std::ptrdiff_t>(j + kChunk));
      });
      return c;
   }();
   return all;
}

// The stored bytes the writer makes of each chunk (Fletcher32 appended).
std::vector<std::vector<unsigned char>> encoded(bool zlib_route)
{
   std::vector<std::vector<unsigned char>> e;
   std::vector<unsigned char> scratch;
   for (const auto& c : chunks()) {
      e.emplace_back();
      if (zlib_route) {
         zlib_route::encode_chunk(c.data(), kChunk, scratch, e.back());
      } else {
         Tesrak::io::encode_chunk(c.data(), kChunk, 8, 1, true, scratch, e.back());
         Tesrak::io::append_fletcher32(e.back());
      }
   }
   return e;
}

void per_chunk(benchmark::State& state, std::size_t stored_bytes)
{
   const double n = static_cast<double>(state.iterations() * chunks().size());
   state.counters["per_chunk"] = benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
   state.counters["stored_per_value"] = static_cast<double>(stored_bytes) / static_cast<double>(chunks().size() * kChunk);
}

void BM_EncodeChunk(benchmark::State& state)
{
   const bool zlib_route = state.range(0) == 0;
   std::vector<unsigned char> scratch, out;
   std::size_t stored = 0;
   for (auto _ : state) {
      stored = 0;
      for (const auto& c : chunks()) {
         if (zlib_route) {
            zlib_route::encode_chunk(c.data(), kChunk, scratch, out);
         } else {
            Tesrak::io::encode_chunk(c.data(), kChunk, 8, 1, true, scratch, out);
            Tesrak::io::append_fletcher32(out);
         }
         stored += out.size();
         benchmark::DoNotOptimize(out.data());
      }
   }
   per_chunk(state, stored);
}
BENCHMARK(BM_EncodeChunk)->ArgName("zlib_route0_own1")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Decoding checks every checksum (the stream's own too), as the merge does
// for a chunk it may copy as stored. Arguments: the decoder (0 the zlib
// route, 1 decode_chunk) and the encoder of its input (likewise), so that
// decode_chunk is timed on the files written before as well.
void BM_DecodeChunk(benchmark::State& state)
{
   const bool zlib_route = state.range(0) == 0;
   const auto input = encoded(state.range(1) == 0);
   std::vector<unsigned char> scratch, values(kChunk * 8);
   std::size_t stored = 0;
   for (const auto& e : input) stored += e.size();
   for (auto _ : state) {
      for (const auto& e : input) {
         const bool ok =
            zlib_route ? zlib_route::decode_chunk(e.data(), e.size(), kChunk, scratch, values.data())
                       : Tesrak::io::decode_chunk(e.data(), e.size(), kChunk, 8, true, scratch, values.data(), true);
         if (!ok) state.SkipWithError("a chunk did not decode");
         benchmark::DoNotOptimize(values.data());
      }
   }
   per_chunk(state, stored);
}
BENCHMARK(BM_DecodeChunk)
   ->ArgNames({"zlib_route0_own1", "of_zlib_route0_own1"})
   ->Args({0, 0})
   ->Args({1, 0})
   ->Args({0, 1})
   ->Args({1, 1})
   ->Unit(benchmark::kMillisecond);

} // namespace
