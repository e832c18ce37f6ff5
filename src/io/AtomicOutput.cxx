#include "io/AtomicOutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "io/IoError.h"

namespace Tesrak::io {

namespace {

std::string reason(int err) { return std::strerror(err); }

std::string host_name()
{
   char buf[256] = {};
   if (gethostname(buf, sizeof buf - 1) != 0 || !*buf) return "host";
   std::string h(buf);
   for (char& c : h)
      if (c == '/' || c == '-') c = '_'; // keep the name parseable
   return h;
}

// The prefix of every temporary name of `final` made on this host. The
// final name enters cut to 128 bytes, so that the temporary name (with a host
// name of up to 64, a pid and a counter) stays within NAME_MAX, 255.
std::string temp_prefix(const std::string& final)
{
   return "." + base_name(final).substr(0, 128) + ".tmp-" + host_name() + "-";
}

void sync_path(const std::string& path, int flags, const std::string& what)
{
   const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
   if (fd < 0) throw IoError(what + " " + path + ": " + reason(errno));
   if (::fsync(fd) != 0) {
      const int err = errno;
      ::close(fd);
      // Folders on some file systems cannot be synced; the data itself can.
      if ((flags & O_DIRECTORY) && (err == EINVAL || err == EBADF)) return;
      throw IoError(what + " " + path + ": " + reason(err));
   }
   ::close(fd);
}

// Removes temporary files of `final` left on this host by processes that no
// longer exist.
void remove_stale_temps(const std::string& folder, const std::string& final)
{
   DIR* d = ::opendir(folder.c_str());
   if (!d) return;
   const std::string prefix = temp_prefix(final);
   while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      char* end = nullptr;
      const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
      if (pid <= 0 || *end != '-') continue;
      if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue; // alive, or not ours to judge
      ::unlink((folder + "/" + name).c_str());
   }
   ::closedir(d);
}

// Renames without replacing an existing target: renameat2(RENAME_NOREPLACE)
// where the file system has it, otherwise a hard link and an unlink.
int rename_no_replace(const char* from, const char* to)
{
#ifdef RENAME_NOREPLACE
   if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
   if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
   if (::link(from, to) != 0) return -1;
   ::unlink(from);
   return 0;
}

} // namespace

std::string parent_folder(const std::string& path)
{
   const auto slash = path.find_last_of('/');
   if (slash == std::string::npos) return ".";
   if (slash == 0) return "/";
   return path.substr(0, slash);
}

std::string base_name(const std::string& path)
{
   const auto slash = path.find_last_of('/');
   return slash == std::string::npos ? path : path.substr(slash + 1);
}

AtomicOutput::AtomicOutput(const std::string& final_path, bool overwrite) : fFinal(final_path), fOverwrite(overwrite)
{
   if (fFinal.empty() || base_name(fFinal).empty()) throw IoError("output path '" + fFinal + "' names no file");
   struct stat st {};
   if (::stat(fFinal.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) throw IoError("output " + fFinal + " is a folder");
      if (!overwrite) throw OutputExists("output " + fFinal + " exists (use --force to overwrite it)");
   }
   const std::string folder = parent_folder(fFinal);
   if (::stat(folder.c_str(), &st) != 0) throw IoError("output folder " + folder + ": " + reason(errno));
   if (!S_ISDIR(st.st_mode)) throw IoError("output folder " + folder + " is not a folder");
   if (::access(folder.c_str(), W_OK | X_OK) != 0) throw IoError("output folder " + folder + ": " + reason(errno));

   remove_stale_temps(folder, fFinal);
   static std::atomic<unsigned> counter{0};
   fTemp = folder + "/" + temp_prefix(fFinal) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

AtomicOutput::~AtomicOutput()
{
   if (!fCommitted) discard();
}

void AtomicOutput::discard() noexcept
{
   if (!fTemp.empty()) ::unlink(fTemp.c_str());
}

void AtomicOutput::commit()
{
   try {
      sync_path(fTemp, O_RDONLY, "cannot sync");
      const int rc = fOverwrite ? ::rename(fTemp.c_str(), fFinal.c_str())
                                : rename_no_replace(fTemp.c_str(), fFinal.c_str());
      if (rc != 0) {
         const int err = errno;
         if (err == EEXIST) throw OutputExists("output " + fFinal + " appeared while writing (use --force to overwrite it)");
         throw IoError("cannot rename " + fTemp + " to " + fFinal + ": " + reason(err));
      }
      fCommitted = true;
      sync_path(parent_folder(fFinal), O_RDONLY | O_DIRECTORY, "cannot sync folder");
   } catch (...) {
      if (!fCommitted) discard();
      throw;
   }
}

} // namespace Tesrak::io
