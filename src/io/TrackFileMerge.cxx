#include <algorithm>
#include <cstring>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "io/AtomicOutput.h"
#include "io/ChunkEncoder.h"
#include "io/ChunkedOutput.h"
#include "io/Columns.h"
#include "io/Hdf5Handle.h"
#include "io/SampleAttributes.h"
#include "io/TrackMerge.h"
#include "io/WorkerPool.h"
#include "tesrak/Particles.h"

namespace Tesrak::io {

namespace {

// What a merged dataset's values must satisfy, checked on every shard's
// decoded values (the writer checks its batches so).
enum class Rule { None, Index, Offsets, Species };

bool is_electron(int species)
{
   const Particle* p = find_particle(species);
   return p && p->electron;
}

struct Column {
   OutputDataset d;
   Rule rule = Rule::None;
   hid_t memory_type = H5I_INVALID_HID; // of a value, for HDF5's reads
   std::uint64_t values = 0;           // known so far: the extent of the dataset
   std::uint64_t written = 0;          // values in the chunks written
   std::vector<unsigned char> pending; // values of the next chunk (fewer than a chunk), raw
};

// One chunk of the output to write: a shard's stored bytes, or values to
// encode.
struct OutChunk {
   std::uint64_t offset;
   const std::vector<unsigned char>* stored; // as read, when copied
   std::size_t stored_bytes;
   std::size_t slot; // of the values to encode, when not copied
};

std::string damaged_chunk(const std::string& what, std::uint64_t start)
{
   return what + " has a damaged chunk (of the values from " + std::to_string(start) +
          "): its checksum, stream or length does not hold";
}

// Chunks that deflate made larger than this cannot be real.
std::size_t max_stored_bytes(std::size_t chunk_bytes) { return 2 * stored_chunk_bound(chunk_bytes) + 1024; }

template <class T>
Column make_column(hid_t file, const char* name, const char* units, std::uint64_t chunk, unsigned level, Rule rule)
{
   Column c;
   c.d = create_output_dataset(file, name, units, ColumnTypes<T>::file(), sizeof(T), chunk, level);
   c.rule = rule;
   c.memory_type = ColumnTypes<T>::memory();
   c.pending.reserve(c.d.chunk_bytes());
   return c;
}

} // namespace

struct TrackFileMerger::Impl {
   AtomicOutput output;
   Hid file;
   int version = kFormatVersion;
   std::uint64_t first = 0;
   std::uint64_t tracks_written = 0, points_written = 0;
   std::uint64_t primaries_written = 0; // tracks of track_id 0: the indices used so far
   std::uint64_t copied = 0, encoded = 0;
   bool failed = false;
   std::vector<Column> points, tracks;
   Column offsets;
   WorkerPool pool;
   // A group of a shard's chunks: their stored bytes and values. Two, one
   // read while the other is decoded.
   struct Group {
      std::vector<std::vector<unsigned char>> in, values;
      std::vector<std::size_t> bytes;
      std::vector<unsigned> masks;
      std::vector<char> decoded;
      std::uint64_t j0 = 0;
      std::size_t n = 0;
      void resize(std::size_t g)
      {
         if (in.size() >= g) return;
         in.resize(g), values.resize(g), bytes.resize(g), masks.resize(g), decoded.resize(g);
      }
   } groups[2];
   // The output chunks of a group, in order, and the values and stored
   // bytes of those encoded; per thread a scratch buffer. Reused throughout.
   std::vector<OutChunk> out;
   std::vector<std::vector<unsigned char>> out_values, out_stored, scratch;

   Impl(const std::string& path, bool overwrite, unsigned threads)
      : output(path, overwrite), pool(threads ? threads : std::max(1u, std::thread::hardware_concurrency()))
   {
   }

   std::size_t group() const { return 4 * std::size_t{pool.size()}; }

   std::vector<Column*> columns()
   {
      std::vector<Column*> all;
      for (auto& c : points) all.push_back(&c);
      all.push_back(&offsets);
      for (auto& c : tracks) all.push_back(&c);
      return all;
   }

