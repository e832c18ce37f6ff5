#ifndef TESRAK_TESTS_IO_SCRATCHFOLDER_H
#define TESRAK_TESTS_IO_SCRATCHFOLDER_H

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

// A fresh folder of its own for one test (tests run in parallel), removed
// with everything in it afterwards.
class ScratchFolder {
public:
   ScratchFolder()
   {
      std::string tmpl = (std::filesystem::temp_directory_path() / "tesrak-io-XXXXXX").string();
      if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
      fPath = tmpl;
   }
   ~ScratchFolder()
   {
      std::error_code ec;
      std::filesystem::permissions(fPath, std::filesystem::perms::owner_all, ec);
      std::filesystem::remove_all(fPath, ec);
   }
   const std::string& path() const { return fPath; }
   std::string file(const std::string& name) const { return fPath + "/" + name; }
   // Every entry, hidden ones included.
   std::set<std::string> entries() const
   {
      std::set<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(fPath)) names.insert(e.path().filename().string());
      return names;
   }

private:
   std::string fPath;
};

#endif
