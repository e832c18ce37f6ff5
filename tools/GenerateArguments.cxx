#include "GenerateArguments.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <cstring>
#include <limits>
#include <type_traits>

#include "CommandLine.h"
#include "io/EnumNames.h"
#include "tesrak/Version.h"
#include "tesrak/sim/OptionFields.h"

namespace Tesrak::tools {

namespace {

const char* const kExamples = R"(Examples:
  # 10000 muons of 1 GeV kinetic energy from the origin along z, on 4 threads
  tesrak-generate --species muon --T_min 1000 --tracks 10000 --seed 1 --threads 4 -o muons.h5

  # protons (PDG code 2212), log-uniform 50 MeV to 2 GeV, isotropic from a box
  tesrak-generate --species 2212 --energy LogUniform --T_min 50 --T_max 2000 \
      --start Box --start_min -100,-100,-100 --start_max 100,100,100 \
      --direction Isotropic --tracks 100000 --seed 7 -o protons.h5

  # a run in two shards, merged into the file one command would have made
  tesrak-generate --seed 7 --first 0   --tracks 500 -o part0.h5
  tesrak-generate --seed 7 --first 500 --tracks 500 -o part1.h5
  tesrak-merge -o all.h5 part0.h5 part1.h5

Track i depends only on the seed, i and the options, not on --threads or
--block. Units: MeV, mm, rad, K, kV/cm. Exit status: 0 done, 1 failure (nothing
written under the output name), 2 bad arguments, 128 + signal number when
stopped by SIGINT, SIGTERM or SIGHUP (nothing written).)";

template <class E>
std::string choices(const io::NameTable<E>& table)
{
   std::string s;
   for (const auto& entry : table) s += (s.empty() ? "" : "|") + entry.first;
   return s;
}

// Counts, indices and seeds: whole numbers of T's range, refused outside it
// (CLI11 would wrap "-5" around to a huge unsigned number and clamp 2^64 to
// 2^64 - 1).
template <class T>
CLI::Validator count_of()
{
   static_assert(std::is_unsigned_v<T>);
   return CLI::Validator(
      [](std::string& s) -> std::string {
         const std::string range = "an integer from 0 to " + std::to_string(std::numeric_limits<T>::max());
         if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
            return "'" + s + "' is not " + range;
         errno = 0;
         const unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
         if (errno == ERANGE || v > std::numeric_limits<T>::max()) return "'" + s + "' is not " + range;
         return {};
      },
      "");
}

// Switches: on/off, true/false or 1/0 in any case, nothing else (CLI11 alone
// would read "2" as on and "0.5" or "" as off).
const CLI::Validator kOnOff(
   [](std::string& s) -> std::string {
      const std::string v = CLI::detail::to_lower(s);
      if (v == "on" || v == "true" || v == "1") {
         s = "true";
      } else if (v == "off" || v == "false" || v == "0") {
         s = "false";
      } else {
         return "'" + s + "' is not on, off, true, false, 1 or 0";
      }
      return {};
   },
   "");

// Names of enumerators, any case, turned into the values CLI11 reads into an enum.
template <class E>
CLI::Validator choice_of(const io::NameTable<E>& table)
{
   return CLI::Validator(
      [table](std::string& s) -> std::string {
         for (const auto& [name, value] : table)
            if (CLI::detail::to_lower(name) == CLI::detail::to_lower(s)) {
               s = std::to_string(static_cast<int>(value));
               return {};
            }
         return "'" + s + "' is not one of " + choices(table);
      },
      "");
}

CLI::Validator positive(bool allow_infinity)
{
   return CLI::Validator(
      [allow_infinity](std::string& s) -> std::string {
         char* end = nullptr;
         const double v = std::strtod(s.c_str(), &end);
         if (s.empty() || *end || !(v > 0) || (!allow_infinity && !std::isfinite(v)))
            return "'" + s + "' is not a positive number";
         return {};
      },
      "");
}
const CLI::Validator kPositive = positive(false);

std::string on_off(bool b) { return b ? "on" : "off"; }

std::string vector_text(const TVector3& v)
{
   using CLI::detail::checked_to_string;
   return checked_to_string<double, double>(v.X()) + "," + checked_to_string<double, double>(v.Y()) + "," +
          checked_to_string<double, double>(v.Z());
}

// The option --name of a field, bound to its member in `object`: help text
// with the unit, the default shown as the command line takes it.
template <class Owner, class T>
CLI::Option* add_field_option(CLI::Option_group& group, Owner& object, const OptionField<Owner, T>& f)
{
   const std::string name = std::string("--") + f.name;
   const std::string unit = f.command_line_unit();
   std::string help = f.doc;
   if (!unit.empty()) help += ", " + unit;
   T& member = object.*f.member;
   const T preset = member;
   CLI::Option* o = nullptr;
   if constexpr (std::is_same_v<T, bool>) {
      o = group.add_option(name, member, help)->transform(kOnOff)->type_name("on|off")->default_str(on_off(preset));
   } else if constexpr (std::is_enum_v<T>) {
      const auto& names = io::enum_names<T>();
      o = group.add_option(name, member, help)
             ->transform(choice_of(names))
             ->type_name(choices(names))
             ->default_str(io::name_of(names, preset));
   } else if constexpr (std::is_same_v<T, TVector3>) {
      o = group
             .add_option_function<std::vector<double>>(
                name, [&member](const std::vector<double>& v) { member = TVector3(v[0], v[1], v[2]); },
                help + ": x,y,z")
             ->expected(3)
             ->delimiter(',')
             ->default_str(vector_text(preset));
   } else if (f.per_edge_unit != 1) {
      // Converted only when given: the default stays the member's own
      // value, bit for bit.
      const double per = f.per_edge_unit;
      o = group.add_option_function<T>(name, [&member, per](const T& v) { member = v * per; }, help)
             ->default_str(CLI::detail::checked_to_string<T, T>(preset / per));
   } else {
      static_assert(std::is_arithmetic_v<T>, "a field of a type the command line cannot take");
      o = group.add_option(name, member, help)->capture_default_str();
      if constexpr (std::is_unsigned_v<T>) o->check(count_of<T>());
   }
   if (f.range == FieldRange::Positive) o->check(kPositive);
   if (f.range == FieldRange::PositiveOrInfinite) o->check(positive(true));
   return o;
}

// One line of an energies file, without its '\n'; false at the end of the
// file. A file that is not text (a NUL byte) or a line longer than
// kMaxEnergiesLine (a device such as /dev/zero, a file without line breaks)
// is refused rather than read without bound.
constexpr std::size_t kMaxEnergiesLine = std::size_t{1} << 20;

bool read_bounded_line(std::istream& in, std::string& line, const std::string& path, int number)
{
   line.clear();
   std::streambuf& buffer = *in.rdbuf();
   for (int c = buffer.sbumpc(); c != std::char_traits<char>::eof(); c = buffer.sbumpc()) {
      if (c == '\n') return true;
      const std::string where = path + " line " + std::to_string(number) + ": ";
      if (c == '\0') throw std::invalid_argument(where + "a NUL byte: not a text file of numbers");
      if (line.size() == kMaxEnergiesLine)
         throw std::invalid_argument(where + "longer than " + std::to_string(kMaxEnergiesLine) +
                                     " bytes; put the energies on several lines");
      line.push_back(static_cast<char>(c));
   }
   return !line.empty();
}

// What --species takes: "pion, kaon, ..., a code 1-6 or a PDG code".
std::string species_choices()
{
   const std::vector<Particle>& table = particle_table();
   std::string s;
   for (const Particle& p : table) s += std::string(p.name) + ", ";
   return s + "a code " + std::to_string(table.front().species) + "-" + std::to_string(table.back().species) +
          " or a PDG code";
}

} // namespace

