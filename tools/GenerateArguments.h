#ifndef TESRAK_TOOLS_GENERATEARGUMENTS_H
#define TESRAK_TOOLS_GENERATEARGUMENTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tesrak/sim/TrackOptions.h"
#include "tesrak/sim/TrackSource.h"

namespace Tesrak::tools {

// What tesrak-generate was asked to do.
struct GenerateRequest {
   TrackOptions options;
   TrackSource source;
   std::string energies_file;
   std::uint64_t seed = 0, first = 0, tracks = 0;
   int threads = 1;
   // Tracks simulated, then written, at a time; 0: 64 per thread, small
   // enough that the last block's writing (which nothing overlaps) and the
   // memory of two blocks stay small, large enough to keep the threads busy.
   std::uint64_t block = 0;
   unsigned deflate = 1;
   std::string output;
   bool force = false, quiet = false;
   bool stop_with_parent = false;
   // Also the steps as a detector simulation's segments, beside the output
   // (io::segments_path).
   bool segments = false;
};

// Parses the command line into `request`. Returns -1 to go on; otherwise
// the exit status: 0 after --help, 2 after a one-line error naming the bad
// option on standard error.
int parse_generate_arguments(int argc, char** argv, GenerateRequest& request);

// Species code of a name, a species code or a PDG code of the particle
// table (tesrak/Particles.h); throws std::invalid_argument.
int parse_species(const std::string& text);

// Kinetic energies (MeV) from a text file: numbers separated by white space
// or commas, '#' to the end of a line is a comment. Throws
// std::invalid_argument naming the file and the line.
std::vector<double> read_energies(const std::string& path);

} // namespace Tesrak::tools

#endif
