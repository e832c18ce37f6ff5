// Finding the installed tables from the location of the loaded library.
#include "tesrak/DataFiles.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace Tesrak {

namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& p)
{
   std::error_code ec;
   return fs::is_directory(p, ec);
}

// The folders that may hold the tables, in the order they are tried. The
// library file is taken both as loaded (a link in another folder counts) and
// with links resolved.
std::vector<fs::path> candidates()
{
   std::vector<fs::path> folders;
   Dl_info info{};
   if (dladdr(reinterpret_cast<void*>(&data_dir), &info) != 0 && info.dli_fname && *info.dli_fname) {
      std::error_code ec;
      const fs::path loaded = fs::absolute(info.dli_fname, ec);
      if (!ec) {
         folders.push_back(loaded.parent_path() / TESRAK_DATA_FROM_LIBDIR);
         const fs::path real = fs::canonical(loaded, ec);
         if (!ec && real.parent_path() != loaded.parent_path())
            folders.push_back(real.parent_path() / TESRAK_DATA_FROM_LIBDIR);
      }
   }
   folders.emplace_back(TESRAK_BUILD_TREE_DATA_DIR);
   return folders;
}

} // namespace

std::string data_dir()
{
   const char* env = std::getenv("TESRAK_DATA_DIR");
   if (env && *env) {
      if (!is_folder(env))
         throw TableFileError(std::string("Tesrak::data_dir: TESRAK_DATA_DIR names ") + env +
                              ", which is not a folder");
      return env;
   }
   std::string tried;
   for (const fs::path& folder : candidates()) {
      if (is_folder(folder)) return folder.lexically_normal().string();
      tried += (tried.empty() ? "" : ", ") + folder.lexically_normal().string();
   }
   throw TableFileError("Tesrak::data_dir: no table folder at " + tried +
                        "; set TESRAK_DATA_DIR to the folder of proton_argon.dat");
}

std::string data_file(const std::string& name)
{
   const fs::path path = fs::path(data_dir()) / name;
   std::error_code ec;
   if (name.empty() || !fs::is_regular_file(path, ec))
      throw TableFileError("Tesrak::data_file: no table file " + path.string());
   return path.string();
}

} // namespace Tesrak
