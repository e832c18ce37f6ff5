#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tesrak/DataFiles.h"

namespace {

namespace fs = std::filesystem;

// Sets or clears TESRAK_DATA_DIR for one test and restores it afterwards.
class DataDirVariable {
public:
   explicit DataDirVariable(const char* value)
   {
      if (const char* old = std::getenv("TESRAK_DATA_DIR")) saved_ = old, had_ = true;
      if (value)
         setenv("TESRAK_DATA_DIR", value, 1);
      else
         unsetenv("TESRAK_DATA_DIR");
   }
   ~DataDirVariable()
   {
      if (had_)
         setenv("TESRAK_DATA_DIR", saved_.c_str(), 1);
      else
         unsetenv("TESRAK_DATA_DIR");
   }

private:
   std::string saved_;
   bool had_ = false;
};

std::string MessageOf(const std::string& name)
{
   try {
      Tesrak::data_file(name);
   } catch (const Tesrak::TableFileError& e) {
      return e.what();
   }
   return "";
}

// The library under test runs from the build tree, whose copy of the
// tables is found without any setting.
TEST(DataFiles, BuildTreeTablesAreFoundWithoutTheVariable)
{
   const DataDirVariable unset(nullptr);
   const fs::path dir = Tesrak::data_dir();
   EXPECT_TRUE(fs::exists(dir / "proton_argon.dat")) << dir;
   EXPECT_EQ(fs::path(Tesrak::data_file("electron_argon.dat")), dir / "electron_argon.dat");
   const Tesrak::Eloss e(4, Tesrak::data_file("proton_argon.dat"));
   EXPECT_FALSE(e.get_table_energies().empty());
}

TEST(DataFiles, TheVariableOverridesTheInstalledFolder)
{
   const DataDirVariable set(TESRAK_TABLE_DIR);
   EXPECT_EQ(Tesrak::data_dir(), TESRAK_TABLE_DIR);
   EXPECT_EQ(Tesrak::data_file("proton_argon.dat"), std::string(TESRAK_TABLE_DIR) + "/proton_argon.dat");
}

TEST(DataFiles, MissingFolderOrFileIsNamedInTheError)
{
   const std::string nowhere = (fs::temp_directory_path() / "tesrak-no-such-folder").string();
   {
      const DataDirVariable set(nowhere.c_str());
      EXPECT_THROW(Tesrak::data_dir(), Tesrak::TableFileError);
      EXPECT_NE(MessageOf("proton_argon.dat").find(nowhere), std::string::npos) << MessageOf("proton_argon.dat");
   }
   const DataDirVariable set(TESRAK_TABLE_DIR);
   const std::string message = MessageOf("muon_argon.dat");
   EXPECT_NE(message.find(std::string(TESRAK_TABLE_DIR) + "/muon_argon.dat"), std::string::npos) << message;
   EXPECT_THROW(Tesrak::data_file(""), Tesrak::TableFileError);
}

} // namespace
