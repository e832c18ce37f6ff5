// Merges of track files: the merged file is the one a single writer makes of
// the same tracks, to the stored bytes of every chunk, whether the shards'
// chunks line up with the output's (copied) or not (decoded and encoded
// again), and whatever the shards' settings; a shard damaged after its
// check is refused.
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <type_traits>

#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "io/ChunkEncoder.h"
#include "io/DirectWriteDriver.h"
#include "io/Columns.h"
#include "io/Hdf5Handle.h"
#include "io/TrackFile.h"
#include "io/TrackMerge.h"

namespace {

using namespace Tesrak;
using namespace Tesrak::io;

// Tracks first .. first + n - 1, of `points` points each (or a few dozen,
// varying, if 0), of noisy values with runs of repeated ones, as a
// simulation's columns hold; with `trees`, every third followed by a delta
// ray of its index, as the simulator writes them.
TrackBatch tracks_of(std::uint64_t first, std::size_t n, std::size_t points, bool trees = true)
{
   TrackBatch b;
   const auto add_track = [&](std::mt19937_64& gen, std::uint64_t index, int species, int track_id, int parent_id) {
      const std::size_t np = points ? points : gen() % 37;
      for (std::size_t k = 0; k < np; ++k)
         for_each_point_column([&](const ColumnInfo&, auto member) {
            (b.*member).push_back(gen() % 3 == 0 ? 0.5 : std::ldexp(static_cast<double>(gen() >> 11), -40));
         });
      b.offsets.push_back(b.x.size());
      for_each_track_column([&](const ColumnInfo&, auto member) {
         using T = column_value_t<decltype(member)>;
         if constexpr (std::is_same_v<T, double>) (b.*member).push_back(static_cast<double>(gen() % 1000) / 7);
      });
      b.index.push_back(index);
      b.species.push_back(species);
      b.track_id.push_back(track_id);
      b.parent_id.push_back(parent_id);
   };
   for (std::size_t j = 0; j < n; ++j) {
      std::mt19937_64 gen(first + j);
      add_track(gen, first + j, 2, 0, -1);
      if (trees && (first + j) % 3 == 2) add_track(gen, first + j, 5, 1, 0);
   }
   return b;
}

SampleInfo info_of(std::uint64_t first, int version)
{
   SampleInfo info;
   info.options.species = 2;
   info.seed = 77;
   info.first = first;
   info.format_version = version;
   return info;
}

// The datasets a file of `version` holds.
std::vector<std::string> dataset_names(int version)
{
   std::vector<std::string> names{"offsets"};
   for_each_point_dataset(version, [&](const ColumnInfo& c, auto) { names.push_back(c.name); });
   for_each_track_dataset(version, [&](const ColumnInfo& c, auto) { names.push_back(c.name); });
   return names;
}

// Every stored chunk of every dataset, as H5Dread_chunk gives it, and the
// datasets' lengths.
std::vector<std::vector<unsigned char>> stored_chunks(const std::string& path, int version)
{
   std::vector<std::vector<unsigned char>> all;
   Hid f = file_handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), path);
   for (const std::string& name : dataset_names(version)) {
      Hid d = dataset_handle(H5Dopen2(f.get(), name.c_str(), H5P_DEFAULT), name);
      Hid space = space_handle(H5Dget_space(d.get()), name);
      hsize_t size = 0, chunks = 0;
      H5Sget_simple_extent_dims(space.get(), &size, nullptr);
      check_status(H5Dget_num_chunks(d.get(), space.get(), &chunks), name);
      all.push_back(std::vector<unsigned char>(reinterpret_cast<unsigned char*>(&size),
                                               reinterpret_cast<unsigned char*>(&size) + sizeof size));
      for (hsize_t k = 0; k < chunks; ++k) {
         hsize_t offset = 0, bytes = 0;
         unsigned mask = 0;
         haddr_t at = 0;
         check_status(H5Dget_chunk_info(d.get(), space.get(), k, &offset, &mask, &at, &bytes), name);
         std::vector<unsigned char> chunk(bytes);
         std::uint32_t filters = 0;
         check_status(H5Dread_chunk(d.get(), H5P_DEFAULT, &offset, &filters, chunk.data()), name);
         EXPECT_EQ(filters, 0u) << name;
         all.push_back(std::move(chunk));
      }
   }
   return all;
}

