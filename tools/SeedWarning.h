#ifndef TESRAK_TOOLS_SEEDWARNING_H
#define TESRAK_TOOLS_SEEDWARNING_H

#include <cstdint>
#include <string>
#include <vector>

namespace Tesrak::tools {

// Track files (*.h5) in the folder of `output`, other than output itself,
// whose tracks are of another species than `species` but come from the same
// seed: track i of both samples draws from the same random stream, so the
// two samples are correlated track by track. Files that cannot be read as
// track files are passed over. The messages, one per file.
std::vector<std::string> shared_seed_warnings(const std::string& output, int species, std::uint64_t seed);

// Prints each of them to standard error as a warning of `program`.
void warn_of_shared_seeds(const char* program, const std::string& output, int species, std::uint64_t seed);

} // namespace Tesrak::tools

#endif
