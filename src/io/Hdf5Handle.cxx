#include "io/Hdf5Handle.h"


namespace Tesrak::io {

namespace {

herr_t collect(unsigned n, const H5E_error2_t* e, void* data)
{
   auto& text = *static_cast<std::string*>(data);
   // The innermost entries (n = 0 first) say what the library tried; the
   // system's reason (errno and its message) is in one of them.
   if (e->desc && *e->desc) {
      if (!text.empty()) text += "; ";
      text += e->desc;
   }
   return n < 3 ? 0 : 1; // the outer entries repeat the same failure in broader words
}

} // namespace

void silence_hdf5_errors()
{
   // A thread-safe HDF5 keeps one error stack, and its printing, per thread.
   thread_local bool silenced = false;
   if (!silenced) H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
   silenced = true;
}

void throw_hdf5_error(const std::string& what)
{
   std::string details;
   H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, collect, &details);
   H5Eclear2(H5E_DEFAULT);
   throw IoError(details.empty() ? what : what + " (" + details + ")");
}

} // namespace Tesrak::io
