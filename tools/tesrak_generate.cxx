// tesrak-generate: simulates tracks first .. first + tracks - 1 of a run and
// writes them to an HDF5 track file, block by block, so that memory holds
// one block at a time.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CommandLine.h"
#include "GenerateArguments.h"
#include "OptionErrors.h"
#include "ProgressDisplay.h"
#include "SeedWarning.h"
#include "StopSignals.h"
#include "ThreadShare.h"
#include "WriteQueue.h"
#include "io/SegmentsWriter.h"
#include "io/TrackFile.h"
#include "tesrak/sim/TrackSimulator.h"

using namespace Tesrak;

namespace {

const char* const kProgram = "tesrak-generate";

io::SampleInfo sample_info(const tools::GenerateRequest& r, const std::string& command)
{
   io::SampleInfo info;
   info.options = r.options;
   info.source = r.source;
   info.seed = r.seed;
   info.first = r.first;
   info.command_line = command;
   if (r.source.energy == TrackSource::Energy::List) {
      info.energies_file = r.energies_file;
      info.energies_count = r.source.energies.size();
      info.energies_digest = io::energies_digest(r.source.energies);
   }
   return info;
}

// An energy at an end of what the run draws that the simulator cannot
// follow (no finite range in liquid argon: far below its tables or beyond
// double kinematics): a bad argument, refused before any file exists rather
// than failing on the first such track.
std::string unfollowable_energy(const TrackSimulator& sim, const tools::GenerateRequest& r)
{
   const TrackSource& s = r.source;
   std::vector<std::pair<std::string, double>> ends;
   if (s.energy == TrackSource::Energy::List) {
      if (r.tracks == 0) return {};
      const auto used = s.energies.begin() + static_cast<std::ptrdiff_t>(r.first);
      const auto [lo, hi] = std::minmax_element(used, used + static_cast<std::ptrdiff_t>(r.tracks));
      ends = {{"--energies", *lo}, {"--energies", *hi}};
   } else {
      ends.push_back({"--T_min", s.T_min});
      if (s.energy != TrackSource::Energy::Fixed) ends.push_back({"--T_max", s.T_max});
   }
   for (const auto& [option, T] : ends)
      if (!std::isfinite(sim.csda_range(T))) {
         char text[64];
         std::snprintf(text, sizeof text, "%.17g", T);
         return option + ": " + text + " MeV is outside the energies the simulator can follow";
      }
   return {};
}

int interrupted(std::uint64_t done, const tools::GenerateRequest& r)
{
   const int signo = tools::stop_signal();
   std::fprintf(stderr, "%s: stopped by signal %d after %llu of %llu tracks; nothing written to %s\n", kProgram, signo,
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(r.tracks), r.output.c_str());
   return tools::stopped_exit_status(signo);
}

} // namespace

