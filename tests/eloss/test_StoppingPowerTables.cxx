#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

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

// A table file written for one test and removed afterwards.
class ScratchFile {
public:
   explicit ScratchFile(const std::string& text)
   {
      // CTest runs the tests of this file in parallel processes: the pid
      // keeps their files apart.
      path_ = ::testing::TempDir() + "tesrak_table_" + std::to_string(getpid()) + "_" +
              std::to_string(counter_++) + ".dat";
      std::ofstream(path_) << text;
   }
   ~ScratchFile() { std::remove(path_.c_str()); }
   const std::string& path() const { return path_; }

private:
   static inline int counter_ = 0;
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
}

TEST(StoppingPowerTables, UnreadableTablesAreRejectedWithPathAndRecord)
{
   const auto proton = ReadRecords(kProtonTable, 7);
   const auto electron = ReadRecords(kElectronTable, 5);
   auto edit = [](auto records, std::size_t record, std::size_t field, const std::string& token) {
      records[record][field] = token;
      return Join(records);
   };
   auto shorter = proton;
   shorter.pop_back();
   auto unordered = proton;
   std::swap(unordered[40][0], unordered[41][0]);
   auto electron_short = electron;
   electron_short.resize(50);
   auto repeated = electron;
   repeated[12][0] = repeated[11][0];

   struct Case {
      const char* what;
      int species;
      std::string text;
      std::string message; // part of the expected message
   };
   const Case cases[] = {
      {"short", 4, Join(shorter), "record 132 of 132"},
      {"empty", 3, "", "record 1 of 132"},
      {"word", 4, edit(proton, 4, 2, "abc"), "record 5 of 132, field 3 is not a number"},
      {"inf", 1, edit(proton, 9, 3, "inf"), "record 10 of 132, field 4"},
      {"nan", 5, edit(electron, 0, 1, "nan"), "record 1 of 79, field 2"},
      {"overflow", 4, edit(proton, 99, 0, "1e999"), "record 100 of 132, field 1"},
      {"unordered", 2, Join(unordered), "record 42"},
      {"repeated energy", 5, Join(repeated), "record 13"},
      {"electron short", 5, Join(electron_short), "record 51 of 79"},
   };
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
   EXPECT_THROW(Eloss(4, "no/such/dir/proton_argon.dat"), std::runtime_error);
   EXPECT_THROW(Eloss(4, TESRAK_TABLE_DIR), std::runtime_error); // a directory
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
