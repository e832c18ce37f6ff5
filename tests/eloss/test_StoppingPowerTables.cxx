#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>


#include <gtest/gtest.h>

#include "tesrak/Eloss.h"

namespace {

using Tesrak::Eloss;

const std::string kProtonTable = std::string(TESRAK_TABLE_DIR) + "/proton_argon.dat";
const std::string kElectronTable = std::string(TESRAK_TABLE_DIR) + "/electron_argon.dat";

std::vector<std::vector<std::string>> ReadRecords(const std::string& path, int fields)
{
   std::ifstream in(path);
   std::vector<std::vector<std::string>> records;
   std::string token;
   std::vector<std::string> record;
   while (in >> token) {
      record.push_back(token);
      if (static_cast<int>(record.size()) == fields) records.push_back(record), record.clear();
   }
   return records;
}

std::string Join(const std::vector<std::vector<std::string>>& records)
{
   std::ostringstream out;
   for (const auto& r : records) {
      for (const auto& t : r) out << t << ' ';
      out << '\n';
   }
   return out.str();
}

// A name of its own in the temporary folder (mkstemp), so that test
// processes running in parallel never share a scratch file.
std::string UniqueScratchName()
{
   std::string name = ::testing::TempDir() + "tesrak_table_XXXXXX";
   const int fd = mkstemp(name.data());
   if (fd < 0) throw std::runtime_error("mkstemp failed for " + name);
   close(fd);
   return name;
}

// A table file written for one test and removed afterwards.
class ScratchFile {
public:
   explicit ScratchFile(const std::string& text) : path_(UniqueScratchName()) { std::ofstream(path_) << text; }
   ~ScratchFile() { std::remove(path_.c_str()); }
   const std::string& path() const { return path_; }

private:
   std::string path_;
};

TEST(StoppingPowerTables, ProtonTableServesEveryHeavySpeciesAtEqualVelocity)
{
   const auto records = ReadRecords(kProtonTable, 7);
   ASSERT_EQ(records.size(), 132u);
   const double Mp = 938.272;
   for (int code : {1, 2, 3, 4}) {
      const Eloss e(code, kProtonTable);
      const auto& E = e.get_table_energies();
      ASSERT_EQ(E.size(), 132u);
      ASSERT_EQ(e.get_table_dEdx().size(), 132u);
      for (std::size_t i = 0; i < records.size(); ++i) {
         // Same gamma as the proton of the record: T = M (gamma_p - 1).
         const double Tp = std::stod(records[i][0]);
         const double want = e.get_mass() * (Tp / Mp);
         EXPECT_NEAR(E[i], want, 1e-6 * want) << code << " record " << i + 1;
         // MeV cm^2/g times g/cm^3 is MeV/cm: a tenth of it per mm.
         const double S = std::stod(records[i][3]);
         EXPECT_NEAR(e.get_table_dEdx()[i], 1.38803 * S / 10, 1e-12 * S) << code << " record " << i + 1;
      }
   }
}

TEST(StoppingPowerTables, InterpolationClampingAndExtrapolation)
{
   const Eloss p(4, kProtonTable);
   const auto& E = p.get_table_energies();
   const auto& S = p.get_table_dEdx();
   EXPECT_EQ(p.get_mean_total_dEdx(E[10]), S[10]);
   // Midway between two points: the mean of their values.
   EXPECT_NEAR(p.get_mean_total_dEdx(0.5 * (E[20] + E[21])), 0.5 * (S[20] + S[21]), 1e-12 * S[20]);
   // Above the top the last value holds.
   EXPECT_EQ(p.get_mean_total_dEdx(1e9), p.get_mean_total_dEdx(E.back()));
   EXPECT_EQ(p.get_mean_ioniz_dEdx(1e9), S.back());
   // Below the first point the first segment is extended.
   const double below = E[0] - 0.5 * (E[1] - E[0]);
   EXPECT_NEAR(p.get_mean_total_dEdx(below), S[0] - 0.5 * (S[1] - S[0]), 1e-12 * S[0]);
   EXPECT_TRUE(std::isnan(p.get_mean_total_dEdx(std::nan(""))));
   // A proton table holds one stopping power: both graphs agree.
   for (double T : {0.01, 1.0, 37.5, 900.0}) EXPECT_EQ(p.get_mean_ioniz_dEdx(T), p.get_mean_total_dEdx(T));
}

TEST(StoppingPowerTables, ElectronTableHasSeparateCollisionAndTotalLoss)
{
   const auto records = ReadRecords(kElectronTable, 5);
   ASSERT_EQ(records.size(), 79u);
   const Eloss e(5, kElectronTable);
   ASSERT_EQ(e.get_table_energies().size(), 79u);
   EXPECT_TRUE(e.get_table_dEdx().empty());
   for (std::size_t i = 0; i < records.size(); ++i) {
      const double E = std::stod(records[i][0]);
      EXPECT_EQ(e.get_table_energies()[i], E);
      EXPECT_NEAR(e.get_mean_ioniz_dEdx(E), 1.38803 * std::stod(records[i][1]) / 10, 1e-12);
      EXPECT_NEAR(e.get_mean_total_dEdx(E), 1.38803 * std::stod(records[i][3]) / 10, 1e-12);
   }
   // Bremsstrahlung dominates the total loss at high energy.
   EXPECT_GT(e.get_mean_total_dEdx(1000), 10 * e.get_mean_ioniz_dEdx(1000));
}

TEST(StoppingPowerTables, TenMeVcm2PerGramIsDensityOverTenPerMm)
{
   auto records = ReadRecords(kProtonTable, 7);
   for (auto& r : records) r[3] = "10";
   const ScratchFile f(Join(records));
   const Eloss p(4, f.path());
   for (double v : p.get_table_dEdx()) EXPECT_NEAR(v, 1.38803, 1e-15);
}

TEST(StoppingPowerTables, NumbersAfterTheLastRecordAreIgnored)
{
   const auto records = ReadRecords(kProtonTable, 7);
   const ScratchFile f(Join(records) + "1 2 3 not-a-number\n");
   const Eloss p(4, f.path());
   EXPECT_EQ(p.get_table_energies().size(), 132u);
}

TEST(StoppingPowerTables, AnObjectWithoutTableRaisesOutOfRange)
{
   const Eloss p(4);
   EXPECT_TRUE(p.get_table_energies().empty());
   EXPECT_THROW(p.get_mean_ioniz_dEdx(10), std::out_of_range);
   EXPECT_THROW(p.get_mean_total_dEdx(10), std::out_of_range);
   for (auto query : {&Eloss::get_mean_ioniz_dEdx, &Eloss::get_mean_total_dEdx}) {
      try {
         (p.*query)(10);
      } catch (const std::out_of_range& e) {
         EXPECT_NE(std::string(e.what()).find("built without a stopping-power table"), std::string::npos) << e.what();
      }
   }
}

// Test processes run in parallel (ctest -j): two processes in the same state
// must still pick different scratch files. A forked child starts from the
// parent's state, so a name derived from a counter would repeat.
TEST(StoppingPowerTables, ScratchFilesOfParallelProcessesNeverCollide)
{
   int fds[2];
   ASSERT_EQ(pipe(fds), 0);
   const pid_t child = fork();
   ASSERT_GE(child, 0);
   if (child == 0) {
      int code = 1;
      { // _exit runs no destructors: the child's file is removed before it
         const ScratchFile mine("child");
         const std::string& p = mine.path();
         const ssize_t written = write(fds[1], p.data(), p.size());
         close(fds[1]);
         code = written == static_cast<ssize_t>(p.size()) ? 0 : 1;
      }
      _exit(code);
   }
   close(fds[1]);
   const ScratchFile mine("parent");
   std::string theirs;
   char buf[256];
   for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) theirs.append(buf, static_cast<std::size_t>(n));
   close(fds[0]);
   int status = 0;
   waitpid(child, &status, 0);
   ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
   EXPECT_FALSE(theirs.empty());
   EXPECT_NE(theirs, mine.path());
   std::ifstream in(mine.path());
   std::string content;
   in >> content;
   EXPECT_EQ(content, "parent"); // the child's file did not replace it
}