void write_file(const std::string& path, std::uint64_t first, const std::vector<TrackBatch>& blocks, int version,
                const WriterSettings& s)
{
   TrackFileWriter w(path, info_of(first, version), false, s);
   for (const TrackBatch& b : blocks) w.append(b);
   w.commit();
}

struct MergeCase {
   const char* name;
   WriterSettings shards, merge;
   std::vector<std::size_t> split; // tracks per shard
   std::size_t points;              // per track (0: varying)
   int version;
   bool copies; // whether some chunks are copied as stored
   // If given, the settings of shard k are by_shard[k % size] (instead of
   // `shards`).
   std::vector<WriterSettings> by_shard{};
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class Merge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(Merge, IsTheFileOneWriterMakes)
{
   const MergeCase& c = GetParam();
   ScratchFolder dir;
   const std::uint64_t first = 500;
   std::vector<std::string> shards;
   std::vector<TrackBatch> all;
   std::uint64_t next = first;
   for (std::size_t n : c.split) {
      // Each shard in two blocks of the writer, as tesrak-generate writes.
      const bool trees = c.version >= 3;
      const std::vector<TrackBatch> blocks{tracks_of(next, n / 3, c.points, trees),
                                           tracks_of(next + n / 3, n - n / 3, c.points, trees)};
      shards.push_back(dir.file("shard" + std::to_string(shards.size()) + ".h5"));
      const WriterSettings& s = c.by_shard.empty() ? c.shards : c.by_shard[(shards.size() - 1) % c.by_shard.size()];
      write_file(shards.back(), next, blocks, c.version, s);
      all.insert(all.end(), blocks.begin(), blocks.end());
      next += n;
   }
   const std::string one = dir.file("one.h5"), merged = dir.file("merged.h5");
   write_file(one, first, all, c.version, c.merge);
   TrackFileMerger m(merged, info_of(first, c.version), false, c.merge);
   for (const std::string& s : shards) ASSERT_TRUE(m.append(s));
   m.commit();
   EXPECT_EQ(m.tracks_written(), TrackFileReader(one).info().tracks);
   EXPECT_EQ(TrackFileReader(merged).info().primaries, next - first);
   EXPECT_EQ(m.chunks_copied() > 0, c.copies);
   // The same stored bytes, chunk by chunk: the same values, compressed alike.
   EXPECT_TRUE(stored_chunks(merged, c.version) == stored_chunks(one, c.version));
   const TrackFileReader r(merged);
   r.verify();
   EXPECT_EQ(r.info().points, TrackFileReader(one).info().points);
}

WriterSettings settings(unsigned level, std::uint64_t point_chunk, std::uint64_t track_chunk, unsigned threads)
{
   WriterSettings s;
   s.deflate_level = level;
   s.point_chunk = point_chunk;
   s.track_chunk = track_chunk;
   s.threads = threads;
   return s;
}

INSTANTIATE_TEST_SUITE_P(
   Shards, Merge,
   ::testing::Values(
      // 4 points a track, 10 tracks a shard: 5 whole chunks of points and 2
      // of tracks per shard, every one copied but the offsets'.
      MergeCase{"aligned", settings(1, 8, 5, 1), settings(1, 8, 5, 4), {10, 10, 20}, 4, kFormatVersion, true},
      MergeCase{"aligned_uncompressed", settings(0, 8, 5, 3), settings(0, 8, 5, 3), {10, 30}, 4, kFormatVersion, true},
      // Shards that start and end inside chunks, an empty one among them.
      MergeCase{"misaligned", settings(1, 64, 8, 2), settings(1, 64, 8, 5), {7, 50, 0, 33, 1}, 0, kFormatVersion, true},
      MergeCase{"misaligned_one_thread", settings(1, 64, 8, 1), settings(1, 64, 8, 1), {9, 41}, 0, kFormatVersion, true},
      // Other levels or chunk sizes than the output's: everything decoded.
      MergeCase{"other_level", settings(6, 8, 5, 2), settings(1, 8, 5, 3), {10, 10}, 4, kFormatVersion, false},
      MergeCase{"other_chunks", settings(1, 5, 3, 2), settings(1, 8, 5, 3), {10, 10}, 4, kFormatVersion, false},
      MergeCase{"uncompressed_into_compressed", settings(0, 8, 5, 1), settings(9, 8, 5, 2), {10, 12}, 0,
                kFormatVersion, false},
      MergeCase{"version_1", settings(1, 8, 5, 2), settings(1, 8, 5, 2), {10, 10, 10}, 4, 1, true},
      // Chunks of less than half or more than twice the output's are cut
      // into it as they come; those of about its size are gathered by the
      // encoding task. Shards of each kind in turn, each starting where the
      // one before left a chunk of the output half made.
      MergeCase{"small_chunks", settings(1, 3, 2, 2), settings(1, 64, 8, 3), {7, 50, 0, 33, 1}, 0, kFormatVersion,
                false},
      MergeCase{"large_chunks", settings(1, 200, 20, 2), settings(1, 8, 3, 3), {7, 50, 0, 33, 1}, 0, kFormatVersion,
                false},
      MergeCase{"mixed_chunks",
                settings(1, 64, 8, 2),
                settings(1, 64, 8, 3),
                {40, 50, 33, 1, 20, 9, 17},
                4,
                kFormatVersion,
                true,
                {settings(1, 64, 8, 2), settings(1, 5, 3, 2), settings(1, 200, 20, 1), settings(1, 40, 6, 2)}}));

// Flips one byte of the file at `at`.
void flip_byte(const std::string& path, haddr_t at)
{
   std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
   f.seekg(static_cast<std::streamoff>(at));
   char c = 0;
   f.read(&c, 1);
   c = static_cast<char>(c ^ 0x10);
   f.seekp(static_cast<std::streamoff>(at));
   f.write(&c, 1);
}

// Where the stored bytes of the k-th chunk of dataset `name` lie.
std::pair<haddr_t, hsize_t> chunk_place(const std::string& path, const char* name, hsize_t k)
{
   Hid f = file_handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), path);
   Hid d = dataset_handle(H5Dopen2(f.get(), name, H5P_DEFAULT), name);
   Hid space = space_handle(H5Dget_space(d.get()), name);
   hsize_t offset = 0, bytes = 0;
   unsigned mask = 0;
   haddr_t at = 0;
   check_status(H5Dget_chunk_info(d.get(), space.get(), k, &offset, &mask, &at, &bytes), name);
   return {at, bytes};
}

