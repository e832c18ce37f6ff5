// tesrak-merge: concatenates shards of one run, in index order, into one
// track file of the same layout, as if one tesrak-generate had made it.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "CommandLine.h"
#include "ProgressDisplay.h"
#include "ShardCheck.h"
#include "ShardPlan.h"
#include "StopSignals.h"
#include "io/TrackFile.h"
#include "io/TrackMerge.h"
#include "tesrak/Version.h"

using namespace Tesrak;

namespace {

const char* const kProgram = "tesrak-merge";
// Shards checked at once, at most: the checks are small processes, mostly
// reading, each on a core of its own.
constexpr unsigned kMaxCheckJobs = 16;

const char* const kExamples = R"(Examples:
  tesrak-merge -o all.h5 part0.h5 part1.h5 part2.h5
  tesrak-merge -o all.h5 shards/*.h5

The shards may be given in any order; they must be of one run (same seed,
options, track source, library version and file format version, which the
output keeps) and hold contiguous indices, each once. Each is checked whole
before anything is written: only what tesrak-generate writes is read.
Exit status: 0 done, 1 failure (nothing written under the output name),
2 bad arguments, 128 + signal number when stopped.)";

} // namespace

int main(int argc, char** argv)
{
   const pid_t parent = ::getppid(); // before anything that takes time
   CLI::App app{"Merges shards of a run of tesrak-generate into one HDF5 track file.", kProgram};
   app.footer(kExamples);
   app.set_version_flag("--version", std::string(kProgram) + " " + Tesrak::version(), "print the version and exit");
   std::vector<std::string> inputs;
   std::string output;
   bool force = false, quiet = false;
   unsigned deflate = 1;
   std::uint64_t block = 10000;
   unsigned threads = 0;
   app.add_option("shards", inputs, "track files to merge")->required();
   app.add_option("-o,--output", output, "HDF5 file to write")->required();
   app.add_flag("--force", force, "overwrite an existing output");
   app.add_option("--deflate", deflate, "compression level 0-9 (0: none)")->capture_default_str()->check(CLI::Range(0, 9));
   app.add_option("--block", block, "(kept for older scripts: chunks are now merged a group at a time)")
      ->capture_default_str()
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40));
   app.add_option("--threads", threads, "threads decoding and encoding chunks (0: one per core)")
      ->capture_default_str()
      ->check(CLI::Range(0u, 1024u));
   app.add_flag("-q,--quiet", quiet, "no progress bar and no summary line");
   bool stop_with_parent = false;
   app.add_flag("--stop-with-parent", stop_with_parent,
                "stop as on SIGTERM when the parent process ends (for job runners that may be killed)");
   if (const std::string empty = tools::empty_argument(argc, argv); !empty.empty()) {
      tools::print_error(kProgram, empty);
      return 2;
   }
   try {
      app.parse(argc, argv);
   } catch (const CLI::CallForHelp& e) {
      return app.exit(e);
   } catch (const CLI::CallForVersion& e) {
      return app.exit(e);
   } catch (const CLI::ParseError& e) {
      tools::print_error(kProgram, e.what());
      return 2;
   }

   tools::install_stop_handlers();
   if (stop_with_parent) tools::stop_with_parent(parent);
   tools::set_nothing_to_remove(true);
   auto stopped = [&] {
      std::fprintf(stderr, "%s: stopped by signal %d; nothing written to %s\n", kProgram, tools::stop_signal(),
                   output.c_str());
      return tools::stopped_exit_status(tools::stop_signal());
   };
   try {
      // Every shard's HDF5 side (metadata, chunk index, every chunk's stored
      // bytes and checksum) is checked, each in a process of its own,
      // before anything is written: a damaged or hostile one is refused by
      // name, and HDF5 never walks into it here. The files are then opened one
      // at a time, so that any number of shards merge within a few file
      // descriptors.
      const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
      const unsigned check_jobs = std::min(kMaxCheckJobs, threads ? threads : cores);
      const auto verdicts = tools::check_shards(inputs, check_jobs);
      std::vector<tools::Shard> shards;
      for (std::size_t k = 0; k < inputs.size(); ++k) {
         if (verdicts[k].stopped) return stopped();
         if (!verdicts[k].error.empty()) throw io::IoError(verdicts[k].error);
         shards.push_back({inputs[k], io::TrackFileReader(inputs[k]).info(), k});
      }
      tools::order_shards(shards);

      io::SampleInfo info = shards.front().info;
      info.command_line = tools::command_line(argc, argv);
      std::uint64_t total = 0;
      for (const auto& s : shards) total += s.info.tracks;
      io::WriterSettings settings;
      settings.deflate_level = deflate;
      settings.threads = threads;
      if (tools::stop_requested()) return stopped();
      tools::set_nothing_to_remove(false);
      // Whole chunks of the shards are copied as they are stored where they
      // fall on whole chunks of the output; the rest is decoded and encoded
      // again (see io/TrackMerge.h).
      io::TrackFileMerger merger(output, info, force, settings);
      tools::set_emergency_removal(merger.temp_path());
      tools::ProgressDisplay progress(total, quiet);
      auto going = [&](std::uint64_t tracks) {
         progress.update(tracks);
         return !tools::stop_requested();
      };
      for (const auto& s : shards) {
         // The merger decodes every chunk in its own code and checks the
         // values (indices, offsets, species): a chunk that does not decode
         // is refused there, with nothing under the output name.
         if (tools::stop_requested() || !merger.append(s.path, going)) break;
         progress.update(merger.tracks_written());
      }
      progress.finish();
      if (tools::stop_requested()) return stopped();
      merger.commit();
      tools::set_emergency_removal("");
      if (!quiet)
         std::fprintf(stderr, "%s: %zu shards, %llu tracks, %llu points in %.3g s (%llu chunks copied, %llu encoded) -> %s\n",
                      kProgram, shards.size(), static_cast<unsigned long long>(merger.tracks_written()),
                      static_cast<unsigned long long>(merger.points_written()), progress.seconds(),
                      static_cast<unsigned long long>(merger.chunks_copied()),
                      static_cast<unsigned long long>(merger.chunks_encoded()), output.c_str());
      return 0;
   } catch (const std::exception& e) {
      tools::print_error(kProgram, std::string(e.what()) + "; nothing written to " + output);
      // The temporary file is gone (the writer was destroyed on the way
      // here). A file that failed to close is still open inside HDF5,
      // whose exit handler would crash on it: leave without exit handlers.
      std::fflush(nullptr);
      std::_Exit(1);
   }
}
