// Track files: what is written is read back bit for bit, in any number of
// appended blocks and with any chunking; the file appears under its name only
// when complete; existing files are kept; write failures leave nothing.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <type_traits>

#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "io/AtomicOutput.h"
#include "io/Columns.h"
#include "io/EnumNames.h"
#include "io/Hdf5Handle.h"
#include "io/TrackFile.h"
#include "tesrak/Version.h"
#include "tesrak/sim/OptionFields.h"

namespace {

using namespace Tesrak;
using namespace Tesrak::io;

// Tracks first .. first + n - 1 with arbitrary contents, including values
// whose bits a careless conversion would change (-0, NaN, infinities,
// subnormals) and a track without points.
TrackBatch make_batch(std::uint64_t first, std::size_t n, unsigned seed)
{
   std::mt19937_64 gen(seed);
   std::uniform_real_distribution<double> u(-1e3, 1e3);
   const double special[] = {-0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min()};
   const auto value = [&] {
      const std::uint64_t r = gen();
      return r % 17 == 0 ? special[r % 5] : u(gen);
   };
   TrackBatch b;
   for (std::size_t j = 0; j < n; ++j) {
      const std::size_t points = (first + j) % 5 == 3 ? 0 : gen() % 40;
      for (std::size_t k = 0; k < points; ++k)
         for_each_point_column([&](const ColumnInfo&, auto member) { (b.*member).push_back(value()); });
      b.offsets.push_back(b.x.size());
      for_each_track_column([&](const ColumnInfo&, auto member) {
         using T = column_value_t<decltype(member)>;
         if constexpr (std::is_same_v<T, double>) (b.*member).push_back(value());
      });
      b.index.push_back(first + j);
      b.species.push_back(1 + static_cast<int>(gen() % 5));
      b.track_id.push_back(0);
      b.parent_id.push_back(-1);
   }
   return b;
}

SampleInfo make_info(std::uint64_t first)
{
   SampleInfo info;
   info.options.species = 4;
   info.options.step = 0.3;
   info.options.scattering = false;
   info.options.recombination = RecombinationModel::Birks;
   info.options.field = 0.273 * 1e-4;
   info.source.energy = TrackSource::Energy::LogUniform;
   info.source.T_min = 10;
   info.source.T_max = 2000;
   info.source.start = TrackSource::Start::Box;
   info.source.start_min = TVector3(-1, -2, -3);
   info.source.start_max = TVector3(1, 2, 3);
   info.source.direction = TrackSource::Direction::Cone;
   info.source.axis = TVector3(0, 1, 1);
   info.source.cone_half_angle = 0.1;
   info.seed = 0xfedcba9876543210ull;
   info.first = first;
   info.command_line = "tesrak-generate --species proton -o \"a file.h5\"";
   return info;
}

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b)
{
   return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Every column of a file of format `version`; the later ones of `a` empty,
// but for the trees' columns of format 3, read from older files as every
// track a primary (track_id 0, parent_id -1) whose radiated energy was not
// recorded (NaN).
void expect_same_batch(const TrackBatch& a, const TrackBatch& b, int version = kFormatVersion)
{
   for_each_column([&](const ColumnInfo& c, auto member) {
      if (c.since <= version) {
         EXPECT_TRUE(same_bits(a.*member, b.*member)) << c.name;
      } else if (c.since < 3) {
         EXPECT_TRUE((a.*member).empty()) << c.name;
      }
   });
   if (version < 3) {
      EXPECT_EQ(a.track_id, std::vector<int>(a.tracks(), 0));
      EXPECT_EQ(a.parent_id, std::vector<int>(a.tracks(), -1));
      EXPECT_EQ(a.radiated.size(), a.tracks());
      for (const double r : a.radiated) EXPECT_TRUE(std::isnan(r));
   }
   EXPECT_TRUE(same_bits(a.offsets, b.offsets));
}

struct RoundTripCase {
   const char* name;
   WriterSettings settings;
   std::vector<std::size_t> blocks; // tracks per appended block
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, ReadsBackEveryBitAndAttribute)
{
   const RoundTripCase& c = GetParam();
   ScratchFolder dir;
   const std::string path = dir.file("sample.h5");
   const std::uint64_t first = 1000;
   const SampleInfo info = make_info(first);
   TrackBatch all;
   {
      TrackFileWriter w(path, info, false, c.settings);
      std::uint64_t next = first;
      for (std::size_t n : c.blocks) {
         const TrackBatch b = make_batch(next, n, static_cast<unsigned>(next));
         w.append(b);
         all.append(b);
         next += n;
      }
      w.commit();
   }
   TrackFileReader r(path);
   const SampleInfo& got = r.info();
   EXPECT_EQ(got.tracks, all.tracks());
   EXPECT_EQ(got.points, all.points());
   EXPECT_EQ(got.library_version, Tesrak::version());
   EXPECT_EQ(got.command_line, info.command_line);
   EXPECT_EQ(got.first, first);
   EXPECT_EQ(run_identity(got), run_identity(info)); // every option and source field, the seed
   expect_same_batch(r.read_all(), all);

   // A range from the middle, with its offsets starting from 0.
   if (all.tracks() >= 7) {
      const TrackBatch part = r.read(3, 4);
      ASSERT_EQ(part.tracks(), 4u);
      EXPECT_EQ(part.index.front(), first + 3);
      EXPECT_EQ(part.offsets.front(), 0u);
      EXPECT_EQ(part.points(), all.offsets[7] - all.offsets[3]);
      EXPECT_TRUE(std::memcmp(part.dE.data(), all.dE.data() + all.offsets[3], part.points() * sizeof(double)) == 0);
   }
}

INSTANTIATE_TEST_SUITE_P(
   Layouts, RoundTrip,
   ::testing::Values(RoundTripCase{"one_block", WriterSettings{}, {50}},
                     RoundTripCase{"uncompressed_many_blocks", WriterSettings{0, 1 << 15, 1 << 13}, {1, 0, 13, 40, 2}},
                     // Chunks smaller than a block and not dividing it: appends
                     // start and end inside chunks.
                     RoundTripCase{"tiny_chunks", WriterSettings{9, 7, 3}, {11, 5, 0, 23}},
                     RoundTripCase{"no_tracks", WriterSettings{}, {}}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(TrackFileWriter, FileAppearsOnlyWhenCommitted)
{
   ScratchFolder dir;
   const std::string path = dir.file("sample.h5");
   {
      TrackFileWriter w(path, make_info(0), false);
      w.append(make_batch(0, 20, 1));
      EXPECT_EQ(dir.entries().count("sample.h5"), 0u);
      ASSERT_EQ(dir.entries().size(), 1u); // the temporary file, in the same folder
      EXPECT_EQ(parent_folder(w.temp_path()), dir.path());
      w.commit();
   }
   EXPECT_EQ(dir.entries(), std::set<std::string>{"sample.h5"});
}

TEST(TrackFileWriter, AbandonedWriteLeavesNothing)
{
   ScratchFolder dir;
   {
      TrackFileWriter w(dir.file("sample.h5"), make_info(0), false);
      w.append(make_batch(0, 20, 1));
   }
   EXPECT_TRUE(dir.entries().empty());
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
std::string read_text(const std::string& path)
{
   std::ifstream in(path);
   return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TrackFileWriter, KeepsAnExistingFileUnlessOverwriting)
{
   ScratchFolder dir;
   const std::string path = dir.file("sample.h5");
   write_text(path, "precious");
   EXPECT_THROW(TrackFileWriter(path, make_info(0), false), OutputExists);
   EXPECT_EQ(read_text(path), "precious");
   EXPECT_EQ(dir.entries().size(), 1u);

   TrackFileWriter w(path, make_info(0), true);
   w.append(make_batch(0, 3, 1));
   w.commit();
   EXPECT_EQ(TrackFileReader(path).info().tracks, 3u);
   EXPECT_EQ(dir.entries().size(), 1u);
}

TEST(TrackFileWriter, KeepsAFileThatAppearedWhileWriting)
{
   ScratchFolder dir;
   const std::string path = dir.file("sample.h5");
   TrackFileWriter w(path, make_info(0), false);
   w.append(make_batch(0, 3, 1));
   write_text(path, "someone else's");
   EXPECT_THROW(w.commit(), OutputExists);
   EXPECT_EQ(read_text(path), "someone else's");
   EXPECT_EQ(dir.entries(), std::set<std::string>{"sample.h5"});
}

TEST(TrackFileWriter, RejectsTracksOutOfSequenceWithoutWriting)
{
   ScratchFolder dir;
   TrackFileWriter w(dir.file("sample.h5"), make_info(100), false);
   EXPECT_THROW(w.append(make_batch(101, 3, 1)), std::invalid_argument); // 100 is next
   TrackBatch ragged = make_batch(100, 3, 1);
   ragged.dQ.pop_back();
   EXPECT_THROW(w.append(ragged), std::invalid_argument);
   EXPECT_EQ(w.tracks_written(), 0u);
   w.append(make_batch(100, 3, 1));
   w.commit();
   EXPECT_EQ(TrackFileReader(dir.file("sample.h5")).info().tracks, 3u);
}

TEST(TrackFileWriter, MissingFolderIsAnError)
{
   ScratchFolder dir;
   try {
      TrackFileWriter w(dir.file("no/such/folder/sample.h5"), make_info(0), false);
      FAIL() << "no error";
   } catch (const IoError& e) {
      EXPECT_NE(std::string(e.what()).find("no/such/folder"), std::string::npos) << e.what();
   }
}

// A file-size limit makes writes fail like a full disk (EFBIG instead of
// ENOSPC): in a child process, so the limit does not reach other tests.
TEST(TrackFileWriter, WriteFailureLeavesNoFile)
{
   ScratchFolder dir;
   const std::string path = dir.file("sample.h5");
   const pid_t pid = fork();
   ASSERT_GE(pid, 0);
   if (pid == 0) {
      const rlimit limit{64 * 1024, 64 * 1024};
      signal(SIGXFSZ, SIG_IGN); // a failing write(), not a killed process
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
      int status = 1;
      try {
         TrackFileWriter w(path, make_info(0), false, WriterSettings{0, 1 << 12, 1 << 10});
         for (std::uint64_t next = 0; next < 2000; next += 200) w.append(make_batch(next, 200, 2));
         w.commit();
      } catch (const IoError& e) {
         status = std::strstr(e.what(), "File too large") ? 0 : 2; // the system's reason reaches the message
         if (status) std::fprintf(stderr, "message: %s\n", e.what());
      }
      _exit(status);
   }
   int status = 0;
   ASSERT_EQ(waitpid(pid, &status, 0), pid);
   ASSERT_TRUE(WIFEXITED(status));
   EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: the message lacks the reason, 3: no limit";
   EXPECT_TRUE(dir.entries().empty());
}

TEST(TrackFileWriter, RemovesTemporaryFilesOfDeadProcesses)
{
   ScratchFolder dir;
   const std::string path = dir.file("sample.h5");
   // A process that has exited: its pid names no process any more.
   const pid_t dead = fork();
   ASSERT_GE(dead, 0);
   if (dead == 0) _exit(0);
   waitpid(dead, nullptr, 0);

   TrackFileWriter probe(path, make_info(0), false);
   const std::string ours = base_name(probe.temp_path());
   const std::string pid = std::to_string(getpid());
   const auto at = ours.rfind("-" + pid + "-");
   ASSERT_NE(at, std::string::npos) << ours;
   const std::string stale = ours.substr(0, at) + "-" + std::to_string(dead) + "-0";
   const std::string live = ours.substr(0, at) + "-" + pid + "-999";
   write_text(dir.file(stale), "left by a killed run");
   write_text(dir.file(live), "still being written");

   TrackFileWriter w(path, make_info(0), false);
   w.commit();
   const auto left = dir.entries();
   EXPECT_EQ(left.count(stale), 0u);
   EXPECT_EQ(left.count(live), 1u);
}

// The quick compression leaves noise-like low-order bytes as they are but
// compresses repetitive ones: columns of mostly round values (step lengths,
// but for the last of each track) take next to nothing, and every value
// reads back.
TEST(TrackFileWriter, RoundValuesCompressToNextToNothing)
{
   ScratchFolder dir;
   const std::string path = dir.file("sample.h5");
   TrackBatch b = make_batch(0, 200, 3);
   for (std::size_t j = 0; j < b.tracks(); ++j)
      for (std::size_t k = b.offsets[j]; k + 1 < b.offsets[j + 1]; ++k) b.dx[k] = 1.0;
   for (std::size_t k = 0; k < b.points(); ++k)
      b.t[k] = 0.25 * static_cast<double>(k % 16); // varying high-order bytes, zero low-order ones
   {
      TrackFileWriter w(path, make_info(0), false, WriterSettings{1, 64, 64});
      w.append(b);
      w.commit();
   }
   expect_same_batch(TrackFileReader(path).read_all(), b);
   Hid file = file_handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), path);
   const auto bytes = [&](const char* name) {
      Hid d = dataset_handle(H5Dopen2(file.get(), name, H5P_DEFAULT), name);
      return static_cast<double>(H5Dget_storage_size(d.get())) / static_cast<double>(b.points());
   };
   EXPECT_LT(bytes("dx"), 2.5);
   EXPECT_LT(bytes("t"), 2.5);
   EXPECT_GT(bytes("x"), 6); // noise-like low-order bytes stored
}

// Files of format version 1 (no dx, no t) are still written, for merges of
// old shards, and read.
TEST(TrackFileWriter, WritesFormatVersion1WithoutItsLaterColumns)
{
   ScratchFolder dir;
   const std::string path = dir.file("sample.h5");
   SampleInfo info = make_info(0);
   info.format_version = 1;
   const TrackBatch full = make_batch(0, 20, 1);
   TrackBatch old = make_batch(20, 20, 2); // as read from a file of version 1
   old.dx.clear();
   old.t.clear();
   {
      TrackFileWriter w(path, info, false);
      w.append(full);
      w.append(old);
      w.commit();
   }
   TrackBatch all = full;
   all.append(old);
   TrackFileReader r(path);
   EXPECT_EQ(r.info().format_version, 1);
   expect_same_batch(r.read_all(), all, 1);
   Hid file = file_handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), path);
   EXPECT_EQ(H5Lexists(file.get(), "dx", H5P_DEFAULT), 0);
   EXPECT_EQ(H5Lexists(file.get(), "t", H5P_DEFAULT), 0);

   for (const int version : {0, kFormatVersion + 1}) {
      info.format_version = version;
      EXPECT_THROW(TrackFileWriter(dir.file("other.h5"), info, false), std::invalid_argument) << version;
   }
}