TEST(Merge, RefusesAShardDamagedAfterItsCheck)
{
   // The damage falls on a chunk that lines up with the output's, which
   // would otherwise be copied as it is stored.
   struct Damage {
      const char* dataset;
      hsize_t chunk;
   };
   for (const Damage& damage : {Damage{"dE", 3}, Damage{"x", 0}, Damage{"T0", 1}}) {
      ScratchFolder dir;
      const WriterSettings s = settings(1, 8, 5, 2);
      const std::string a = dir.file("a.h5"), b = dir.file("b.h5");
      write_file(a, 0, {tracks_of(0, 10, 4)}, kFormatVersion, s);
      write_file(b, 10, {tracks_of(10, 10, 4)}, kFormatVersion, s);
      const auto [at, bytes] = chunk_place(b, damage.dataset, damage.chunk);
      flip_byte(b, at + bytes / 2);
      TrackFileMerger m(dir.file("m.h5"), info_of(0, kFormatVersion), false, s);
      ASSERT_TRUE(m.append(a));
      try {
         m.append(b);
         ADD_FAILURE() << "a damaged chunk of " << damage.dataset << " was merged";
      } catch (const IoError& e) {
         EXPECT_NE(std::string(e.what()).find(std::string("dataset ") + damage.dataset), std::string::npos) << e.what();
      }
      EXPECT_THROW(m.commit(), IoError);
   }
}