int parse_species(const std::string& text)
{
   const std::string name = CLI::detail::to_lower(text);
   for (const Particle& p : particle_table())
      if (name == p.name) return p.species;
   char* end = nullptr;
   errno = 0;
   const long code = std::strtol(text.c_str(), &end, 10);
   if (text.empty() || *end || errno || code != static_cast<int>(code))
      throw std::invalid_argument("'" + text + "' is not " + species_choices());
   if (find_particle(static_cast<int>(code))) return static_cast<int>(code);
   return species_from_pdg(static_cast<int>(code));
}

std::vector<double> read_energies(const std::string& path)
{
   std::ifstream in(path, std::ios::binary);
   if (!in) throw std::invalid_argument("cannot read " + path + ": " + std::strerror(errno));
   std::vector<double> energies;
   std::string line;
   for (int number = 1; read_bounded_line(in, line, path, number); ++number) {
      line = line.substr(0, line.find('#'));
      for (char& c : line)
         if (c == ',') c = ' ';
      std::istringstream words(line);
      std::string word;
      while (words >> word) {
         char* end = nullptr;
         const double T = std::strtod(word.c_str(), &end);
         if (*end || !std::isfinite(T))
            throw std::invalid_argument(path + " line " + std::to_string(number) + ": '" + word +
                                        "' is not a finite number");
         energies.push_back(T);
      }
   }
   if (in.bad()) throw std::invalid_argument("cannot read " + path + ": " + std::strerror(errno));
   return energies;
}