// A column added to the table with a new format version needs that version
// to be the one written, or it would never reach a file.
TEST(TrackFileWriter, WritesEveryColumnOfTheTable)
{
   for_each_column([](const ColumnInfo& c, auto) {
      EXPECT_GE(c.since, kFirstFormatVersion) << c.name;
      EXPECT_LE(c.since, kFormatVersion) << c.name;
   });
}

// A sample written by tesrak-generate before dx and t were added.
TEST(TrackFileReader, ReadsFormatVersion1)
{
   TrackFileReader r(std::string(TESRAK_IO_TEST_DATA) + "/format_version_1/one.h5");
   EXPECT_EQ(r.info().format_version, 1);
   EXPECT_EQ(r.info().tracks, 6u);
   const TrackBatch b = r.read_all();
   EXPECT_EQ(b.points(), r.info().points);
   EXPECT_EQ(b.dQ.size(), b.points());
   EXPECT_EQ(b.length.size(), 6u);
   EXPECT_TRUE(b.dx.empty() && b.t.empty());
   // Switches added since: what those files were made with, whatever the
   // defaults are now.
   EXPECT_FALSE(r.info().options.scattering_tails);
   EXPECT_TRUE(r.info().options.mean_conserving_fluctuations);
   EXPECT_EQ(r.info().options.drift_direction, TVector3(1, 0, 0));
}