TEST(Merge, RefusesIndicesAndOffsetsThatAreNotTheSamples)
{
   // Values rewritten through HDF5, so that their checksums hold.
   struct Change {
      const char* dataset;
      std::uint64_t at, value;
   };
   for (const Change& change : {Change{"index", 2, 7}, Change{"offsets", 4, 3}, Change{"offsets", 0, 1}}) {
      ScratchFolder dir;
      const WriterSettings s = settings(1, 8, 5, 2);
      const std::string a = dir.file("a.h5");
      write_file(a, 0, {tracks_of(0, 10, 4)}, kFormatVersion, s);
      {
         Hid f = file_handle(H5Fopen(a.c_str(), H5F_ACC_RDWR, H5P_DEFAULT), a);
         Hid d = dataset_handle(H5Dopen2(f.get(), change.dataset, H5P_DEFAULT), change.dataset);
         Hid space = space_handle(H5Dget_space(d.get()), change.dataset);
         const hsize_t start = change.at, one = 1;
         check_status(H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, &start, nullptr, &one, nullptr), "select");
         Hid mem = space_handle(H5Screate_simple(1, &one, nullptr), "memory");
         check_status(H5Dwrite(d.get(), H5T_NATIVE_UINT64, mem.get(), space.get(), H5P_DEFAULT, &change.value), "write");
      }
      TrackFileMerger m(dir.file("m.h5"), info_of(0, kFormatVersion), false, s);
      try {
         m.append(a);
         ADD_FAILURE() << change.dataset << " changed at " << change.at << " was merged";
      } catch (const IoError& e) {
         EXPECT_NE(std::string(e.what()).find(std::string("dataset ") + change.dataset), std::string::npos) << e.what();
      }
   }
}

