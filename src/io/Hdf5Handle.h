#ifndef TESRAK_IO_HDF5HANDLE_H
#define TESRAK_IO_HDF5HANDLE_H

// Thin ownership and error handling over the HDF5 C API. Only src/io/
// includes HDF5; nothing of it appears in the io headers' other declarations.

#include <hdf5.h>

#include <string>
#include <utility>

#include "io/IoError.h"

namespace Tesrak::io {

// Throws IoError with `what` and the messages of HDF5's error stack (which
// carry the system's reason, e.g. errno 28 for a full disk).
[[noreturn]] void throw_hdf5_error(const std::string& what);

// HDF5 prints its error stack to stderr by default; the io layer reports
// through exceptions instead. Called by every entry point; idempotent.
void silence_hdf5_errors();

inline hid_t check_id(hid_t id, const std::string& what)
{
   if (id < 0) throw_hdf5_error(what);
   return id;
}

inline void check_status(herr_t status, const std::string& what)
{
   if (status < 0) throw_hdf5_error(what);
}

// An HDF5 identifier closed by its own close function.
class Hid {
public:
   using Closer = herr_t (*)(hid_t);
   Hid() = default;
   Hid(hid_t id, Closer close) : fId(id), fClose(close) {}
   Hid(const Hid&) = delete;
   Hid& operator=(const Hid&) = delete;
   Hid(Hid&& o) noexcept : fId(std::exchange(o.fId, H5I_INVALID_HID)), fClose(o.fClose) {}
   Hid& operator=(Hid&& o) noexcept
   {
      if (this != &o) {
         reset();
         fId = std::exchange(o.fId, H5I_INVALID_HID);
         fClose = o.fClose;
      }
      return *this;
   }
   ~Hid() { reset(); }

   hid_t get() const { return fId; }
   explicit operator bool() const { return fId >= 0; }
   // Closes now, reporting a failure (closing a file flushes it).
   void close(const std::string& what)
   {
      if (fId < 0) return;
      const herr_t s = fClose(std::exchange(fId, H5I_INVALID_HID));
      check_status(s, what);
   }
   void reset() noexcept
   {
      if (fId >= 0) fClose(std::exchange(fId, H5I_INVALID_HID));
   }

private:
   hid_t fId = H5I_INVALID_HID;
   Closer fClose = nullptr;
};

inline Hid file_handle(hid_t id, const std::string& what) { return {check_id(id, what), H5Fclose}; }
inline Hid dataset_handle(hid_t id, const std::string& what) { return {check_id(id, what), H5Dclose}; }
inline Hid space_handle(hid_t id, const std::string& what) { return {check_id(id, what), H5Sclose}; }
inline Hid plist_handle(hid_t id, const std::string& what) { return {check_id(id, what), H5Pclose}; }
inline Hid attribute_handle(hid_t id, const std::string& what) { return {check_id(id, what), H5Aclose}; }
inline Hid type_handle(hid_t id, const std::string& what) { return {check_id(id, what), H5Tclose}; }

} // namespace Tesrak::io

#endif
