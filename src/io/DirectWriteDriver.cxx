#include "io/DirectWriteDriver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "io/ChunkEncoder.h"
#include "io/Hdf5Handle.h"

namespace Tesrak::io {

// The driver table below is laid out as HDF5 1.10's H5FD_class_t (1.12 and
// 1.14 add members): other versions write through HDF5's default driver.
#if H5_VERS_MAJOR == 1 && H5_VERS_MINOR == 10

namespace {

// O_DIRECT's alignment of offsets, lengths and memory (the largest logical
// block size in use), and the size of each staging buffer: large enough
// that the disk sees long writes, small enough to stay out of the way.
constexpr std::size_t kAlign = 4096;
constexpr std::size_t kStage = std::size_t{8} << 20;
// As sec2's: the largest offset of a signed 64-bit off_t.
constexpr haddr_t kMaxAddr = (haddr_t{1} << 63) - 1;

std::size_t align_up(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

// A staging buffer left out of any child that the process forks (the merge
// forks the checks of its shards as they come), as the merge's chunk
// buffers are: a buffer rewritten all the time would otherwise be copied
// page by page after each fork. Null if refused.
unsigned char* map_stage()
{
   try {
      return static_cast<unsigned char*>(map_unshared(kStage));
   } catch (const std::bad_alloc&) {
      return nullptr;
   }
}

void unmap_stage(unsigned char* p) { unmap_unshared(p, kStage); }

// 0 or the errno of the first failure.
int pwrite_all(int fd, const unsigned char* p, std::size_t n, haddr_t at)
{
   while (n > 0) {
      const ssize_t done = ::pwrite(fd, p, std::min<std::size_t>(n, std::size_t{1} << 30), static_cast<off_t>(at));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return done < 0 ? errno : EIO;
      p += done, n -= static_cast<std::size_t>(done), at += static_cast<haddr_t>(done);
   }
   return 0;
}

// Fails an HDF5 driver call with the reason on HDF5's error stack, where
// the library's errors are read from (an errno of 0: the request itself).
herr_t fail(int err, const char* what)
{
   if (err)
      H5Epush2(H5E_DEFAULT, __FILE__, what, __LINE__, H5E_ERR_CLS, H5E_VFL, H5E_WRITEERROR, "errno = %d, %s", err,
               std::strerror(err));
   else
      H5Epush2(H5E_DEFAULT, __FILE__, what, __LINE__, H5E_ERR_CLS, H5E_VFL, H5E_BADVALUE, "bad request");
   return -1;
}

struct File {
   H5FD_t pub; // first: HDF5 holds the file by it
   int fd = -1;
   int direct = -1; // the same file opened with O_DIRECT, or -1
   haddr_t eoa = 0, eof = 0;
   haddr_t physical = 0; // the file's size as written (the staged blocks end on their alignment)
   dev_t device = 0;
   ino_t inode = 0;
   // The staging buffer being filled holds the file from `base` (aligned)
   // on; its first `high` bytes are defined (written, or zeros in gaps).
   // Every write at or past `base` goes into it, and `base` only grows:
   // what lies past it was never written elsewhere.
   unsigned char* stage[2] = {nullptr, nullptr};
   int current = 0;
   haddr_t base = 0;
   std::size_t high = 0;
   // The other buffer, on its way to the disk.
   std::thread writer;
   std::mutex mutex;
   std::condition_variable changed;
   bool busy = false, quit = false;
   const unsigned char* job = nullptr;
   haddr_t job_at = 0;
   std::size_t job_bytes = 0;
   int error = 0;
};

void write_jobs(File* f)
{
   std::unique_lock<std::mutex> lock(f->mutex);
   for (;;) {
      f->changed.wait(lock, [&] { return f->quit || f->job; });
      if (!f->job) return;
      const unsigned char* p = f->job;
      const haddr_t at = f->job_at;
      const std::size_t n = f->job_bytes;
      lock.unlock();
      int err = pwrite_all(f->direct, p, n, at);
      // A file system may refuse O_DIRECT only when writing: the same bytes
      // then go through the page cache.
      if (err == EINVAL) err = pwrite_all(f->fd, p, n, at);
      lock.lock();
      if (err && !f->error) f->error = err;
      f->job = nullptr;
      f->busy = false;
      f->changed.notify_all();
   }
}

// Waits for the buffer in flight, if it overlaps [at, at + n) (n = 0: any).
int wait_for_disk(File* f, haddr_t at = 0, std::size_t n = 0)
{
   std::unique_lock<std::mutex> lock(f->mutex);
   if (n == 0 || (f->busy && at < f->job_at + f->job_bytes && f->job_at < at + n))
      f->changed.wait(lock, [&] { return !f->busy; });
   return f->error;
}

// Hands the filled part of the current buffer (zero-padded to the
// alignment) to the writer and starts the other at its end.
int submit(File* f)
{
   if (f->high == 0) return 0;
   if (const int err = wait_for_disk(f)) return err;
   const std::size_t bytes = align_up(f->high);
   std::memset(f->stage[f->current] + f->high, 0, bytes - f->high);
   {
      std::lock_guard<std::mutex> lock(f->mutex);
      f->job = f->stage[f->current];
      f->job_at = f->base;
      f->job_bytes = bytes;
      f->busy = true;
   }
   f->changed.notify_all();
   f->physical = std::max<haddr_t>(f->physical, f->base + bytes);
   f->base += bytes;
   f->high = 0;
   f->current = 1 - f->current;
   return 0;
}

int write_through(File* f, haddr_t at, const unsigned char* p, std::size_t n)
{
   if (f->direct >= 0)
      if (const int err = wait_for_disk(f, at / kAlign * kAlign, align_up(at % kAlign + n))) return err;
   const int err = pwrite_all(f->fd, p, n, at);
   if (!err) f->physical = std::max<haddr_t>(f->physical, at + n);
   return err;
}

// Everything staged on the disk, the file cut to `size` if its padding
// made it longer.
int settle(File* f, haddr_t size)
{
   if (f->direct >= 0) {
      if (const int err = submit(f)) return err;
      if (const int err = wait_for_disk(f)) return err;
   }
   if (f->physical != size) {
      if (::ftruncate(f->fd, static_cast<off_t>(size)) != 0) return errno;
      f->physical = size;
   }
   return 0;
}

H5FD_t* open_file(const char* name, unsigned flags, hid_t, haddr_t maxaddr)
{
   if (!name || !*name || maxaddr == 0 || maxaddr == HADDR_UNDEF || maxaddr > kMaxAddr) return nullptr;
   int o = (flags & H5F_ACC_RDWR) ? O_RDWR : O_RDONLY;
   if (flags & H5F_ACC_TRUNC) o |= O_TRUNC;
   if (flags & H5F_ACC_CREAT) o |= O_CREAT;
   if (flags & H5F_ACC_EXCL) o |= O_EXCL;
   File* f = new (std::nothrow) File;
   if (!f) return nullptr;
   std::memset(&f->pub, 0, sizeof f->pub);
   f->fd = ::open(name, o | O_CLOEXEC, 0666);
   struct stat st {};
   if (f->fd < 0 || ::fstat(f->fd, &st) != 0) {
      if (f->fd >= 0) ::close(f->fd);
      delete f;
      return nullptr;
   }
   f->eof = f->physical = static_cast<haddr_t>(st.st_size);
   f->device = st.st_dev;
   f->inode = st.st_ino;
   // Staged only from an empty file on: the end of the file is then the
   // end of what was written through the stages.
   // Direct writes are aligned to kAlign: on a kernel of larger pages one
   // could share a page with an ordinary write below it, whose cached copy
   // would then go stale.
   if ((flags & H5F_ACC_RDWR) && st.st_size == 0 && ::sysconf(_SC_PAGESIZE) <= static_cast<long>(kAlign)) {
      f->direct = ::open(name, O_WRONLY | O_DIRECT | O_CLOEXEC);
      if (f->direct >= 0) {
         f->stage[0] = map_stage();
         f->stage[1] = map_stage();
         try {
            if (f->stage[0] && f->stage[1]) f->writer = std::thread(write_jobs, f);
         } catch (...) {
         }
         if (!f->writer.joinable()) {
            ::close(f->direct);
            f->direct = -1;
         }
      }
   }
   return &f->pub;
}

herr_t close_file(H5FD_t* file)
{
   File* f = reinterpret_cast<File*>(file);
   int err = settle(f, f->eof);
   if (f->writer.joinable()) {
      {
         std::lock_guard<std::mutex> lock(f->mutex);
         f->quit = true;
      }
      f->changed.notify_all();
      f->writer.join();
   }
   if (f->direct >= 0 && ::close(f->direct) != 0 && !err) err = errno;
   if (::close(f->fd) != 0 && !err) err = errno;
   unmap_stage(f->stage[0]);
   unmap_stage(f->stage[1]);
   delete f;
   return err ? fail(err, "close") : 0;
}

int compare(const H5FD_t* a, const H5FD_t* b)
{
   const File* f = reinterpret_cast<const File*>(a);
   const File* g = reinterpret_cast<const File*>(b);
   if (f->device != g->device) return f->device < g->device ? -1 : 1;
   if (f->inode != g->inode) return f->inode < g->inode ? -1 : 1;
   return 0;
}

herr_t query(const H5FD_t*, unsigned long* flags)
{
   // sec2's: the same allocation of file space, hence the same file.
   if (flags)
      *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA | H5FD_FEAT_DATA_SIEVE |
               H5FD_FEAT_AGGREGATE_SMALLDATA | H5FD_FEAT_DEFAULT_VFD_COMPATIBLE;
   return 0;
}

haddr_t get_eoa(const H5FD_t* file, H5FD_mem_t) { return reinterpret_cast<const File*>(file)->eoa; }

herr_t set_eoa(H5FD_t* file, H5FD_mem_t, haddr_t addr)
{
   reinterpret_cast<File*>(file)->eoa = addr;
   return 0;
}

haddr_t get_eof(const H5FD_t* file, H5FD_mem_t) { return reinterpret_cast<const File*>(file)->eof; }

herr_t get_handle(H5FD_t* file, hid_t, void** handle)
{
   if (!handle) return fail(0, "get_handle");
   *handle = &reinterpret_cast<File*>(file)->fd;
   return 0;
}

herr_t read_file(H5FD_t* file, H5FD_mem_t, hid_t, haddr_t addr, size_t size, void* buffer)
{
   File* f = reinterpret_cast<File*>(file);
   if (addr == HADDR_UNDEF || addr > kMaxAddr || size > kMaxAddr - addr) return fail(0, "read");
   auto* p = static_cast<unsigned char*>(buffer);
   if (f->direct >= 0)
      if (const int err = wait_for_disk(f)) return fail(err, "read");
   // Below the stage: what the disk holds (zeros past its end, as sec2).
   while (size > 0 && (f->direct < 0 || addr < f->base)) {
      std::size_t n = size;
      if (f->direct >= 0) n = static_cast<std::size_t>(std::min<haddr_t>(n, f->base - addr));
      const ssize_t got = ::pread(f->fd, p, std::min<std::size_t>(n, std::size_t{1} << 30), static_cast<off_t>(addr));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail(errno, "read");
      if (got == 0) {
         std::memset(p, 0, n);
         p += n, size -= n, addr += n;
         continue;
      }
      p += got, size -= static_cast<std::size_t>(got), addr += static_cast<haddr_t>(got);
   }
   // In the stage: what was written there; never-written bytes are zeros.
   while (size > 0) {
      const haddr_t off = addr - f->base;
      const std::size_t n = static_cast<std::size_t>(std::min<haddr_t>(size, off < kStage ? kStage - off : size));
      if (off < f->high) {
         const std::size_t k = std::min<std::size_t>(n, f->high - static_cast<std::size_t>(off));
         std::memcpy(p, f->stage[f->current] + off, k);
         std::memset(p + k, 0, n - k);
      } else {
         std::memset(p, 0, n);
      }
      p += n, size -= n, addr += n;
   }
   return 0;
}

herr_t write_file(H5FD_t* file, H5FD_mem_t, hid_t, haddr_t addr, size_t size, const void* buffer)
{
   File* f = reinterpret_cast<File*>(file);
   if (addr == HADDR_UNDEF || addr > kMaxAddr || size > kMaxAddr - addr) return fail(0, "write");
   const auto* p = static_cast<const unsigned char*>(buffer);
   f->eof = std::max<haddr_t>(f->eof, addr + size);
   if (f->direct < 0) {
      const int err = write_through(f, addr, p, size);
      return err ? fail(err, "write") : 0;
   }
   if (addr < f->base) {
      const std::size_t n = static_cast<std::size_t>(std::min<haddr_t>(size, f->base - addr));
      if (const int err = write_through(f, addr, p, n)) return fail(err, "write");
      p += n, size -= n, addr += n;
   }
   while (size > 0) {
      const haddr_t off = addr - f->base;
      if (off >= kStage) {
         // Past the stage: what is staged goes to the disk, and a stage far
         // behind moves up, leaving a hole as sec2 would.
         if (f->high > 0) {
            if (const int err = submit(f)) return fail(err, "write");
         } else {
            f->base = addr / kAlign * kAlign;
         }
         continue;
      }
      const std::size_t at = static_cast<std::size_t>(off);
      const std::size_t n = std::min<std::size_t>(size, kStage - at);
      unsigned char* stage = f->stage[f->current];
      if (at > f->high) std::memset(stage + f->high, 0, at - f->high);
      std::memcpy(stage + at, p, n);
      f->high = std::max(f->high, at + n);
      p += n, size -= n, addr += n;
      if (f->high == kStage)
         if (const int err = submit(f)) return fail(err, "write");
   }
   return 0;
}

herr_t truncate_file(H5FD_t* file, hid_t, hbool_t)
{
   File* f = reinterpret_cast<File*>(file);
   // As sec2: the file's end is the end of the allocated space.
   f->eof = f->eoa;
   const int err = settle(f, f->eoa);
   return err ? fail(err, "truncate") : 0;
}

const H5FD_class_t kDriver = {
   "tesrak_direct_write",
   kMaxAddr,
   H5F_CLOSE_WEAK,
   nullptr, // terminate
   nullptr, // sb_size: no driver information in the superblock, as sec2
   nullptr,
   nullptr,
   0,
   nullptr,
   nullptr,
   nullptr,
   0,
   nullptr,
   nullptr,
   open_file,
   close_file,
   compare,
   query,
   nullptr, // get_type_map
   nullptr, // alloc
   nullptr, // free
   get_eoa,
   set_eoa,
   get_eof,
   get_handle,
   read_file,
   write_file,
   nullptr, // flush: nothing is held but the stage, settled by truncate and close
   truncate_file,
   nullptr, // lock: the temporary file is the process's own
   nullptr,
   H5FD_FLMAP_DICHOTOMY,
};

} // namespace

void use_direct_writes(hid_t fapl)
{
   static hid_t driver = H5I_INVALID_HID;
   if (driver < 0 || H5Iis_valid(driver) <= 0) driver = H5FDregister(&kDriver);
   check_status(driver, "cannot register the direct-write file driver");
   check_status(H5Pset_driver(fapl, driver, nullptr), "cannot set the direct-write file driver");
}

#else

void use_direct_writes(hid_t) {}

#endif

} // namespace Tesrak::io