   // Checks and rebases the decoded values [from, to) of a shard's
   // dataset, at `at` in it, as the column's rule asks.
   void apply_rule(const Column& c, const std::string& what, const SampleInfo& shard, std::uint64_t at,
                   unsigned char* data, std::size_t from, std::size_t to, std::uint64_t& last_offset) const
   {
      if (c.rule == Rule::None) return;
      if (c.rule == Rule::Species) {
         for (std::size_t i = from; i < to; ++i) {
            std::int32_t v;
            std::memcpy(&v, data + 4 * i, 4);
            // From format version 3 a primary's delta rays are electrons among
            // its rows (the check of the shard matched them to their trees).
            if (v != shard.options.species && !(shard.format_version >= 3 && is_electron(v)))
               throw IoError(what + " holds " + std::to_string(v) + " at track " + std::to_string(at + i) +
                             ", not the attribute species of the run" +
                             (shard.format_version >= 3 ? " nor an electron's" : ""));
         }
         return;
      }
      for (std::size_t i = from; i < to; ++i) {
         std::uint64_t v;
         std::memcpy(&v, data + 8 * i, 8);
         const std::uint64_t position = at + i;
         if (c.rule == Rule::Index) {
            check_index(what, shard, position, v, last_offset);
            continue;
         }
         if ((position == 0 && v != 0) || v < last_offset || v > shard.points)
            throw IoError(what + " does not run from 0 to the points without decreasing (at track " +
                          std::to_string(position) + ")");
         if (position == shard.tracks && v != shard.points)
            throw IoError(what + " does not end at the number of points");
         last_offset = v;
         v += points_written;
         std::memcpy(data + 8 * i, &v, 8);
      }
   }

   // Before format version 3 every track is a primary: track k has the
   // sample's index first + k. From version 3 a primary's delta rays follow
   // it with its index, so the indices run from `first` in steps of 0 or 1
   // up to the shard's last primary (the trees themselves were checked
   // with the shard).
   static void check_index(const std::string& what, const SampleInfo& shard, std::uint64_t position, std::uint64_t v,
                           std::uint64_t& last)
   {
      const bool trees = shard.format_version >= 3;
      const bool fits = trees ? (position == 0 ? v == shard.first : v == last || v == last + 1) &&
                                   v < shard.first + shard.primaries
                              : v == shard.first + position;
      if (!fits)
         throw IoError(what + " holds " + std::to_string(v) + " at track " + std::to_string(position) +
                       (trees ? ", not the index of its tree's primary" :
                                ", not the sample's index " + std::to_string(shard.first + position)));
      last = v;
   }