int main(int argc, char** argv)
{
   const pid_t parent = ::getppid(); // before anything that takes time
   // The blocks in flight (the one being filled and the writing queue's
   // batches, two blocks' memory in all) are reused from block to block.
   // glibc's threshold for mapping an allocation of its own rises to the
   // size of the last one freed: a fixed one gives the columns a batch
   // outgrows back to the kernel instead of keeping them in the heap (peak
   // memory 2.73 blocks' payload at 8 threads against 2.85 with glibc's
   // defaults, muons of 300 MeV, bench/file_speed.py memory).
   mallopt(M_MMAP_THRESHOLD, 1 << 20);
   tools::GenerateRequest r;
   if (const int status = tools::parse_generate_arguments(argc, argv, r); status >= 0) return status;

   std::unique_ptr<TrackSimulator> sim;
   try {
      sim = std::make_unique<TrackSimulator>(r.options);
   } catch (const std::invalid_argument& e) {
      tools::print_error(kProgram, tools::option_error(r.options, e.what()));
      return 2;
   }
   try {
      r.source.validate();
      if (const std::string bad = unfollowable_energy(*sim, r); !bad.empty()) throw std::invalid_argument(bad);
   } catch (const std::invalid_argument& e) {
      tools::print_error(kProgram, e.what());
      return 2;
   }

   tools::warn_of_shared_seeds(kProgram, r.output, r.options.species, r.seed);
   tools::install_stop_handlers();
   if (r.stop_with_parent) tools::stop_with_parent(parent);
   if (tools::stop_requested()) return interrupted(0, r); // before any file exists
   try {
      io::WriterSettings settings;
      settings.deflate_level = r.deflate;
      settings.threads = static_cast<unsigned>(r.threads);
      const io::SampleInfo info = sample_info(r, tools::command_line(argc, argv));
      io::TrackFileWriter writer(r.output, info, r.force, settings);
      tools::set_emergency_removal(writer.temp_path());
      std::unique_ptr<io::SegmentsWriter> segments;
      if (r.segments) {
         // Until both temporary files are registered, a second signal waits
         // for their names rather than leave the segments file's behind.
         tools::set_emergency_removal("");
         io::SegmentsSettings s;
         s.deflate_level = r.deflate;
         s.threads = static_cast<unsigned>(r.threads);
         segments = std::make_unique<io::SegmentsWriter>(io::segments_path(r.output), info, r.force, s);
         tools::set_emergency_removal(writer.temp_path(), segments->temp_path());
      }
      tools::ProgressDisplay progress(r.tracks, r.quiet);

      // The blocks are written while the threads go on with the next ones:
      // writing and compressing take their time beside the simulation, not
      // after it. They go to the writer in quarters of --block, through
      // seven batches reused in turn (with the one being filled, two
      // blocks' memory), so that the simulation waits for the writer only
      // when it is a block and a half behind.
      const std::uint64_t quarter = std::max<std::uint64_t>(r.block / 4, 1);
      tools::WriteQueue queue(7, [&writer, &segments](const TrackBatch& b) {
         writer.append(b);
         if (segments) segments->append(b);
      });
      std::uint64_t simulated = 0;
      if (!tools::stop_requested())
         sim->simulate_blocks(
            r.source,
            Tesrak::BatchRun().set_first(r.first).set_tracks(r.tracks).set_seed(r.seed).set_threads(
               tools::simulation_threads(r.threads, tools::available_cores())),
            quarter, [&](TrackBatch& block) {
               queue.push(block);
               simulated = std::min(r.tracks, simulated + quarter);
               progress.update(simulated);
               return !tools::stop_requested();
            });
      queue.finish();
      const std::uint64_t done = writer.primaries_written();
      progress.update(done);
      progress.finish();
      if (tools::stop_requested()) return interrupted(done, r); // the writer removes its temporary file

      // The segments file first: should the track file then fail, its
      // segments go too, and nothing is left.
      if (segments) segments->commit();
      try {
         writer.commit();
      } catch (...) {
         if (segments) std::remove(io::segments_path(r.output).c_str());
         throw;
      }
      tools::set_emergency_removal("");
      if (!r.quiet) {
         struct stat st {};
         const double bytes = ::stat(r.output.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
         const double seconds = progress.seconds();
         const auto points = writer.points_written();
         std::fprintf(stderr, "%s: %llu tracks, %llu points in %.3g s (%.4g tracks/s) -> %s (%s, %.3g bytes per point)\n",
                      kProgram, static_cast<unsigned long long>(r.tracks), static_cast<unsigned long long>(points),
                      seconds, seconds > 0 ? static_cast<double>(r.tracks) / seconds : 0.0, r.output.c_str(),
                      tools::human_bytes(bytes).c_str(), points ? bytes / static_cast<double>(points) : 0.0);
         if (segments) {
            const std::string path = io::segments_path(r.output);
            const double size = ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
            std::fprintf(stderr, "%s: %llu segments -> %s (%s)\n", kProgram,
                         static_cast<unsigned long long>(segments->segments_written()), path.c_str(),
                         tools::human_bytes(size).c_str());
         }
      }
      return 0;
   } catch (const std::exception& e) {
      tools::print_error(kProgram, std::string(e.what()) + "; nothing written to " + r.output);
      // The temporary file is gone (the writer was destroyed on the way
      // here). A file that failed to close is still open inside HDF5,
      // whose exit handler would crash on it: leave without exit handlers.
      std::fflush(nullptr);
      std::_Exit(1);
   }
}
