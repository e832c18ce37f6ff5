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
   TrackBatch b;
   for (std::size_t j = 0; j < n; ++j) {
      const std::size_t points = (first + j) % 5 == 3 ? 0 : gen() % 40;
      for (std::size_t k = 0; k < points; ++k) {
         for (const auto& c : point_double_columns()) {
            const std::uint64_t r = gen();
            (b.*c.member).push_back(r % 17 == 0 ? special[r % 5] : u(gen));
         }
      }
      b.offsets.push_back(b.x.size());
      b.index.push_back(first + j);
      b.species.push_back(1 + static_cast<int>(gen() % 5));
      for (const auto& c : track_double_columns()) (b.*c.member).push_back(u(gen));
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

void expect_same_batch(const TrackBatch& a, const TrackBatch& b)
{
   for (const auto& c : point_double_columns()) EXPECT_TRUE(same_bits(a.*c.member, b.*c.member)) << c.name;
   for (const auto& c : track_double_columns()) EXPECT_TRUE(same_bits(a.*c.member, b.*c.member)) << c.name;
   EXPECT_TRUE(same_bits(a.offsets, b.offsets));
   EXPECT_TRUE(same_bits(a.index, b.index));
   EXPECT_TRUE(same_bits(a.species, b.species));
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