// The table text with one token of one record replaced.
template <class Records>
std::string Edited(Records records, std::size_t record, std::size_t field, const std::string& token)
{
   records[record][field] = token;
   return Join(records);
}

// A table text that must not load, and a part of the message it must give.
struct RejectedTable {
   const char* what;
   int species;
   std::string text;
   std::string message;
};

// Each table is refused with a TableFileError naming the file and the fault.
template <std::size_t N>
void ExpectRejected(const RejectedTable (&cases)[N])
{
   for (const auto& c : cases) {
      const ScratchFile f(c.text);
      try {
         Eloss e(c.species, f.path());
         ADD_FAILURE() << c.what << ": accepted";
      } catch (const Tesrak::TableFileError& err) {
         const std::string msg = err.what();
         EXPECT_NE(msg.find(f.path()), std::string::npos) << c.what << ": " << msg;
         EXPECT_NE(msg.find(c.message), std::string::npos) << c.what << ": " << msg;
      }
   }
}

TEST(StoppingPowerTables, UnreadableTablesAreRejectedWithPathAndRecord)
{
   const auto proton = ReadRecords(kProtonTable, 7);
   const auto electron = ReadRecords(kElectronTable, 5);
   auto shorter = proton;
   shorter.pop_back();
   auto unordered = proton;
   std::swap(unordered[40][0], unordered[41][0]);
   auto electron_short = electron;
   electron_short.resize(50);
   auto repeated = electron;
   repeated[12][0] = repeated[11][0];

   const RejectedTable cases[] = {
      {"short", 4, Join(shorter), "record 132 of 132"},
      {"empty", 3, "", "record 1 of 132"},
      {"word", 4, Edited(proton, 4, 2, "abc"), "record 5 of 132, field 3 is not a number"},
      {"inf", 1, Edited(proton, 9, 3, "inf"), "record 10 of 132, field 4"},
      {"nan", 5, Edited(electron, 0, 1, "nan"), "record 1 of 79, field 2"},
      {"overflow", 4, Edited(proton, 99, 0, "1e999"), "record 100 of 132, field 1"},
      {"unordered", 2, Join(unordered), "record 42"},
      {"repeated energy", 5, Join(repeated), "record 13"},
      {"electron short", 5, Join(electron_short), "record 51 of 79"},
   };
   ExpectRejected(cases);
   EXPECT_THROW(Eloss(4, "no/such/dir/proton_argon.dat"), std::runtime_error);
   EXPECT_THROW(Eloss(4, TESRAK_TABLE_DIR), std::runtime_error); // a directory
}