// The check of a shard before its merge (check_storage, run in a child
// process by tesrak-merge) reads what HDF5 reads and every chunk's
// checksum; the values are the merge's to check. Between them every damage
// is refused, naming the dataset, and the merge refuses a chunk that does
// not decode without handing it to HDF5's filters.
TEST(Merge, TheCheckAndTheMergeRefuseEveryDamageBetweenThem)
{
   enum class Damage { FlippedByte, StreamUnderGoodChecksum, Species, None };
   struct Case {
      Damage damage;
      const char* dataset;
      bool check_refuses;
      const char* merge_says; // nullptr: merged
   };
   for (const Case& c : {Case{Damage::FlippedByte, "x", true, "dataset x"},
                         Case{Damage::StreamUnderGoodChecksum, "y", false, "dataset y has a damaged chunk"},
                         Case{Damage::Species, "species", false, "dataset species holds 11 at track 3"},
                         Case{Damage::None, "", false, nullptr}}) {
      ScratchFolder dir;
      const WriterSettings s = settings(1, 8, 5, 2);
      const std::string a = dir.file("a.h5");
      write_file(a, 0, {tracks_of(0, 10, 4)}, kFormatVersion, s);
      if (c.damage == Damage::FlippedByte) {
         const auto [at, bytes] = chunk_place(a, c.dataset, 2);
         flip_byte(a, at + bytes / 2);
      } else if (c.damage != Damage::None) {
         Hid f = file_handle(H5Fopen(a.c_str(), H5F_ACC_RDWR, H5P_DEFAULT), a);
         Hid d = dataset_handle(H5Dopen2(f.get(), c.dataset, H5P_DEFAULT), c.dataset);
         if (c.damage == Damage::StreamUnderGoodChecksum) {
            // A zlib header, then bytes that are no deflate stream, under
            // their own Fletcher32 checksum.
            std::vector<unsigned char> stored{0x78, 0x01};
            for (int k = 0; k < 40; ++k) stored.push_back(static_cast<unsigned char>(0xff - k));
            append_fletcher32(stored);
            const hsize_t offset = 8;
            check_status(H5Dwrite_chunk(d.get(), H5P_DEFAULT, 0, &offset, stored.size(), stored.data()), "write");
         } else {
            Hid space = space_handle(H5Dget_space(d.get()), c.dataset);
            const hsize_t start = 3, one = 1;
            const int value = 11;
            check_status(H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, &start, nullptr, &one, nullptr), "select");
            Hid mem = space_handle(H5Screate_simple(1, &one, nullptr), "memory");
            check_status(H5Dwrite(d.get(), H5T_NATIVE_INT, mem.get(), space.get(), H5P_DEFAULT, &value), "write");
         }
      }
      if (c.check_refuses) {
         try {
            TrackFileMerger::check_storage(a);
            ADD_FAILURE() << "the check passed a damaged chunk of " << c.dataset;
         } catch (const IoError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("dataset ") + c.dataset), std::string::npos) << e.what();
         }
      } else {
         EXPECT_NO_THROW(TrackFileMerger::check_storage(a)) << c.dataset;
      }
      TrackFileMerger m(dir.file("m.h5"), info_of(0, kFormatVersion), false, s);
      if (!c.merge_says) {
         EXPECT_TRUE(m.append(a));
         continue;
      }
      try {
         m.append(a);
         ADD_FAILURE() << "a damaged " << c.dataset << " was merged";
      } catch (const IoError& e) {
         EXPECT_NE(std::string(e.what()).find(c.merge_says), std::string::npos) << e.what();
         EXPECT_NE(std::string(e.what()).find(a), std::string::npos) << e.what();
      }
   }
}

TEST(Merge, RefusesAShardOutOfSequence)
{
   ScratchFolder dir;
   const std::string a = dir.file("a.h5");
   write_file(a, 5, {tracks_of(5, 4, 0)}, kFormatVersion, WriterSettings{});
   TrackFileMerger m(dir.file("m.h5"), info_of(0, kFormatVersion), false, WriterSettings{});
   EXPECT_THROW(m.append(a), IoError);
   TrackFileMerger v1(dir.file("v1.h5"), info_of(5, 1), false, WriterSettings{});
   EXPECT_THROW(v1.append(a), IoError); // of another format version
}

