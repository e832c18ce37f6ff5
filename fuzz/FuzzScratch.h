#ifndef TESRAK_FUZZ_FUZZSCRATCH_H
#define TESRAK_FUZZ_FUZZSCRATCH_H

// One scratch file per fuzzing process, in $TMPDIR (or /tmp), removed when
// the process ends: the readers under test take a path, not bytes.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz {

class ScratchFile {
public:
   explicit ScratchFile(const char* prefix)
   {
      const char* dir = std::getenv("TMPDIR");
      std::string templ = std::string(dir && *dir ? dir : "/tmp") + "/" + prefix + "XXXXXX";
      const int fd = mkstemp(templ.data());
      if (fd < 0) std::abort();
      close(fd);
      fPath = templ;
   }
   ~ScratchFile() { std::remove(fPath.c_str()); }
   ScratchFile(const ScratchFile&) = delete;
   ScratchFile& operator=(const ScratchFile&) = delete;
   const std::string& path() const { return fPath; }
   // Replaces the file's contents with the fuzzer's input; returns the path.
   const std::string& hold(const void* data, std::size_t size) const
   {
      FILE* f = std::fopen(fPath.c_str(), "wb");
      if (!f) std::abort();
      std::fwrite(data, 1, size, f);
      std::fclose(f);
      return fPath;
   }

private:
   std::string fPath;
};

} // namespace fuzz

#endif