int parse_generate_arguments(int argc, char** argv, GenerateRequest& r)
{
   CLI::App app{"Simulates tracks of charged particles in liquid argon and writes them to an HDF5 file.",
                "tesrak-generate"};
   app.footer(kExamples);
   app.set_version_flag("--version", std::string("tesrak-generate ") + version(), "print the version and exit");
   app.get_formatter()->column_width(36);

   std::string species = "muon";
   CLI::Option* energies = nullptr;

   auto* g = app.add_option_group("Particle and physics", "the simulator's options (TrackOptions)");
   for_each_field(kTrackOptionFields, [&](const auto& f) {
      if (describes(f, &TrackOptions::species))
         g->add_option("--species", species, species_choices())
            ->capture_default_str();
      else
         add_field_option(*g, r.options, f);
   });

   auto* s = app.add_option_group("Track starts", "where the tracks start (TrackSource)");
   for_each_field(kTrackSourceFields, [&](const auto& f) {
      using T = typename std::decay_t<decltype(f)>::value_type;
      // The energies of a List source come from a text file.
      if constexpr (std::is_same_v<T, std::vector<double>>)
         energies = s->add_option(std::string("--") + f.name, r.energies_file,
                                  "text file of the " + std::string(f.doc) + " (" + f.unit + "; implies List)");
      else
         add_field_option(*s, r.source, f);
   });

   auto* run = app.add_option_group("Run", "which tracks and how");
   run->add_option("--tracks", r.tracks, "number of tracks")->check(count_of<std::uint64_t>())->required();
   run->add_option("--first", r.first, "index of the first track")->check(count_of<std::uint64_t>())->capture_default_str();
   run->add_option("--seed", r.seed, "seed of the run: track i draws from stream i of it")->check(count_of<std::uint64_t>())->required();
   run->add_option("--threads", r.threads,
                   "threads; a quarter of the CPUs is kept for writing the file when the simulation would take it")
      ->capture_default_str()->check(CLI::Range(1, 4096));
   run->add_option("--block", r.block, "tracks simulated, then written, at a time")
      ->default_str("64 per thread")
      ->check(count_of<std::uint64_t>())
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40));

   auto* out = app.add_option_group("Output");
   out->add_option("-o,--output", r.output, "HDF5 file to write")->required();
   out->add_flag("--force", r.force, "overwrite an existing output");
   out->add_option("--deflate", r.deflate, "compression level 0-9 (0: none)")
      ->capture_default_str()
      ->check(count_of<unsigned>())
      ->check(CLI::Range(0, 9));
   out->add_flag("--segments", r.segments,
                 "also write the steps as larnd-sim's segments, trajectories and vertices (cm, MeV, us) to "
                 "the output's name with .segments.h5 for .h5");
   out->add_flag("-q,--quiet", r.quiet, "no progress bar and no summary line");
   out->add_flag("--stop-with-parent", r.stop_with_parent,
                 "stop as on SIGTERM when the parent process ends (for job runners that may be killed)");

   if (const std::string empty = empty_argument(argc, argv); !empty.empty()) {
      print_error("tesrak-generate", empty);
      return 2;
   }
   try {
      app.parse(argc, argv);
      r.options.species = parse_species(species);
   } catch (const CLI::CallForHelp& e) {
      return app.exit(e);
   } catch (const CLI::CallForAllHelp& e) {
      return app.exit(e);
   } catch (const CLI::CallForVersion& e) {
      return app.exit(e);
   } catch (const CLI::ParseError& e) {
      print_error("tesrak-generate", e.what());
      return 2;
   } catch (const std::invalid_argument& e) {
      print_error("tesrak-generate", std::string("--species: ") + e.what());
      return 2;
   }
   if (r.first > std::numeric_limits<std::uint64_t>::max() - r.tracks) {
      print_error("tesrak-generate", "--first: tracks " + std::to_string(r.first) + " + " + std::to_string(r.tracks) +
                                        " - 1 pass the last track index, 2^64 - 1");
      return 2;
   }
   // The segments table's event_id, the track's index, is a 32-bit number.
   if (r.segments && r.tracks > 0 && r.first + r.tracks - 1 > std::numeric_limits<std::uint32_t>::max()) {
      print_error("tesrak-generate", "--segments: track indices up to " + std::to_string(r.first + r.tracks - 1) +
                                        " pass 2^32 - 1, the largest event_id of the segments table");
      return 2;
   }
   if (r.block == 0) r.block = 64 * static_cast<std::uint64_t>(r.threads);
   if (energies->count()) {
      r.source.energy = TrackSource::Energy::List;
      try {
         r.source.energies = read_energies(r.energies_file);
      } catch (const std::invalid_argument& e) {
         print_error("tesrak-generate", std::string("--energies: ") + e.what());
         return 2;
      }
      if (r.source.energies.size() < r.first + r.tracks) {
         print_error("tesrak-generate", "--energies: " + r.energies_file + " has " +
                                           std::to_string(r.source.energies.size()) +
                                           " energies; tracks up to index " + std::to_string(r.first + r.tracks) +
                                           " - 1 need one each");
         return 2;
      }
   } else if (r.source.energy == TrackSource::Energy::List) {
      print_error("tesrak-generate", "--energy List needs --energies FILE");
      return 2;
   }
   return -1;
}

} // namespace Tesrak::tools