// The merge's output goes through the direct-write driver: the file must be
// the one HDF5's default driver writes, byte for byte, across its staging
// buffers' ends (tens of megabytes of chunks of uneven sizes, three
// datasets interleaved), a flush in the middle (the stage cut off at a
// partial block) and reads of chunks written before.
std::string written_through(const std::string& path, bool direct)
{
   {
      // As create_track_file and create_output_dataset, but without the
      // objects' times, which would differ from one file to the other.
      Hid fapl = plist_handle(H5Pcreate(H5P_FILE_ACCESS), "fapl");
      if (direct) use_direct_writes(fapl.get());
      check_status(H5Pset_libver_bounds(fapl.get(), H5F_LIBVER_V110, H5F_LIBVER_LATEST), "bounds");
      Hid fcpl = plist_handle(H5Pcreate(H5P_FILE_CREATE), "fcpl");
      check_status(H5Pset_obj_track_times(fcpl.get(), false), "times");
      Hid f = file_handle(H5Fcreate(path.c_str(), H5F_ACC_EXCL, fcpl.get(), fapl.get()), path);
      const hsize_t zero = 0, unlimited = H5S_UNLIMITED, chunk = 8192;
      Hid space = space_handle(H5Screate_simple(1, &zero, &unlimited), "space");
      Hid dcpl = plist_handle(H5Pcreate(H5P_DATASET_CREATE), "dcpl");
      check_status(H5Pset_chunk(dcpl.get(), 1, &chunk), "chunk");
      check_status(H5Pset_shuffle(dcpl.get()), "shuffle");
      check_status(H5Pset_deflate(dcpl.get(), 1), "deflate");
      check_status(H5Pset_fletcher32(dcpl.get()), "fletcher32");
      check_status(H5Pset_obj_track_times(dcpl.get(), false), "times");
      std::vector<Hid> d;
      for (const char* name : {"a", "b", "c"})
         d.push_back(dataset_handle(
            H5Dcreate2(f.get(), name, H5T_IEEE_F64LE, space.get(), H5P_DEFAULT, dcpl.get(), H5P_DEFAULT), name));
      std::mt19937_64 gen(11);
      std::vector<double> values(chunk);
      std::vector<unsigned char> scratch, stored, back;
      std::uint64_t chunks[3] = {0, 0, 0};
      for (int k = 0; k < 700; ++k) {
         const std::size_t c = gen() % 3;
         // Runs of repeated values of random lengths: chunks of any size.
         const std::size_t run = 1 + gen() % 4;
         for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = i % run == 0 ? std::ldexp(static_cast<double>(gen() >> 11), -30) : values[i - 1];
         encode_chunk(values.data(), chunk, 8, 1, true, scratch, stored);
         append_fletcher32(stored);
         const hsize_t extent = (chunks[c] + 1) * chunk, offset = chunks[c] * chunk;
         check_status(H5Dset_extent(d[c].get(), &extent), "extent");
         check_status(H5Dwrite_chunk(d[c].get(), H5P_DEFAULT, 0, &offset, stored.size(), stored.data()), "write");
         ++chunks[c];
         if (k == 350) check_status(H5Fflush(f.get(), H5F_SCOPE_LOCAL), "flush");
         if (k % 97 == 96) {
            // Back, from the disk or from the stage.
            const hsize_t at = (gen() % chunks[c]) * chunk;
            hsize_t bytes = 0;
            std::uint32_t mask = 0;
            check_status(H5Dget_chunk_storage_size(d[c].get(), &at, &bytes), "size");
            back.resize(bytes);
            check_status(H5Dread_chunk(d[c].get(), H5P_DEFAULT, &at, &mask, back.data()), "read");
            EXPECT_TRUE(stored_checksum_holds(back.data(), back.size())) << k;
         }
      }
      for (auto& x : d) x.close("close");
      f.close("close");
   }
   std::ifstream in(path, std::ios::binary);
   return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DirectWrites, MakeTheFileOfHdf5sDefaultDriver)
{
   ScratchFolder dir;
   const std::string direct = written_through(dir.file("direct.h5"), true);
   const std::string sec2 = written_through(dir.file("sec2.h5"), false);
   EXPECT_GT(sec2.size(), std::size_t{20} << 20);
   EXPECT_EQ(direct.size(), sec2.size());
   std::size_t first = 0;
   while (first < std::min(direct.size(), sec2.size()) && direct[first] == sec2[first]) ++first;
   EXPECT_EQ(first, sec2.size()) << "the first byte that differs";
}