   // Appends the values [skip, size) of dataset `name` of the shard to the
   // column. Returns false if stopped.
   bool merge_dataset(hid_t shard_file, const std::string& shard_path, const SampleInfo& shard, Column& c,
                      const std::string& name, std::uint64_t size, std::uint64_t skip,
                      const std::function<bool()>& keep_going)
   {
      const std::string what = shard_path + ": dataset " + name;
      Hid d = dataset_handle(H5Dopen2(shard_file, name.c_str(), H5P_DEFAULT), "cannot open " + what);
      Hid dcpl = plist_handle(H5Dget_create_plist(d.get()), what);
      const StoredLayout layout = stored_layout(dcpl.get());
      const std::size_t vs = c.d.value_size;
      // A dataset not chunked (never written so, but readable) is read in
      // slices of the output's chunk size through HDF5.
      const bool chunked = layout.chunk > 0;
      const std::uint64_t cs = chunked ? layout.chunk : c.d.chunk;
      const bool decodable = chunked && layout.known;
      const bool copyable = decodable && cs == c.d.chunk && c.rule != Rule::Offsets &&
                            (c.d.level == 0 ? !layout.deflated : layout.deflated && layout.level == c.d.level);
      const std::size_t in_bytes = cs * vs;
      const std::size_t max_stored = max_stored_bytes(in_bytes);
      const std::uint64_t chunks = (size + cs - 1) / cs;
      const std::size_t g = group();
      if (scratch.size() < pool.size()) scratch.resize(pool.size());
      for (Group& G : groups) G.resize(g);
      std::uint64_t last_offset = 0;

      // The group's stored bytes, through HDF5 (the caller's thread).
      auto read_group = [&](Group& G, std::uint64_t j0) {
         G.j0 = j0;
         G.n = static_cast<std::size_t>(std::min<std::uint64_t>(g, chunks - j0));
         for (std::size_t k = 0; k < G.n && chunked; ++k) {
            const hsize_t offset = (j0 + k) * cs;
            hsize_t bytes = 0;
            check_status(H5Dget_chunk_storage_size(d.get(), &offset, &bytes), "cannot read " + what);
            if (bytes > max_stored)
               throw IoError(what + " has a chunk of " + std::to_string(bytes) + " bytes, more than its values make");
            G.in[k].resize(static_cast<std::size_t>(bytes));
            std::uint32_t mask = 0;
            check_status(H5Dread_chunk(d.get(), H5P_DEFAULT, &offset, &mask, G.in[k].data()), "cannot read " + what);
            G.bytes[k] = static_cast<std::size_t>(bytes);
            G.masks[k] = mask;
         }
      };
      // Decoded, checksums first, on the threads (no HDF5).
      auto decode_group = [&](Group& G) {
         pool.run(G.n, [&](unsigned worker, std::size_t k) {
            G.values[k].resize(in_bytes);
            // Whether the chunk may be copied as stored, if it falls on a
            // whole chunk of the output: only then is its stream's own
            // checksum needed too.
            const bool may_copy = copyable && (G.j0 + k + 1) * cs <= size;
            G.decoded[k] = decodable && G.masks[k] == 0 &&
                           decode_chunk(G.in[k].data(), G.bytes[k], cs, vs, layout.deflated, scratch[worker],
                                        G.values[k].data(), may_copy);
         });
      };
      // What the filters stored otherwise (other filters, a chunk whose
      // filters were skipped) is read through HDF5, as the shard's check
      // read it. A chunk stored as the writer stores it that does not
      // decode (its checksum, stream or length damaged) is refused here:
      // HDF5's filters would inflate whatever a checksum that holds covers.
      auto read_undecoded = [&](Group& G) {
         for (std::size_t k = 0; k < G.n; ++k) {
            if (G.decoded[k]) continue;
            const hsize_t start = (G.j0 + k) * cs, count = std::min<std::uint64_t>(cs, size - start);
            if (decodable && G.masks[k] == 0) throw IoError(damaged_chunk(what, start));
            Hid file_space = space_handle(H5Dget_space(d.get()), what);
            check_status(H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, &start, nullptr, &count, nullptr), what);
            Hid mem_space = space_handle(H5Screate_simple(1, &count, nullptr), what);
            check_status(
               H5Dread(d.get(), c.memory_type, mem_space.get(), file_space.get(), H5P_DEFAULT, G.values[k].data()),
               "cannot read " + what);
         }
      };
      // Checked, cut into the output's chunks and those encoded (no HDF5).
      auto finish_group = [&](Group& G) {
         out.clear();
         std::size_t slots = 0;
         for (std::size_t k = 0; k < G.n; ++k) {
            const std::uint64_t start = (G.j0 + k) * cs;
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(cs, size - start));
            const std::size_t from =
               start < skip ? static_cast<std::size_t>(std::min<std::uint64_t>(skip - start, count)) : 0;
            apply_rule(c, what, shard, start, G.values[k].data(), 0, count, last_offset);
            if (copyable && G.decoded[k] && from == 0 && count == cs && c.pending.empty()) {
               out.push_back({c.written + out.size() * c.d.chunk, &G.in[k], G.bytes[k], 0});
               continue;
            }
            const unsigned char* p = G.values[k].data() + from * vs;
            std::size_t left = (count - from) * vs;
            while (left > 0) {
               const std::size_t take = std::min(left, c.d.chunk_bytes() - c.pending.size());
               c.pending.insert(c.pending.end(), p, p + take);
               p += take;
               left -= take;
               if (c.pending.size() == c.d.chunk_bytes()) {
                  if (out_values.size() <= slots) out_values.resize(slots + 1), out_stored.resize(slots + 1);
                  std::swap(out_values[slots], c.pending);
                  c.pending.clear();
                  c.pending.reserve(c.d.chunk_bytes());
                  out.push_back({c.written + out.size() * c.d.chunk, nullptr, 0, slots++});
               }
            }
         }
         std::vector<std::size_t> to_encode;
         for (std::size_t k = 0; k < out.size(); ++k)
            if (!out[k].stored) to_encode.push_back(k);
         pool.run(to_encode.size(), [&](unsigned worker, std::size_t e) {
            const OutChunk& o = out[to_encode[e]];
            encode_stored_chunk(c.d, out_values[o.slot].data(), false, scratch[worker], out_stored[o.slot]);
         });
         c.values = c.written + out.size() * c.d.chunk + c.pending.size() / vs;
      };

