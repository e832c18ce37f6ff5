// Tesrak::TrackFile, the installed reader: ranges, batches and column
// subsets read back what was written, files of both format versions, and
// errors that name what was wrong.
#include <hdf5.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <type_traits>

#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "io/Attributes.h"
#include "io/Columns.h"
#include "io/Hdf5Handle.h"
#include "io/TrackFile.h"
#include "tesrak/Particles.h"
#include "tesrak/io/TrackFile.h"

namespace {

using namespace Tesrak;

const std::string kVersion1 = std::string(TESRAK_IO_TEST_DATA) + "/format_version_1/";

// Tracks first .. first + n - 1 with random values, some tracks without
// points, every column of the table filled.
TrackBatch make_batch(std::uint64_t first, std::size_t n, unsigned seed)
{
   std::mt19937_64 gen(seed);
   std::uniform_real_distribution<double> u(-1e3, 1e3);
   // A value of any column's type, so that columns added to the table are
   // filled too.
   const auto fill = [&](auto& column) {
      using T = typename std::decay_t<decltype(column)>::value_type;
      if constexpr (std::is_floating_point_v<T>)
         column.push_back(u(gen));
      else
         column.push_back(static_cast<T>(gen() % 1000));
   };
   TrackBatch b;
   for (std::size_t j = 0; j < n; ++j) {
      const std::size_t points = (first + j) % 4 == 1 ? 0 : gen() % 30;
      for (std::size_t k = 0; k < points; ++k)
         for_each_point_column([&](const ColumnInfo&, auto member) { fill(b.*member); });
      b.offsets.push_back(b.x.size());
      for_each_track_column([&](const ColumnInfo&, auto member) { fill(b.*member); });
      b.index.back() = first + j;
      b.species.back() = 2;
      b.track_id.back() = 0; // every track a primary
      b.parent_id.back() = -1;
   }
   return b;
}

io::SampleInfo make_info(std::uint64_t first)
{
   io::SampleInfo info;
   info.options.species = 2;
   info.options.step = 0.7;
   info.options.recombination = RecombinationModel::Birks;
   info.source.energy = TrackSource::Energy::Uniform;
   info.source.T_min = 100;
   info.source.T_max = 1000;
   info.source.direction = TrackSource::Direction::Isotropic;
   info.seed = 77;
   info.first = first;
   info.command_line = "test";
   return info;
}

// Writes `blocks` of tracks from index first on; returns them all together.
TrackBatch write_sample(const std::string& path, std::uint64_t first, const std::vector<std::size_t>& blocks)
{
   TrackBatch all;
   io::TrackFileWriter w(path, make_info(first), false, io::WriterSettings{1, 64, 16, 1});
   std::uint64_t next = first;
   for (std::size_t n : blocks) {
      const TrackBatch b = make_batch(next, n, static_cast<unsigned>(next + 1));
      w.append(b);
      all.append(b);
      next += n;
   }
   w.commit();
   return all;
}

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b)
{
   return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Tracks [begin, begin + n) of `all`, cut out column by column here.
TrackBatch slice(const TrackBatch& all, std::size_t begin, std::size_t n)
{
   TrackBatch s;
   const std::size_t p0 = all.offsets[begin], p1 = all.offsets[begin + n];
   for_each_point_column([&](const ColumnInfo&, auto member) {
      const auto& v = all.*member;
      if (!v.empty()) (s.*member).assign(v.begin() + static_cast<long>(p0), v.begin() + static_cast<long>(p1));
   });
   for_each_track_column([&](const ColumnInfo&, auto member) {
      const auto& v = all.*member;
      if (!v.empty()) (s.*member).assign(v.begin() + static_cast<long>(begin), v.begin() + static_cast<long>(begin + n));
   });
   s.offsets.clear();
   for (std::size_t j = begin; j <= begin + n; ++j) s.offsets.push_back(all.offsets[j] - p0);
   return s;
}

void expect_same(const TrackBatch& got, const TrackBatch& want)
{
   for_each_column([&](const ColumnInfo& c, auto member) { EXPECT_TRUE(same_bits(got.*member, want.*member)) << c.name; });
   EXPECT_TRUE(same_bits(got.offsets, want.offsets)) << "offsets";
}

TEST(TrackFile, DescribesTheRun)
{
   ScratchFolder dir;
   const TrackBatch all = write_sample(dir.file("a.h5"), 40, {5, 12});
   const TrackFile f(dir.file("a.h5"));
   const io::SampleInfo info = make_info(40);
   EXPECT_EQ(f.path(), dir.file("a.h5"));
   EXPECT_EQ(f.version(), io::kFormatVersion);
   EXPECT_EQ(f.size(), 17u);
   EXPECT_EQ(f.points(), all.points());
   EXPECT_EQ(f.seed(), 77u);
   EXPECT_EQ(f.first_index(), 40u);
   EXPECT_EQ(f.command_line(), "test");
   EXPECT_EQ(f.options().species, 2);
   EXPECT_EQ(f.options().step, 0.7);
   EXPECT_EQ(f.options().recombination, RecombinationModel::Birks);
   EXPECT_EQ(f.source().energy, TrackSource::Energy::Uniform);
   EXPECT_EQ(f.source().T_max, 1000.0);
   EXPECT_EQ(f.source().direction, TrackSource::Direction::Isotropic);
   std::vector<std::string> names;
   for_each_column([&](const ColumnInfo& c, auto) { names.emplace_back(c.name); });
   EXPECT_EQ(f.columns(), names);
   EXPECT_TRUE(f.has_column("dx"));
   EXPECT_FALSE(f.has_column("offsets"));
   EXPECT_FALSE(f.has_column("nonsense"));
}

struct RangeCase {
   std::size_t begin, n;
};

TEST(TrackFile, ReadsAnyRangeAsWritten)
{
   ScratchFolder dir;
   // Blocks and chunks (64 points, 16 tracks) that ranges start and end inside.
   const TrackBatch all = write_sample(dir.file("a.h5"), 0, {7, 0, 30, 13});
   const TrackFile f(dir.file("a.h5"));
   for (const RangeCase c : std::vector<RangeCase>{{0, 50}, {0, 1}, {49, 1}, {3, 20}, {17, 0}, {50, 0}, {1, 2}}) {
      SCOPED_TRACE("tracks " + std::to_string(c.begin) + " + " + std::to_string(c.n));
      const TrackBatch b = f.read(c.begin, c.n);
      expect_same(b, slice(all, c.begin, c.n));
      ASSERT_TRUE(b.options.has_value());
      EXPECT_EQ(b.options->step, 0.7);
   }
   expect_same(f.read_all(), all);
}

TEST(TrackFile, BatchesTogetherAreTheWholeFile)
{
   ScratchFolder dir;
   const TrackBatch all = write_sample(dir.file("a.h5"), 5, {23, 14});
   const TrackFile f(dir.file("a.h5"));
   for (const std::uint64_t size : {1u, 4u, 16u, 37u, 100u}) {
      SCOPED_TRACE("batches of " + std::to_string(size));
      TrackBatch joined;
      std::uint64_t count = 0, position = 0;
      const TrackFile::Batches batches = f.batches(size);
      for (auto it = batches.begin(); it != batches.end(); ++it) {
         EXPECT_EQ(it.position(), position);
         EXPECT_EQ(it->tracks(), std::min<std::uint64_t>(size, 37 - position));
         joined.append(*it);
         position += it->tracks();
         ++count;
      }
      EXPECT_EQ(count, (37 + size - 1) / size);
      EXPECT_EQ(batches.size(), count);
      joined.options.reset();
      TrackBatch want = all;
      want.options.reset();
      expect_same(joined, want);
   }
}

TEST(TrackFile, ReadsTheColumnsAskedFor)
{
   ScratchFolder dir;
   const TrackBatch all = write_sample(dir.file("a.h5"), 0, {20});
   const TrackFile f(dir.file("a.h5"));
   const TrackBatch b = f.read(4, 9, {"dQ", "length", "offsets"});
   const TrackBatch want = slice(all, 4, 9);
   // index and x come with every read: they count the tracks and points.
   for_each_column([&](const ColumnInfo& c, auto member) {
      const std::string name = c.name;
      if (name == "dQ" || name == "length" || name == "index" || name == "x")
         EXPECT_TRUE(same_bits(b.*member, want.*member)) << name;
      else
         EXPECT_TRUE((b.*member).empty()) << name;
   });
   EXPECT_TRUE(same_bits(b.offsets, want.offsets));
   EXPECT_EQ(b.tracks(), 9u);
   EXPECT_EQ(b.points(), want.points());
   // An analysis that needs a column left out says so.
   EXPECT_THROW(b.residual_range(), std::invalid_argument);
   EXPECT_THROW(b.track_sums(), std::invalid_argument);
   TrackBatch joined;
   for (const TrackBatch& part : f.batches(6, {"dE", "dx"})) joined.append(part);
   EXPECT_TRUE(same_bits(joined.dE, all.dE));
   EXPECT_TRUE(same_bits(joined.dx, all.dx));
   EXPECT_TRUE(joined.dQ.empty());
}

// Samples written by tesrak-generate in format version 1, before dx and t:
// the run in two shards reads as the run whole.
TEST(TrackFile, ReadsFormatVersion1)
{
   const TrackFile one(kVersion1 + "one.h5");
   EXPECT_EQ(one.version(), 1);
   EXPECT_EQ(one.size(), 6u);
   EXPECT_FALSE(one.has_column("dx"));
   EXPECT_FALSE(one.has_column("t"));
   EXPECT_EQ(one.options().species, species_from_name("proton")); // --species proton
   EXPECT_EQ(one.options().step, 0.5);
   EXPECT_EQ(one.seed(), 20261222u);
   EXPECT_EQ(one.source().energy, TrackSource::Energy::LogUniform);
   const TrackBatch whole = one.read_all();
   EXPECT_EQ(whole.points(), one.points());
   EXPECT_TRUE(whole.dx.empty() && whole.t.empty());
   EXPECT_EQ(whole.dQ.size(), whole.points());
   EXPECT_THROW(whole.residual_range(), std::invalid_argument); // needs dx
   EXPECT_NO_THROW(whole.track_sums());

   TrackBatch shards;
   for (const char* name : {"shard0.h5", "shard1.h5"}) {
      const TrackFile shard(kVersion1 + name);
      for (const TrackBatch& b : shard.batches(3)) shards.append(b);
   }
   EXPECT_EQ(TrackFile(kVersion1 + "shard1.h5").first_index(), 2u);
   expect_same(shards, whole);
   EXPECT_EQ(shards.index, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));

   try {
      one.read(0, 1, {"dQ", "dx"});
      ADD_FAILURE() << "dx read from a file of version 1";
   } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("no column dx"), std::string::npos) << e.what();
   }
}

