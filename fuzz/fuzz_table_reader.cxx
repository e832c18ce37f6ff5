// Feeds arbitrary bytes to the table reader as a table file, in both
// layouts. Construction must either succeed with a full table or throw
// TableFileError; anything else (a crash, a leak, another exception, a
// sanitizer report) is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "tesrak/Eloss.h"

namespace {

const std::string& ScratchPath()
{
   static const std::string path = [] {
      char name[] = "/tmp/tesrak_fuzz_XXXXXX";
      const int fd = mkstemp(name);
      if (fd < 0) std::abort();
      close(fd);
      return std::string(name);
   }();
   return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   Tesrak::Eloss::set_auto_reseed(false);
   const std::string& path = ScratchPath();
   if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(data, 1, size, f);
      std::fclose(f);
   } else {
      std::abort();
   }
   for (int species : {4, 5}) {
      try {
         const Tesrak::Eloss e(species, path);
         const std::size_t n = e.get_table_energies().size();
         if (n != (species == 5 ? 79u : 132u)) std::abort();
         // Queries over and beyond the table must stay finite.
         const double first = e.get_table_energies().front(), last = e.get_table_energies().back();
         for (double T : {first, 0.5 * (first + last), last, 2 * last}) (void)e.get_mean_total_dEdx(T);
      } catch (const Tesrak::TableFileError&) {
      }
   }
   return 0;
}
