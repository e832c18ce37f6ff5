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
#include "ShardList.h"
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
  ls part*.h5 | sort -V | (cat; echo) | tesrak-merge -o all.h5 --shard-list -

The shards may be given in any order; they must be of one run (same seed,
options, track source, library version and file format version, which the
output keeps) and hold contiguous indices, each once. Each is checked whole
before anything is written: only what tesrak-generate writes is read.

With --shard-list the paths are read one a line as they come (from a pipe
or a FIFO; a regular file ends the list where it ends), each shard
checked and merged as soon as its line arrives, while later ones may still
be made: the list must be in index order (each shard holding the tracks
that follow the previous one's) and ends with an empty line. A list that
ends before that line (its writer died or gave up) is a failure: nothing is
written.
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
   std::string shard_list;
   app.add_option("shards", inputs, "track files to merge");
   app.add_option("--shard-list", shard_list,
                  "read the shards' paths from FILE ('-': standard input) as they come, one a line, in index "
                  "order, the list ended by an empty line (instead of shards on the command line)")
      ->type_name("FILE");
   app.add_option("-o,--output", output, "HDF5 file to write")->required();
   app.add_flag("--force", force, "overwrite an existing output");
   app.add_option("--deflate", deflate, "compression level 0-9 (0: none)")->capture_default_str()->check(CLI::Range(0, 9));
   app.add_option("--block", block, "(kept for older scripts: chunks are now merged as they are read)")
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

   if (inputs.empty() == shard_list.empty()) {
      tools::print_error(kProgram, inputs.empty() ? "no shards: give them on the command line or with --shard-list"
                                                  : "shards on the command line and --shard-list exclude each other");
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
      io::WriterSettings settings;
      settings.deflate_level = deflate;
      settings.threads = threads;
      std::unique_ptr<io::TrackFileMerger> merger;
      std::unique_ptr<tools::ProgressDisplay> progress;
      std::size_t merged = 0;
      auto going = [&](std::uint64_t tracks) {
         progress->update(tracks);
         return !tools::stop_requested();
      };
      // Whole chunks of the shards are copied as they are stored where they
      // fall on whole chunks of the output; the rest is decoded and encoded
      // again (see io/TrackMerge.h). The output takes the run's attributes
      // from the first shard.
      auto start = [&](const io::SampleInfo& first, std::uint64_t total, bool bar) {
         io::SampleInfo info = first;
         info.command_line = tools::command_line(argc, argv);
         if (tools::stop_requested()) return false;
         tools::set_nothing_to_remove(false);
         merger = std::make_unique<io::TrackFileMerger>(output, info, force, settings);
         tools::set_emergency_removal(merger->temp_path());
         progress = std::make_unique<tools::ProgressDisplay>(total, quiet || !bar);
         return true;
      };
      // The merger decodes every chunk in its own code and checks the
      // values (indices, offsets, species): a chunk that does not decode is
      // refused there, with nothing under the output name.
      auto append = [&](const std::string& path) {
         if (tools::stop_requested() || !merger->append(path, going)) return false;
         progress->update(merger->tracks_written());
         ++merged;
         return true;
      };
      if (shard_list.empty()) {
         // Every shard's HDF5 side (metadata, chunk index, every chunk's
         // stored bytes and checksum) is checked, each in a process of its
         // own, before anything is written: a damaged or hostile one is
         // refused by name, and HDF5 never walks into it here. The files are
         // then opened one at a time, so that any number of shards merge
         // within a few file descriptors.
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
         std::uint64_t total = 0;
         for (const auto& s : shards) total += s.info.tracks;
         if (!start(shards.front().info, total, true)) return stopped();
         for (const auto& s : shards)
            if (!append(s.path)) break;
      } else {
         // Each shard checked as above, in a process of its own, as soon as
         // its line comes, then merged: the list's writer may still be
         // making the next ones.
         using Next = tools::ShardListReader::Next;
         tools::ShardListReader list(shard_list);
         tools::Shard first;
         std::uint64_t next = 0;
         std::string path;
         Next line = list.next(path);
         // The check of the next shard, when its line came before the merge
         // of the one before it began, runs alongside that merge.
         std::unique_ptr<tools::PendingCheck> check;
         for (;;) {
            if (line == Next::Stopped) return stopped();
            if (line == Next::Cut)
               throw io::IoError("the shard list on " + list.source() +
                                 " ended before its closing empty line (its writer stopped or gave up)");
            if (line == Next::End) break;
            if (!check) check = std::make_unique<tools::PendingCheck>(path);
            const tools::ShardVerdict verdict = check->wait();
            check.reset();
            if (verdict.stopped) return stopped();
            if (!verdict.error.empty()) throw io::IoError(verdict.error);
            const tools::Shard shard{path, io::TrackFileReader(path).info(), merged};
            if (merger) {
               tools::check_same_run(first, shard);
               if (shard.info.first != next)
                  throw std::invalid_argument(path + " holds the tracks from " + std::to_string(shard.info.first) +
                                              ", the list's next are from " + std::to_string(next) +
                                              ": a shard list must be in index order, each shard the tracks "
                                              "after the one before");
            } else {
               first = shard;
               if (!start(shard.info, 0, false)) return stopped();
            }
            next = shard.info.first + shard.info.primaries;
            std::string upcoming;
            Next ahead = list.next(upcoming, false);
            if (ahead == Next::Path) check = std::make_unique<tools::PendingCheck>(upcoming);
            if (!append(path)) break;
            if (ahead == Next::Later) ahead = list.next(upcoming);
            path = upcoming;
            line = ahead;
         }
         if (!merger) throw std::invalid_argument("no shards to merge: the shard list " + list.source() + " is empty");
      }
      progress->finish();
      if (tools::stop_requested()) return stopped();
      merger->commit();
      tools::set_emergency_removal("");
      if (!quiet)
         std::fprintf(stderr, "%s: %zu shards, %llu tracks, %llu points in %.3g s (%llu chunks copied, %llu encoded) -> %s\n",
                      kProgram, merged, static_cast<unsigned long long>(merger->tracks_written()),
                      static_cast<unsigned long long>(merger->points_written()), progress->seconds(),
                      static_cast<unsigned long long>(merger->chunks_copied()),
                      static_cast<unsigned long long>(merger->chunks_encoded()), output.c_str());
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
