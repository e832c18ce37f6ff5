// The public reader of track files over the io layer's TrackFileReader:
// the columns by name, the run's description as the library's own objects,
// the io layer's errors as TrackFileError.
#include "tesrak/io/TrackFile.h"

#include <algorithm>
#include <set>
#include <utility>

#include "io/TrackFile.h"

namespace Tesrak {

namespace {

// Runs call, turning the io layer's IoError (not a public type) into
// TrackFileError with its message.
template <class Call>
decltype(auto) translated(Call&& call)
{
   try {
      return call();
   } catch (const io::IoError& e) {
      throw TrackFileError(e.what());
   }
}

std::string column_list()
{
   std::string names;
   for_each_column([&](const ColumnInfo& c, auto) { names += (names.empty() ? "" : " ") + std::string(c.name); });
   return names;
}

} // namespace

struct TrackFile::Impl {
   std::string path;
   io::TrackFileReader reader;
   explicit Impl(const std::string& p) : path(p), reader(p) {}
   const io::SampleInfo& info() const { return reader.info(); }

   // The columns of a read: every one the file holds, or those named and
   // the ones that count the tracks and points (index, x: tracks() and
   // points() of the batch).
   std::set<std::string> selection(const std::vector<std::string>& columns, const char* caller) const
   {
      std::set<std::string> wanted;
      const int version = info().format_version;
      if (columns.empty()) {
         for_each_column([&](const ColumnInfo& c, auto) {
            if (c.since <= version) wanted.insert(c.name);
         });
         return wanted;
      }
      wanted = {"index", "x"};
      for (const std::string& name : columns) {
         if (name == "offsets") continue; // always read
         int since = 0;
         for_each_column([&](const ColumnInfo& c, auto) {
            if (name == c.name) since = c.since;
         });
         if (since == 0)
            throw std::invalid_argument(std::string("Tesrak::TrackFile::") + caller + ": no column is named '" + name +
                                        "' (the columns: " + column_list() + ")");
         if (since > version)
            throw std::invalid_argument(std::string("Tesrak::TrackFile::") + caller + ": " + path +
                                        " is of format version " + std::to_string(version) + ", which has no column " +
                                        name + " (files hold it from version " + std::to_string(since) + " on)");
         wanted.insert(name);
      }
      return wanted;
   }
};

TrackFile::TrackFile(const std::string& path)
   : fImpl(translated([&] { return std::make_unique<Impl>(path); }))
{
}

TrackFile::~TrackFile() = default;
TrackFile::TrackFile(TrackFile&&) noexcept = default;
TrackFile& TrackFile::operator=(TrackFile&&) noexcept = default;

const std::string& TrackFile::path() const { return fImpl->path; }
int TrackFile::version() const { return fImpl->info().format_version; }
const TrackOptions& TrackFile::options() const { return fImpl->info().options; }
const TrackSource& TrackFile::source() const { return fImpl->info().source; }
std::uint64_t TrackFile::seed() const { return fImpl->info().seed; }
std::uint64_t TrackFile::first_index() const { return fImpl->info().first; }
std::uint64_t TrackFile::size() const { return fImpl->info().tracks; }
std::uint64_t TrackFile::primaries() const { return fImpl->info().primaries; }
std::uint64_t TrackFile::points() const { return fImpl->info().points; }
const std::string& TrackFile::library_version() const { return fImpl->info().library_version; }
const std::string& TrackFile::command_line() const { return fImpl->info().command_line; }

std::vector<std::string> TrackFile::columns() const
{
   std::vector<std::string> names;
   for_each_column([&](const ColumnInfo& c, auto) {
      if (c.since <= version()) names.emplace_back(c.name);
   });
   return names;
}

bool TrackFile::has_column(const std::string& name) const
{
   bool found = false;
   for_each_column([&](const ColumnInfo& c, auto) { found = found || (name == c.name && c.since <= version()); });
   return found;
}

void TrackFile::read(std::uint64_t begin, std::uint64_t n, const std::vector<std::string>& columns,
                     TrackBatch& out) const
{
   out.clear();
   out.options.reset();
   const std::uint64_t tracks = size();
   if (begin > tracks || n > tracks - begin)
      throw std::out_of_range("Tesrak::TrackFile::read: " + std::to_string(n) + " tracks from position " +
                              std::to_string(begin) + " pass the end of " + path() + ", which holds " +
                              std::to_string(tracks));
   const std::set<std::string> wanted = fImpl->selection(columns, "read");
   translated([&] {
      fImpl->reader.read_into(begin, n, [&](const ColumnInfo& c) { return wanted.count(c.name) != 0; }, out);
   });
   out.options = options();
}

TrackBatch TrackFile::read(std::uint64_t begin, std::uint64_t n, const std::vector<std::string>& columns) const
{
   TrackBatch b;
   read(begin, n, columns, b);
   return b;
}

TrackBatch TrackFile::read_all(const std::vector<std::string>& columns) const { return read(0, size(), columns); }

TrackFile::Batches TrackFile::batches(std::uint64_t size, const std::vector<std::string>& columns) const
{
   if (size == 0) throw std::invalid_argument("Tesrak::TrackFile::batches: a batch size of 0 tracks");
   fImpl->selection(columns, "batches"); // names checked now, not at the first read
   return Batches(*this, size, columns);
}

TrackFile::Batches::Batches(const TrackFile& file, std::uint64_t size, std::vector<std::string> columns)
   : fFile(&file), fSize(size), fColumns(std::move(columns))
{
}

TrackFile::Batches::iterator TrackFile::Batches::begin() const { return iterator(this, 0); }
TrackFile::Batches::iterator TrackFile::Batches::end() const { return iterator(this, fFile->size()); }
std::uint64_t TrackFile::Batches::size() const { return fFile->size() / fSize + (fFile->size() % fSize != 0); }

TrackFile::Batches::iterator::iterator(const Batches* range, std::uint64_t begin) : fRange(range), fBegin(begin)
{
   load();
}

void TrackFile::Batches::iterator::load()
{
   const std::uint64_t tracks = fRange->fFile->size();
   if (fBegin >= tracks) {
      fBegin = tracks;
      fBatch.clear();
      return;
   }
   fRange->fFile->read(fBegin, std::min(fRange->fSize, tracks - fBegin), fRange->fColumns, fBatch);
}

TrackFile::Batches::iterator& TrackFile::Batches::iterator::operator++()
{
   const std::uint64_t tracks = fRange->fFile->size();
   fBegin += std::min(fRange->fSize, tracks - fBegin);
   load();
   return *this;
}

} // namespace Tesrak