// The checks look at what is stored: energies after the scaling to the
// species, and the stopping powers in MeV/mm.
TEST(StoppingPowerTables, TablesWhoseStoredValuesAreWrongAreRejected)
{
   const auto proton = ReadRecords(kProtonTable, 7);
   const auto electron = ReadRecords(kElectronTable, 5);
   // Ascending energies 1e-9 apart in relative terms near 1e10 MeV: equal
   // once scaled to the muon's mass.
   auto crowded = proton;
   for (std::size_t r = 100; r < crowded.size(); ++r) {
      std::ostringstream e;
      e.precision(17);
      e << 1e10 * (1 + 1e-9 * static_cast<double>(r - 99));
      crowded[r][0] = e.str();
   }
   auto jump = electron;
   jump.back()[0] = "1e300";
   jump.back()[3] = "1e12";

   const RejectedTable cases[] = {
      {"first energy -5 MeV (stored NaN)", 4, Edited(proton, 0, 0, "-5"), "record 1: energy -5 MeV is not positive"},
      {"first energy -2000 MeV (stored positive)", 3, Edited(proton, 0, 0, "-2000"), "record 1: energy -2000"},
      {"negative electron energy", 5, Edited(electron, 0, 0, "-0.01"), "record 1: energy -0.01"},
      {"1e300 MeV stored as inf", 4, Edited(proton, 131, 0, "1e300"), "record 132: the energy stored"},
      {"crowded energies", 3, Join(crowded), "does not ascend"},
      {"zero stopping power", 4, Edited(proton, 7, 3, "0"), "record 8: the stopping power stored"},
      {"negative stopping power", 5, Edited(electron, 3, 1, "-1"), "record 4: the stopping power stored"},
      {"segment that overflows", 5, Join(jump), "record 79: the step from the previous record"},
   };
   ExpectRejected(cases);
}

// Anything but a regular file is refused before it is opened: opening a
// FIFO would wait for a writer for ever.
TEST(StoppingPowerTables, PathsThatAreNotRegularFilesAreRejected)
{
   const std::string base = UniqueScratchName(), fifo = base + "_fifo", sock = base + "_sock";
   ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
   const int s = socket(AF_UNIX, SOCK_STREAM, 0);
   sockaddr_un addr{};
   addr.sun_family = AF_UNIX;
   std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
   ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);

   struct Case {
      std::string path, kind;
   };
   const Case cases[] = {{fifo, "a FIFO"}, {sock, "a socket"}, {"/dev/null", "a character device"},
                         {TESRAK_TABLE_DIR, "a directory"}};
   for (const auto& c : cases) {
      auto attempt = std::async(std::launch::async, [&]() -> std::string {
         try {
            Eloss e(4, c.path);
         } catch (const Tesrak::TableFileError& err) {
            return err.what();
         }
         return "accepted";
      });
      if (attempt.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
         ADD_FAILURE() << c.path << ": still blocked after 10 s";
         // Let the blocked open return so that the test can end.
         const int w = open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
         if (w >= 0) close(w);
      }
      const std::string msg = attempt.get();
      EXPECT_NE(msg.find(c.path), std::string::npos) << msg;
      EXPECT_NE(msg.find(c.kind), std::string::npos) << msg;
   }
   close(s);
   std::remove(sock.c_str());
   std::remove(fifo.c_str());
   std::remove(base.c_str());
}

// A NUL inside a path would cut it short where the C library reads it.
TEST(StoppingPowerTables, APathWithANulIsRejected)
{
   const std::string path = kProtonTable + std::string("\0.extra", 7);
   EXPECT_THROW(Eloss(4, path), Tesrak::TableFileError);
   EXPECT_THROW(Eloss(4, TString(path)), Tesrak::TableFileError);
}

// The tables and the Bethe formula are independent: agreement catches a slip
// in units or in the velocity scaling.
TEST(StoppingPowerTables, ProtonTableAgreesWithTheBetheMean)
{
   for (int code : {1, 3, 4}) {
      const Eloss e(code, kProtonTable);
      const double scale = e.get_mass() / 938.272;
      for (double Tp = 10; Tp <= 2000; Tp *= 1.25) {
         const double T = Tp * scale;
         const double table = e.get_mean_total_dEdx(T), bethe = e.get_mean_dEdx(T, 0);
         EXPECT_NEAR(table / bethe, 1.0, 0.03) << code << " T=" << T;
      }
   }
}

} // namespace
