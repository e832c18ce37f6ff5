#ifndef TESRAK_IO_ATOMICOUTPUT_H
#define TESRAK_IO_ATOMICOUTPUT_H

#include <string>

namespace Tesrak::io {

// A file that appears under its final name only once complete. It is written
// under a temporary name in the same folder (so that the final rename stays
// on one file system and is atomic), synced to disk, then renamed; until
// commit(), the final name is never touched. Destroying an uncommitted
// output removes the temporary file.
//
// The temporary name is ".<final name>.tmp-<host>-<pid>-<n>". A process
// that was killed cannot remove its own; the next output of the same final
// name made on the same host removes those whose process is gone, so that
// re-running a killed job leaves no stray files.
class AtomicOutput {
public:
   // Throws OutputExists if the final file exists and !overwrite, IoError if
   // the folder cannot be written. Creates nothing yet.
   AtomicOutput(const std::string& final_path, bool overwrite);
   AtomicOutput(const AtomicOutput&) = delete;
   AtomicOutput& operator=(const AtomicOutput&) = delete;
   ~AtomicOutput();

   const std::string& final_path() const { return fFinal; }
   const std::string& temp_path() const { return fTemp; }

   // Syncs the (closed) temporary file, renames it to the final name
   // (refusing, without overwrite, a final file that appeared meanwhile) and
   // syncs the folder. Throws IoError; the temporary file is then removed.
   void commit();
   // Removes the temporary file, if any.
   void discard() noexcept;
   bool committed() const { return fCommitted; }

private:
   std::string fFinal, fTemp;
   bool fOverwrite;
   bool fCommitted = false;
};

// The folder part of a path ("." for a bare name) and the name part.
std::string parent_folder(const std::string& path);
std::string base_name(const std::string& path);

} // namespace Tesrak::io

#endif