      // Reading and writing (HDF5, on this thread) overlap the threads'
      // work: group i + 1 is read while group i is finished, and group i is
      // written while group i + 1 is decoded. A future's end waits for its
      // work, so that nothing runs on past an exception or a stop.
      const std::uint64_t ngroups = (chunks + g - 1) / g;
      if (ngroups == 0) return true;
      read_group(groups[0], 0);
      std::future<void> decoding = std::async(std::launch::async, [&] { decode_group(groups[0]); });
      for (std::uint64_t i = 0; i < ngroups; ++i) {
         Group& now = groups[i % 2];
         Group& next = groups[(i + 1) % 2];
         decoding.get();
         if (keep_going && !keep_going()) return false;
         read_undecoded(now);
         std::future<void> finishing = std::async(std::launch::async, [&] { finish_group(now); });
         const bool more = i + 1 < ngroups;
         if (more) read_group(next, (i + 1) * g);
         finishing.get();
         if (more) decoding = std::async(std::launch::async, [&] { decode_group(next); });
         write_chunks(c, out);
      }
      return true;
   }

   void write_chunks(Column& c, const std::vector<OutChunk>& out)
   {
      if (out.empty()) return;
      const std::string what = "cannot write dataset " + c.d.name;
      const hsize_t extent = c.values;
      check_status(H5Dset_extent(c.d.id.get(), &extent), what);
      for (const OutChunk& o : out) {
         const hsize_t offset = o.offset;
         const std::vector<unsigned char>& bytes = o.stored ? *o.stored : out_stored[o.slot];
         const std::size_t n = o.stored ? o.stored_bytes : bytes.size();
         check_status(H5Dwrite_chunk(c.d.id.get(), H5P_DEFAULT, 0, &offset, n, bytes.data()), what);
         ++(o.stored ? copied : encoded);
      }
      c.written += out.size() * c.d.chunk;
   }
};

TrackFileMerger::TrackFileMerger(const std::string& path, const SampleInfo& info, bool overwrite, WriterSettings s)
   : fImpl(std::make_unique<Impl>(path, overwrite, s.threads))
{
   check_output_settings("TrackFileMerger", s, info.format_version);
   silence_hdf5_errors();
   Impl& m = *fImpl;
   m.first = info.first;
   m.version = info.format_version;
   m.file = create_track_file(m.output.temp_path(), true);
   write_sample_attributes(m.file.get(), info);
   const hid_t f = m.file.get();
   // The datasets in the writer's order, with its settings.
   for_each_point_dataset(m.version, [&](const ColumnInfo& c, auto member) {
      m.points.push_back(make_column<column_value_t<decltype(member)>>(f, c.name, c.unit, s.point_chunk,
                                                                       s.deflate_level, Rule::None));
   });
   m.offsets = make_column<std::uint64_t>(f, "offsets", "points", s.track_chunk, s.deflate_level, Rule::Offsets);
   for_each_track_dataset(m.version, [&](const ColumnInfo& c, auto member) {
      Rule rule = Rule::None;
      if constexpr (std::is_same_v<decltype(member), std::vector<std::uint64_t> TrackBatch::*>)
         if (member == &TrackBatch::index) rule = Rule::Index;
      if constexpr (std::is_same_v<decltype(member), std::vector<int> TrackBatch::*>)
         if (member == &TrackBatch::species) rule = Rule::Species;
      m.tracks.push_back(
         make_column<column_value_t<decltype(member)>>(f, c.name, c.unit, s.track_chunk, s.deflate_level, rule));
   });
   // The offset of the first track; each shard's own first offset (0) is
   // left out.
   m.offsets.pending.assign(sizeof(std::uint64_t), 0);
   m.offsets.values = 1;
}

