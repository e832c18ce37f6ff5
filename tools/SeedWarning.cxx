// Equal seeds give equal random streams whatever the species: a muon and a
// proton sample made with one seed are correlated track by track (the same
// start draws, the same fluctuations' uniforms). That is what comparing two
// configurations on the same tracks wants, and what independent samples of
// one study must avoid; the tool cannot tell which is meant, so it warns.
#include "SeedWarning.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "io/TrackFile.h"
#include "tesrak/Particles.h"

namespace Tesrak::tools {

namespace {

std::string species_name(int species)
{
   const Particle* p = find_particle(species);
   return p ? p->name : "species " + std::to_string(species);
}

} // namespace

std::vector<std::string> shared_seed_warnings(const std::string& output, int species, std::uint64_t seed)
{
   namespace fs = std::filesystem;
   std::vector<std::string> warnings;
   const fs::path out(output);
   const fs::path folder = out.has_parent_path() ? out.parent_path() : fs::path(".");
   std::error_code ec;
   for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      if (p.extension() != ".h5" || !it->is_regular_file(ec)) continue;
      if (fs::equivalent(p, out, ec)) continue; // the file about to be replaced
      try {
         const io::TrackFileReader reader(p.string());
         const io::SampleInfo& info = reader.info();
         if (info.seed != seed || info.options.species == species) continue;
         warnings.push_back(p.string() + " holds " + species_name(info.options.species) +
                            " tracks of the same seed " + std::to_string(seed) + ": track i of both samples draws" +
                            " from the same random stream (the same starts, for the same source), so the two" +
                            " samples are correlated; give each species its own seed for independent samples");
      } catch (const std::exception&) {
         // Not a track file, or an incomplete one: nothing to compare.
      }
   }
   return warnings;
}

void warn_of_shared_seeds(const char* program, const std::string& output, int species, std::uint64_t seed)
{
   for (const std::string& w : shared_seed_warnings(output, species, seed))
      std::fprintf(stderr, "%s: warning: %s\n", program, w.c_str());
}

} // namespace Tesrak::tools