template <class E>
std::string message_of(const std::function<void()>& call)
{
   try {
      call();
   } catch (const E& e) {
      return e.what();
   }
   return "(nothing thrown)";
}

bool has(const std::string& message, const std::string& part) { return message.find(part) != std::string::npos; }

TEST(TrackFile, NamesWhatIsWrong)
{
   ScratchFolder dir;
   write_sample(dir.file("a.h5"), 0, {10});
   const TrackFile f(dir.file("a.h5"));

   const std::string missing = message_of<TrackFileError>([&] { TrackFile(dir.file("missing.h5")); });
   EXPECT_TRUE(has(missing, dir.file("missing.h5")) && has(missing, "missing")) << missing;
   std::ofstream(dir.file("text.h5")) << "not HDF5\n";
   const std::string text = message_of<TrackFileError>([&] { TrackFile(dir.file("text.h5")); });
   EXPECT_TRUE(has(text, "not an HDF5 file")) << text;

   // A file of a later format version than this library reads.
   write_sample(dir.file("newer.h5"), 0, {3});
   {
      using namespace Tesrak::io;
      Hid file = file_handle(H5Fopen(dir.file("newer.h5").c_str(), H5F_ACC_RDWR, H5P_DEFAULT), "open");
      check_status(H5Adelete(file.get(), "format_version"), "delete");
      write_attribute(file.get(), "format_version", io::kFormatVersion + 1);
   }
   const std::string newer = message_of<TrackFileError>([&] { TrackFile(dir.file("newer.h5")); });
   EXPECT_TRUE(has(newer, "format version " + std::to_string(io::kFormatVersion + 1))) << newer;

   const std::string range = message_of<std::out_of_range>([&] { f.read(8, 3); });
   EXPECT_TRUE(has(range, "3 tracks from position 8") && has(range, "holds 10")) << range;
   EXPECT_THROW(f.read(11, 0), std::out_of_range);
   EXPECT_THROW(f.read(1, UINT64_MAX), std::out_of_range);
   const std::string name = message_of<std::invalid_argument>([&] { f.read(0, 1, {"dE", "energy"}); });
   EXPECT_TRUE(has(name, "'energy'")) << name;
   EXPECT_THROW(f.batches(0), std::invalid_argument);
   EXPECT_THROW(f.batches(3, {"energy"}), std::invalid_argument);

   // A failed read into a batch leaves it empty, not half-filled.
   TrackBatch out = f.read(0, 10);
   EXPECT_THROW(f.read(5, 6, {}, out), std::out_of_range);
   EXPECT_EQ(out.tracks(), 0u);
   EXPECT_EQ(out.points(), 0u);
   EXPECT_TRUE(same_bits(out.offsets, std::vector<std::uint64_t>{0}));
}

} // namespace