TrackFileMerger::~TrackFileMerger()
{
   silence_hdf5_errors(); // closing a failed file reports more failures
}

bool TrackFileMerger::append(const std::string& path, const std::function<bool(std::uint64_t)>& keep_going)
{
   silence_hdf5_errors();
   Impl& m = *fImpl;
   if (m.failed) throw IoError("cannot write " + m.output.temp_path() + ": an earlier write failed");
   if (!m.file) throw std::logic_error("TrackFileMerger::append after commit");
   try {
      SampleInfo shard;
      {
         // The layout checked again, as the reader checks any file.
         const TrackFileReader reader(path);
         shard = reader.info();
      }
      if (shard.format_version != m.version)
         throw IoError(path + ": format version " + std::to_string(shard.format_version) + ", the merge's is " +
                       std::to_string(m.version));
      if (shard.first != m.first + m.primaries_written)
         throw IoError(path + ": its first track has index " + std::to_string(shard.first) + ", the sample's next is " +
                       std::to_string(m.first + m.primaries_written));
      Hid file = file_handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), "cannot open " + path);
      const std::size_t datasets = m.points.size() + 1 + m.tracks.size();
      std::size_t done = 0;
      auto more = [&] { return !keep_going || keep_going(m.tracks_written + shard.tracks * done / datasets); };
      bool going = true;
      std::size_t k = 0;
      for_each_point_dataset(m.version, [&](const ColumnInfo& c, auto) {
         if (going) going = m.merge_dataset(file.get(), path, shard, m.points[k], c.name, shard.points, 0, more);
         ++k, ++done;
      });
      if (going) going = m.merge_dataset(file.get(), path, shard, m.offsets, "offsets", shard.tracks + 1, 1, more);
      ++done;
      k = 0;
      for_each_track_dataset(m.version, [&](const ColumnInfo& c, auto) {
         if (going) going = m.merge_dataset(file.get(), path, shard, m.tracks[k], c.name, shard.tracks, 0, more);
         ++k, ++done;
      });
      if (!going) {
         m.failed = true; // the columns are no longer of one length
         return false;
      }
      m.tracks_written += shard.tracks;
      m.primaries_written += shard.primaries;
      m.points_written += shard.points;
   } catch (...) {
      m.failed = true;
      throw;
   }
   return true;
}

void TrackFileMerger::commit()
{
   silence_hdf5_errors();
   Impl& m = *fImpl;
   if (m.failed) throw IoError("cannot write " + m.output.temp_path() + ": an earlier write failed");
   if (!m.file) throw std::logic_error("TrackFileMerger::commit twice");
   try {
      // The last chunks, zero-padded as the writer pads them; the extents
      // cover the values only.
      for (Column* c : m.columns()) {
         const std::string what = "cannot write dataset " + c->d.name;
         if (!c->pending.empty()) {
            c->pending.resize(c->d.chunk_bytes(), 0);
            std::vector<unsigned char> scratch, stored;
            encode_stored_chunk(c->d, c->pending.data(), true, scratch, stored);
            const hsize_t extent = c->values, offset = c->written;
            check_status(H5Dset_extent(c->d.id.get(), &extent), what);
            check_status(H5Dwrite_chunk(c->d.id.get(), H5P_DEFAULT, 0, &offset, stored.size(), stored.data()), what);
            ++m.encoded;
         }
         const hsize_t extent = c->values;
         check_status(H5Dset_extent(c->d.id.get(), &extent), what);
         c->d.id.close(what);
      }
      write_sample_totals(m.file.get(), m.version, m.tracks_written, m.primaries_written, m.points_written);
      check_status(H5Fflush(m.file.get(), H5F_SCOPE_LOCAL), "cannot write " + m.output.temp_path());
      m.file.close("cannot write " + m.output.temp_path());
   } catch (...) {
      m.failed = true;
      throw;
   }
   m.output.commit();
}