// Files of format version 2 have no drift_direction: one written so (as a
// merge of version 2 shards does) reads back as +x, the default no model of
// theirs used; a file of today's version keeps the option as given.
TEST(TrackFileWriter, StoresTheDriftDirectionFromVersion3)
{
   ScratchFolder dir;
   SampleInfo info = make_info(0);
   info.options.recombination = RecombinationModel::EllipsoidModifiedBox;
   info.options.drift_direction = TVector3(0.25, -1, 3);
   for (const int version : {2, kFormatVersion}) {
      const std::string path = dir.file("v" + std::to_string(version) + ".h5");
      info.format_version = version;
      {
         TrackFileWriter w(path, info, false);
         w.append(make_batch(0, 5, 1));
         w.commit();
      }
      Hid file = file_handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), path);
      EXPECT_EQ(H5Aexists(file.get(), "drift_direction"), version >= 3 ? 1 : 0) << version;
      TrackFileReader r(path);
      EXPECT_EQ(r.info().options.drift_direction, version >= 3 ? TVector3(0.25, -1, 3) : TVector3(1, 0, 0)) << version;
      EXPECT_EQ(r.info().options.recombination, RecombinationModel::EllipsoidModifiedBox);
   }
}

TEST(TrackFileReader, RejectsWhatIsNotACompleteSample)
{
   ScratchFolder dir;
   EXPECT_THROW(TrackFileReader(dir.file("missing.h5")), IoError);
   write_text(dir.file("text.h5"), "not HDF5");
   EXPECT_THROW(TrackFileReader(dir.file("text.h5")), IoError);
}

