#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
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
#include "io/TaskQueue.h"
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

struct InChunk;

// Values [from, from + bytes) of a decoded chunk of a shard.
struct Piece {
   InChunk* k = nullptr;
   std::size_t from = 0, bytes = 0;
};

struct Column {
   OutputDataset d;
   Rule rule = Rule::None;
   hid_t memory_type = H5I_INVALID_HID; // of a value, for HDF5's reads
   std::uint64_t values = 0;           // known so far: the extent of the dataset
   std::uint64_t written = 0;          // values in the chunks written
   std::uint64_t assembled = 0;        // values in the chunks complete (written or on their way)
   std::uint64_t extent = 0;           // of the dataset in the file
   // The values of the next chunk (fewer than a chunk): `pending`, raw,
   // then the pieces of decoded shard chunks, gathered by the task that
   // encodes the chunk once it is complete.
   UnsharedBytes pending;
   std::vector<Piece> pieces;
   std::size_t piece_bytes = 0;
   std::size_t queued() const { return pending.size() + piece_bytes; }
};

std::string damaged_chunk(const std::string& what, std::uint64_t start)
{
   return what + " has a damaged chunk (of the values from " + std::to_string(start) +
          "): its checksum, stream or length does not hold";
}

// The most chunks of a shard's dataset whose places are asked of HDF5 for
// the workers' reads: HDF5 1.10 finds a chunk's place by walking the chunk
// index from its start (H5Dget_chunk_info_by_coord), so that the walks of
// a dataset of n chunks cost n^2 / 2 steps, about 0.05 s a dataset at 1500
// chunks. Larger datasets are read through H5Dread_chunk, as a whole-run
// file of one shard has them.
constexpr std::uint64_t kLocatedChunks = 512;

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

// A shard's dataset being merged.
struct Source {
   Column* c = nullptr;
   std::string what;
   Hid d;
   std::uint64_t size = 0, skip = 0, cs = 0, chunks = 0;
   bool chunked = false, decodable = false, copyable = false, deflated = false;
   std::size_t in_bytes = 0, max_stored = 0;
   std::uint64_t last_offset = 0; // of the offsets' and indices' checks
   // The shard file opened for the workers' reads of its chunks, or -1
   // (then HDF5 reads them on the calling thread), and its size.
   int fd = -1;
   std::uint64_t file_bytes = 0;
   // Whether decoded chunks go into the output's chunks as pieces: when
   // they are about as large as those, so that an output chunk holds few
   // of them alive.
   bool by_pieces = false;
};

// A chunk of a shard: its stored bytes as read, then its values.
struct InChunk {
   UnsharedBytes in, values;
   std::size_t bytes = 0;
   unsigned mask = 0;
   std::size_t source = 0;
   std::uint64_t j = 0;
   std::uint64_t address = 0; // in the file, where a worker reads it (`direct`)
   bool direct = false;
   bool decoded = false;
   bool ready = false; // decoded or not, under the merger's mutex
   // The calling thread's hold and the output chunks (or a column's
   // pending values) holding pieces of it, under the merger's mutex: at 0
   // it is free again.
   unsigned uses = 0;
};

// A chunk of the output: its values (those before its pieces, or all of
// them) and stored bytes.
struct OutChunk {
   UnsharedBytes values, prefix, stored;
   std::vector<Piece> pieces;
   Column* c = nullptr;
   std::uint64_t offset = 0;
   bool copied = false;
   bool ready = false; // encoded, under the merger's mutex
   std::exception_ptr error;
};

// Reads n bytes at `at`; false if the file ends before them or a read fails.
bool pread_all(int fd, unsigned char* p, std::size_t n, std::uint64_t at)
{
   while (n > 0) {
      const ssize_t done = ::pread(fd, p, std::min<std::size_t>(n, std::size_t{1} << 30), static_cast<off_t>(at));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return false;
      p += done, n -= static_cast<std::size_t>(done), at += static_cast<std::uint64_t>(done);
   }
   return true;
}