void TrackFileMerger::check_storage(const std::string& path)
{
   silence_hdf5_errors();
   SampleInfo shard;
   {
      const TrackFileReader reader(path);
      shard = reader.info();
   }
   Hid file = file_handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), "cannot open " + path);
   std::vector<unsigned char> stored, values;
   // HDF5's part of append(), call for call: the chunk index walked and
   // every chunk's stored bytes read, and through the filters whatever
   // append() reads so (other pipelines, chunks whose filters were skipped,
   // chunks whose checksum fails: HDF5 reports those). The values of the
   // chunks append() decodes itself are checked there.
   auto check = [&](const std::string& name, std::size_t vs, hid_t memory_type, std::uint64_t size) {
      const std::string what = path + ": dataset " + name;
      Hid d = dataset_handle(H5Dopen2(file.get(), name.c_str(), H5P_DEFAULT), "cannot open " + what);
      Hid dcpl = plist_handle(H5Dget_create_plist(d.get()), what);
      const StoredLayout layout = stored_layout(dcpl.get());
      const bool decodable = layout.chunk > 0 && layout.known;
      const std::uint64_t cs = layout.chunk > 0 ? layout.chunk : std::uint64_t{1} << 15;
      const std::size_t max_stored = max_stored_bytes(cs * vs);
      for (std::uint64_t start = 0; start < size; start += cs) {
         if (decodable) {
            const hsize_t offset = start;
            hsize_t bytes = 0;
            check_status(H5Dget_chunk_storage_size(d.get(), &offset, &bytes), "cannot read " + what);
            if (bytes > max_stored)
               throw IoError(what + " has a chunk of " + std::to_string(bytes) + " bytes, more than its values make");
            stored.resize(static_cast<std::size_t>(bytes));
            std::uint32_t mask = 0;
            check_status(H5Dread_chunk(d.get(), H5P_DEFAULT, &offset, &mask, stored.data()), "cannot read " + what);
            if (mask == 0 && stored_checksum_holds(stored.data(), stored.size())) continue;
         }
         const hsize_t first = start, count = std::min<std::uint64_t>(cs, size - start);
         values.resize(static_cast<std::size_t>(count) * vs);
         Hid file_space = space_handle(H5Dget_space(d.get()), what);
         check_status(H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, &first, nullptr, &count, nullptr), what);
         Hid mem_space = space_handle(H5Screate_simple(1, &count, nullptr), what);
         check_status(H5Dread(d.get(), memory_type, mem_space.get(), file_space.get(), H5P_DEFAULT, values.data()),
                      "cannot read " + what);
      }
   };
   for_each_point_dataset(shard.format_version, [&](const ColumnInfo& c, auto member) {
      using T = column_value_t<decltype(member)>;
      check(c.name, sizeof(T), ColumnTypes<T>::memory(), shard.points);
   });
   check("offsets", sizeof(std::uint64_t), ColumnTypes<std::uint64_t>::memory(), shard.tracks + 1);
   for_each_track_dataset(shard.format_version, [&](const ColumnInfo& c, auto member) {
      using T = column_value_t<decltype(member)>;
      check(c.name, sizeof(T), ColumnTypes<T>::memory(), shard.tracks);
   });
}

std::uint64_t TrackFileMerger::tracks_written() const { return fImpl->tracks_written; }
std::uint64_t TrackFileMerger::points_written() const { return fImpl->points_written; }
const std::string& TrackFileMerger::temp_path() const { return fImpl->output.temp_path(); }
std::uint64_t TrackFileMerger::chunks_copied() const { return fImpl->copied; }
std::uint64_t TrackFileMerger::chunks_encoded() const { return fImpl->encoded; }

} // namespace Tesrak::io