// A value of the field's type other than v: the next double towards 0 (so
// that a value rounded anywhere on the way shows), another enumerator,
// another vector, the other boolean, the next integer.
template <class T>
T another_value(const T& v)
{
   if constexpr (std::is_same_v<T, bool>)
      return !v;
   else if constexpr (std::is_enum_v<T>)
      return enum_names<T>()[enum_names<T>().front().second == v ? 1 : 0].second;
   else if constexpr (std::is_same_v<T, TVector3>)
      return TVector3(v.X() + 1, v.Y() - 2, std::nextafter(v.Z(), 0.0));
   else if constexpr (std::is_integral_v<T>)
      return v + 1;
   else
      return std::nextafter(v, 0.0);
}

// Calls f(info, field) for every field of both tables but the List
// source's energies, which the files hold as a digest only.
template <class F>
void for_each_stored_field(F&& f)
{
   const auto each = [&f](const auto& object_of, const auto& fields) {
      for_each_field(fields, [&](const auto& field) {
         using T = typename std::decay_t<decltype(field)>::value_type;
         if constexpr (!std::is_same_v<T, std::vector<double>>) f(object_of, field);
      });
   };
   each([](SampleInfo& i) -> TrackOptions& { return i.options; }, kTrackOptionFields);
   each([](SampleInfo& i) -> TrackSource& { return i.source; }, kTrackSourceFields);
}