// The shard file opened again for reads beside HDF5's, if it is the very
// file HDF5 has open through its default driver (same device and inode)
// and its addresses are offsets in it (no user block before HDF5's part);
// -1 otherwise.
class ShardFile {
public:
   ShardFile(const std::string& path, hid_t file)
   {
      void* handle = nullptr;
      hsize_t user_block = 1;
      Hid fcpl(H5Fget_create_plist(file), H5Pclose), fapl(H5Fget_access_plist(file), H5Pclose);
      if (fcpl.get() < 0 || H5Pget_userblock(fcpl.get(), &user_block) < 0 || user_block != 0) return;
      // Only the default driver's handle is a descriptor.
      if (fapl.get() < 0 || H5Pget_driver(fapl.get()) != H5FD_SEC2) return;
      if (H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) < 0 || !handle) return;
      struct stat theirs {}, ours {};
      if (::fstat(*static_cast<int*>(handle), &theirs) != 0) return;
      // Non-blocking: a path replaced by a FIFO meanwhile never holds the open.
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd_ < 0) return;
      if (::fstat(fd_, &ours) != 0 || ours.st_dev != theirs.st_dev || ours.st_ino != theirs.st_ino ||
          !S_ISREG(ours.st_mode)) {
         ::close(fd_);
         fd_ = -1;
         return;
      }
      bytes_ = static_cast<std::uint64_t>(ours.st_size);
   }
   ~ShardFile()
   {
      if (fd_ >= 0) ::close(fd_);
   }
   ShardFile(const ShardFile&) = delete;
   ShardFile& operator=(const ShardFile&) = delete;
   int fd() const { return fd_; }
   std::uint64_t bytes() const { return bytes_; }