// HDF5's Fletcher32 as its filter computes it (H5checksum.c): big-endian
// 16-bit words, a last odd byte as a high byte, both sums folded to 16 bits
// every 360 words and twice at the end.
std::uint32_t hdf5_fletcher32(const unsigned char* data, std::size_t n)
{
   std::uint32_t sum1 = 0, sum2 = 0;
   std::size_t len = n / 2;
   while (len) {
      std::size_t tlen = len > 360 ? 360 : len;
      len -= tlen;
      do {
         sum1 += static_cast<std::uint32_t>(data[0]) << 8 | data[1];
         data += 2;
         sum2 += sum1;
      } while (--tlen);
      sum1 = (sum1 & 0xffff) + (sum1 >> 16);
      sum2 = (sum2 & 0xffff) + (sum2 >> 16);
   }
   if (n % 2) {
      sum1 += static_cast<std::uint32_t>(*data) << 8;
      sum2 += sum1;
      sum1 = (sum1 & 0xffff) + (sum1 >> 16);
      sum2 = (sum2 & 0xffff) + (sum2 >> 16);
   }
   sum1 = (sum1 & 0xffff) + (sum1 >> 16);
   sum2 = (sum2 & 0xffff) + (sum2 >> 16);
   return sum2 << 16 | sum1;
}

TEST(Fletcher32, IsHdf5sChecksum)
{
   // Lengths about the block sizes of both, odd and even; data of noise,
   // of zeros (the sums' 0) and of 0xff bytes (sums that are multiples of
   // 65535), and zeros before noise.
   std::mt19937 gen(3);
   for (std::size_t n : {0, 1, 2, 3, 511, 512, 513, 719, 720, 721, 1441, 5000, 65536, 262147}) {
      std::vector<unsigned char> noise(n), zeros(n, 0), ones(n, 0xff), late(n, 0);
      for (auto& b : noise) b = static_cast<unsigned char>(gen());
      for (std::size_t i = n / 2; i < n; ++i) late[i] = static_cast<unsigned char>(gen());
      for (const auto* v : {&noise, &zeros, &ones, &late})
         EXPECT_EQ(fletcher32(v->data(), n), hdf5_fletcher32(v->data(), n)) << n;
   }
}

TEST(ChunkEncoder, MakesZlibsStreamAndChecksum)
{
   // Against zlib itself: compress2 of the byte planes (the stream HDF5's
   // deflate filter makes) to the byte for the full encoding at every
   // level, a stream zlib inflates and whose Adler-32 it accepts for the
   // fast one, and zlib's adler32 for the checksum.
   std::mt19937_64 gen(5);
   for (std::size_t value_size : {4, 8}) {
      const std::size_t count = 8192;
      std::vector<unsigned char> values(count * value_size), planes(values.size());
      for (std::size_t i = 0; i < count; ++i) {
         const double v = gen() % 3 == 0 ? 0.5 : std::ldexp(static_cast<double>(gen() >> 11), -40);
         std::memcpy(values.data() + i * value_size, &v, value_size);
      }
      for (std::size_t i = 0; i < count; ++i)
         for (std::size_t b = 0; b < value_size; ++b) planes[b * count + i] = values[i * value_size + b];
      std::vector<unsigned char> scratch, out;
      for (int level : {1, 2, 5, 6, 9}) {
         encode_chunk(values.data(), count, value_size, level, false, scratch, out);
         std::vector<unsigned char> reference(compressBound(planes.size()));
         uLongf n = reference.size();
         ASSERT_EQ(compress2(reference.data(), &n, planes.data(), planes.size(), level), Z_OK);
         reference.resize(n);
         EXPECT_EQ(out, reference) << value_size << " bytes at level " << level;
      }
      encode_chunk(values.data(), count, value_size, 1, true, scratch, out);
      std::vector<unsigned char> back(planes.size());
      uLongf n = back.size();
      ASSERT_EQ(uncompress(back.data(), &n, out.data(), out.size()), Z_OK) << value_size;
      EXPECT_EQ(back, planes) << value_size;
   }
   for (std::size_t n : {0, 1, 4095, 4096, 4097, 5552, 5553, 100000, 262144}) {
      std::vector<unsigned char> data(n);
      for (auto& b : data) b = static_cast<unsigned char>(gen() % 7 == 0 ? 0xff : gen());
      EXPECT_EQ(adler32_checksum(data.data(), n), ::adler32(1, data.data(), static_cast<uInt>(n))) << n;
   }
}

} // namespace