template <class T>
bool same_value(const T& a, const T& b)
{
   if constexpr (std::is_same_v<T, TVector3>)
      return same_value(a.X(), b.X()) && same_value(a.Y(), b.Y()) && same_value(a.Z(), b.Z());
   else if constexpr (std::is_same_v<T, double>)
      return std::memcmp(&a, &b, sizeof a) == 0;
   else
      return a == b;
}

TEST(SampleAttributes, EveryFieldReadsBackBitForBit)
{
   SampleInfo info = make_info(0);
   for_each_stored_field([&](auto& object_of, const auto& f) {
      auto& v = object_of(info).*f.member;
      v = another_value(v);
   });
   ScratchFolder dir;
   const std::string path = dir.file("fields.h5");
   {
      TrackFileWriter w(path, info, false);
      w.commit();
   }
   SampleInfo got = TrackFileReader(path).info();
   for_each_stored_field([&](auto& object_of, const auto& f) {
      EXPECT_TRUE(same_value(object_of(got).*f.member, object_of(info).*f.member)) << f.name;
   });
}

TEST(RunIdentity, TellsRunsApart)
{
   const SampleInfo a = make_info(0);
   SampleInfo b = a;
   b.first = 500; // another shard of the same run
   b.command_line = "something else";
   EXPECT_EQ(run_identity(a), run_identity(b));
   for (auto change : std::vector<std::function<void(SampleInfo&)>>{
           [](SampleInfo& i) { i.seed += 1; },
           [](SampleInfo& i) { i.format_version = 1; },
           [](SampleInfo& i) { i.energies_digest = energies_digest({1.0, 2.0}); }}) {
      SampleInfo c = a;
      change(c);
      EXPECT_NE(run_identity(a), run_identity(c));
   }
   // Every field, by its name.
   for_each_stored_field([&](auto& object_of, const auto& f) {
      SampleInfo c = a;
      auto& v = object_of(c).*f.member;
      v = another_value(v);
      const auto ia = run_identity(a), ic = run_identity(c);
      ASSERT_EQ(ia.size(), ic.size());
      for (std::size_t k = 0; k < ia.size(); ++k)
         EXPECT_EQ(ia[k] != ic[k], ia[k].first == f.name) << f.name << " / " << ia[k].first;
   });
}

} // namespace