private:
   int fd_ = -1;
   std::uint64_t bytes_ = 0;
};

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
   // The chunks in flight and those free, kept for the merger's life (fresh
   // large buffers cost page faults); per worker a scratch buffer.
   std::vector<std::unique_ptr<InChunk>> in_chunks;
   std::vector<std::unique_ptr<OutChunk>> out_chunks;
   std::vector<InChunk*> free_in;
   std::vector<OutChunk*> free_out;
   std::vector<UnsharedBytes> scratch;
   UnsharedBytes own_scratch; // of this thread's decoding
   std::mutex mutex;
   std::condition_variable ready;
   TaskQueue tasks; // last: its threads end first

   Impl(const std::string& path, bool overwrite, unsigned threads)
      : output(path, overwrite), tasks(threads ? threads : std::max(1u, std::thread::hardware_concurrency()))
   {
      scratch.resize(tasks.size());
   }

   // Chunks read ahead of the one taken into the output, and output chunks
   // ahead of the one written: enough to keep every thread busy, few
   // enough to bound the memory (about half a megabyte each; the input
   // chunks whose pieces output chunks in flight hold, up to three each,
   // come on top).
   std::size_t window() const { return 4 * std::size_t{tasks.size()} + 4; }

   std::vector<Column*> columns()
   {
      std::vector<Column*> all;
      for (auto& c : points) all.push_back(&c);
      all.push_back(&offsets);
      for (auto& c : tracks) all.push_back(&c);
      return all;
   }

   InChunk* take_in()
   {
      std::lock_guard<std::mutex> lock(mutex);
      if (free_in.empty()) {
         in_chunks.push_back(std::make_unique<InChunk>());
         free_in.push_back(in_chunks.back().get());
      }
      InChunk* k = free_in.back();
      free_in.pop_back();
      k->ready = k->decoded = k->direct = false;
      k->uses = 1;
      return k;
   }

   OutChunk* take_out()
   {
      if (free_out.empty()) {
         out_chunks.push_back(std::make_unique<OutChunk>());
         free_out.push_back(out_chunks.back().get());
      }
      OutChunk* o = free_out.back();
      free_out.pop_back();
      o->ready = o->copied = false;
      o->error = nullptr;
      o->pieces.clear();
      return o;
   }

   // Under the mutex.
   void release_locked(InChunk* k)
   {
      if (--k->uses == 0) free_in.push_back(k);
   }

   void release(InChunk* k)
   {
      std::lock_guard<std::mutex> lock(mutex);
      release_locked(k);
   }

   // The column's pending pieces copied into its pending values.
   void gather_pending(Column& c)
   {
      for (const Piece& p : c.pieces) {
         c.pending.insert(c.pending.end(), p.k->values.data() + p.from, p.k->values.data() + p.from + p.bytes);
         release(p.k);
      }
      c.pieces.clear();
      c.piece_bytes = 0;
   }

   // The values of a complete output chunk, gathered from its pieces (on
   // the worker that encodes it).
   static const unsigned char* gather(OutChunk& o)
   {
      if (o.pieces.empty()) return o.prefix.data();
      o.values.resize(o.c->d.chunk_bytes());
      unsigned char* p = o.values.data();
      std::memcpy(p, o.prefix.data(), o.prefix.size());
      p += o.prefix.size();
      for (const Piece& piece : o.pieces) {
         std::memcpy(p, piece.k->values.data() + piece.from, piece.bytes);
         p += piece.bytes;
      }
      return o.values.data();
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

   // The dataset `name` of the shard, whose values [skip, size) go to the
   // column.
   Source open_source(hid_t shard_file, const ShardFile& reads, const std::string& shard_path, Column& c,
                      const std::string& name, std::uint64_t size, std::uint64_t skip)
   {
      Source s;
      s.c = &c;
      s.fd = reads.fd();
      s.file_bytes = reads.bytes();
      s.what = shard_path + ": dataset " + name;
      s.d = dataset_handle(H5Dopen2(shard_file, name.c_str(), H5P_DEFAULT), "cannot open " + s.what);
      Hid dcpl = plist_handle(H5Dget_create_plist(s.d.get()), s.what);
      const StoredLayout layout = stored_layout(dcpl.get());
      // A dataset not chunked (never written so, but readable) is read in
      // slices of the output's chunk size through HDF5.
      s.chunked = layout.chunk > 0;
      s.cs = s.chunked ? layout.chunk : c.d.chunk;
      s.decodable = s.chunked && layout.known;
      s.deflated = layout.deflated;
      s.copyable = s.decodable && s.cs == c.d.chunk && c.rule != Rule::Offsets &&
                   (c.d.level == 0 ? !layout.deflated : layout.deflated && layout.level == c.d.level);
      s.in_bytes = s.cs * c.d.value_size;
      s.max_stored = max_stored_bytes(s.in_bytes);
      s.by_pieces = 2 * s.in_bytes >= c.d.chunk_bytes() && s.in_bytes <= 2 * c.d.chunk_bytes();
      s.size = size;
      s.skip = skip;
      s.chunks = (size + s.cs - 1) / s.cs;
      return s;
   }

   bool is_ready(const bool& flag)
   {
      std::lock_guard<std::mutex> lock(mutex);
      return flag;
   }

   // The stored bytes of chunk j of the source through HDF5, on this thread.
   void read_stored(Source& s, InChunk* k)
   {
      const hsize_t offset = k->j * s.cs;
      hsize_t bytes = 0;
      check_status(H5Dget_chunk_storage_size(s.d.get(), &offset, &bytes), "cannot read " + s.what);
      if (bytes > s.max_stored)
         throw IoError(s.what + " has a chunk of " + std::to_string(bytes) + " bytes, more than its values make");
      k->in.resize(static_cast<std::size_t>(bytes));
      std::uint32_t mask = 0;
      check_status(H5Dread_chunk(s.d.get(), H5P_DEFAULT, &offset, &mask, k->in.data()), "cannot read " + s.what);
      k->bytes = static_cast<std::size_t>(bytes);
      k->mask = mask;
      k->direct = false;
   }

   // Where chunk j of the source lies in the shard file, if a worker may
   // read it there: a chunk the filters stored whole (mask 0), of no more
   // bytes than its values make, within the file. Anything else is read
   // through HDF5 on this thread, which reports what is wrong with it.
   bool locate(const Source& s, InChunk* k) const
   {
#if H5_VERSION_GE(1, 10, 5)
      if (s.fd < 0 || !s.decodable || s.chunks > kLocatedChunks) return false;
      const hsize_t offset = k->j * s.cs;
      unsigned mask = 0;
      haddr_t address = HADDR_UNDEF;
      hsize_t bytes = 0;
      if (H5Dget_chunk_info_by_coord(s.d.get(), &offset, &mask, &address, &bytes) < 0) return false;
      if (mask != 0 || address == HADDR_UNDEF || bytes == 0 || bytes > s.max_stored || address > s.file_bytes ||
          bytes > s.file_bytes - address)
         return false;
      k->address = address;
      k->bytes = static_cast<std::size_t>(bytes);
      k->mask = 0;
      k->direct = true;
      return true;
#else
      (void)s;
      (void)k;
      return false;
#endif
   }

   // Chunk j of the source: its stored bytes read (by a worker from the
   // file where HDF5 says they lie, or through HDF5 on this thread), then
   // decoded, checksum first, on a worker.
   InChunk* read_chunk(Source& s, std::size_t source, std::uint64_t j)
   {
      InChunk* k = take_in();
      k->source = source;
      k->j = j;
      k->bytes = 0;
      k->mask = 0;
      if (s.chunked && !locate(s, k)) read_stored(s, k);
      if (!s.decodable || k->mask != 0) {
         k->ready = true;
         return k;
      }
      // Whether the chunk may be copied as stored, if it falls on a whole
      // chunk of the output: only then is its stream's own checksum needed.
      const bool may_copy = s.copyable && (j + 1) * s.cs <= s.size;
      tasks.submit([this, k, &s, may_copy](unsigned worker) {
         bool decoded = false;
         try {
            bool read = true;
            if (k->direct) {
               k->in.resize(k->bytes);
               read = pread_all(s.fd, k->in.data(), k->bytes, k->address);
            }
            if (read) {
               k->values.resize(s.in_bytes);
               decoded = decode_chunk(k->in.data(), k->bytes, s.cs, s.c->d.value_size, s.deflated, scratch[worker],
                                      k->values.data(), may_copy);
            }
         } catch (...) {
            decoded = false; // out of memory: the chunk is read through HDF5, or refused
         }
         std::lock_guard<std::mutex> lock(mutex);
         k->decoded = decoded;
         k->ready = true;
         ready.notify_all();
      });
      return k;
   }

   // Queues the complete chunk `o` for encoding, its pieces gathered first.
   void encode_out(OutChunk* o)
   {
      tasks.submit([this, o](unsigned worker) {
         std::exception_ptr error;
         try {
            encode_stored_chunk(o->c->d, gather(*o), false, scratch[worker], o->stored);
         } catch (...) {
            error = std::current_exception();
         }
         std::lock_guard<std::mutex> lock(mutex);
         for (const Piece& p : o->pieces) release_locked(p.k);
         o->pieces.clear();
         o->error = error;
         o->ready = true;
         ready.notify_all();
      });
   }

   // The column's pending values, complete, made an output chunk.
   OutChunk* complete(Column& c, std::deque<OutChunk*>& writing)
   {
      OutChunk* o = take_out();
      o->c = &c;
      o->offset = c.assembled;
      std::swap(o->prefix, c.pending);
      c.pending.clear();
      c.pending.reserve(c.d.chunk_bytes());
      std::swap(o->pieces, c.pieces);
      c.pieces.clear();
      c.piece_bytes = 0;
      c.assembled += c.d.chunk;
      writing.push_back(o);
      return o;
   }

   // A chunk read and decoded, checked and cut into the output's chunks;
   // those complete are encoded on the workers or copied as stored. The
   // cut itself is the encoding tasks' (they gather the pieces).
   void assemble(InChunk* k, Source& s, const SampleInfo& shard, std::deque<OutChunk*>& writing)
   {
      Column& c = *s.c;
      const std::size_t vs = c.d.value_size;
      const std::uint64_t start = k->j * s.cs;
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(s.cs, s.size - start));
      if (k->direct && !k->decoded) {
         // Read where HDF5 said but short or not decodable: read again
         // through HDF5, as the shard's check read it, and decoded here.
         read_stored(s, k);
         if (k->mask == 0) {
            k->values.resize(s.in_bytes);
            const bool may_copy = s.copyable && (k->j + 1) * s.cs <= s.size;
            k->decoded = decode_chunk(k->in.data(), k->bytes, s.cs, vs, s.deflated, own_scratch, k->values.data(),
                                      may_copy);
         }
      }
      if (!k->decoded) {
         // What the filters stored otherwise (other filters, a chunk whose
         // filters were skipped) is read through HDF5, as the shard's check
         // read it. A chunk stored as the writer stores it that does not
         // decode (its checksum, stream or length damaged) is refused here:
         // HDF5's filters would inflate whatever a checksum that holds covers.
         if (s.decodable && k->mask == 0) throw IoError(damaged_chunk(s.what, start));
         k->values.resize(s.in_bytes);
         const hsize_t first = start, n = count;
         Hid file_space = space_handle(H5Dget_space(s.d.get()), s.what);
         check_status(H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, &first, nullptr, &n, nullptr), s.what);
         Hid mem_space = space_handle(H5Screate_simple(1, &n, nullptr), s.what);
         check_status(
            H5Dread(s.d.get(), c.memory_type, mem_space.get(), file_space.get(), H5P_DEFAULT, k->values.data()),
            "cannot read " + s.what);
      }
      const std::size_t from =
         start < s.skip ? static_cast<std::size_t>(std::min<std::uint64_t>(s.skip - start, count)) : 0;
      apply_rule(c, s.what, shard, start, k->values.data(), 0, count, s.last_offset);
      if (s.copyable && k->decoded && from == 0 && count == s.cs && c.queued() == 0) {
         OutChunk* o = take_out();
         o->c = &c;
         o->offset = c.assembled;
         o->copied = o->ready = true;
         std::swap(o->stored, k->in);
         c.assembled += c.d.chunk;
         writing.push_back(o);
      } else if (s.by_pieces) {
         std::size_t at = from * vs, left = (count - from) * vs;
         while (left > 0) {
            const std::size_t take = std::min(left, c.d.chunk_bytes() - c.queued());
            {
               std::lock_guard<std::mutex> lock(mutex);
               ++k->uses;
            }
            c.pieces.push_back({k, at, take});
            c.piece_bytes += take;
            at += take;
            left -= take;
            if (c.queued() < c.d.chunk_bytes()) break;
            encode_out(complete(c, writing));
         }
      } else {
         gather_pending(c);
         const unsigned char* p = k->values.data() + from * vs;
         std::size_t left = (count - from) * vs;
         while (left > 0) {
            const std::size_t take = std::min(left, c.d.chunk_bytes() - c.pending.size());
            c.pending.insert(c.pending.end(), p, p + take);
            p += take;
            left -= take;
            if (c.pending.size() < c.d.chunk_bytes()) break;
            encode_out(complete(c, writing));
         }
      }
      c.values = c.assembled + c.queued() / vs;
   }

   void write_chunk(OutChunk* o)
   {
      if (o->error) std::rethrow_exception(o->error);
      Column& c = *o->c;
      const std::string what = "cannot write dataset " + c.d.name;
      if (c.extent <= o->offset) {
         const hsize_t extent = c.values;
         check_status(H5Dset_extent(c.d.id.get(), &extent), what);
         c.extent = c.values;
      }
      const hsize_t offset = o->offset;
      check_status(H5Dwrite_chunk(c.d.id.get(), H5P_DEFAULT, 0, &offset, o->stored.size(), o->stored.data()), what);
      ++(o->copied ? copied : encoded);
      c.written += c.d.chunk;
   }

   // Appends the shard's datasets, in order, to the columns: one pipeline
   // through all of them, chunks read (this thread) while earlier ones are
   // decoded and encoded (the workers) and written (this thread, in order,
   // as soon as each is encoded). Returns false if stopped.
   bool merge_shard(const SampleInfo& shard, std::vector<Source>& sources,
                    const std::function<bool(std::size_t)>& keep_going)
   {
      // The chunks in flight when the merge fails or stops stay out of the
      // free lists: the merger takes no more shards.
      std::deque<InChunk*> reading;
      std::deque<OutChunk*> writing;
      // Whatever ends the merge, nothing runs on past it.
      struct Drain {
         TaskQueue& q;
         ~Drain() { q.wait_idle(); }
      } drain{tasks};
      const std::size_t limit = window();
      std::size_t rs = 0, reads = 0;
      std::uint64_t rj = 0;
      auto skip_done = [&] {
         while (rs < sources.size() && rj >= sources[rs].chunks) ++rs, rj = 0;
      };
      skip_done();
      for (;;) {
         bool moved = false;
         while (!writing.empty() && is_ready(writing.front()->ready)) {
            write_chunk(writing.front());
            free_out.push_back(writing.front());
            writing.pop_front();
            moved = true;
         }
         if (!reading.empty() && writing.size() < limit && is_ready(reading.front()->ready)) {
            InChunk* k = reading.front();
            assemble(k, sources[k->source], shard, writing);
            release(k);
            reading.pop_front();
            moved = true;
         }
         if (rs < sources.size() && reading.size() < limit) {
            if (++reads % 16 == 0 && keep_going && !keep_going(rs)) return false;
            reading.push_back(read_chunk(sources[rs], rs, rj));
            ++rj;
            skip_done();
            moved = true;
         }
         if (rs == sources.size() && reading.empty() && writing.empty()) return true;
         if (!moved) {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] {
               return (!writing.empty() && writing.front()->ready) ||
                      (!reading.empty() && writing.size() < limit && reading.front()->ready);
            });
         }
      }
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
      const ShardFile reads(path, file.get());
      std::vector<Source> sources;
      std::size_t k = 0;
      for_each_point_dataset(m.version, [&](const ColumnInfo& c, auto) {
         sources.push_back(m.open_source(file.get(), reads, path, m.points[k++], c.name, shard.points, 0));
      });
      sources.push_back(m.open_source(file.get(), reads, path, m.offsets, "offsets", shard.tracks + 1, 1));
      k = 0;
      for_each_track_dataset(m.version, [&](const ColumnInfo& c, auto) {
         sources.push_back(m.open_source(file.get(), reads, path, m.tracks[k++], c.name, shard.tracks, 0));
      });
      auto more = [&](std::size_t done) {
         return !keep_going || keep_going(m.tracks_written + shard.tracks * done / sources.size());
      };
      const bool going = m.merge_shard(shard, sources, more);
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
         m.gather_pending(*c);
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
   // HDF5's part of append(): the chunk index walked (the reader counts
   // the chunks by a walk of it, as append() places them) and every chunk's
   // stored bytes read, and through the filters whatever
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
