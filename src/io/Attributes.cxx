/*
 * Stores named HDF5 attributes on an open object and reads them back strictly. Each write overload
 * picks a fixed file type and a matching memory type and passes both to write_raw, which replaces
 * an attribute of the same name. The read functions first go through open_checked, which throws
 * IoError unless class, type and shape are those the writers produce, and only then let HDF5
 * convert the value to native form. A type changed on the write side must therefore change on the
 * read side too.
 */
#include "io/Attributes.h"

#include <cstdlib>

#include "io/Hdf5Handle.h"

namespace Tesrak::io {

namespace {

Hid string_type()
{
   Hid t = type_handle(H5Tcopy(H5T_C_S1), "string type");
   check_status(H5Tset_size(t.get(), H5T_VARIABLE), "string type");
   check_status(H5Tset_cset(t.get(), H5T_CSET_UTF8), "string type");
   return t;
}

// An 8-bit enum with the members FALSE = 0 and TRUE = 1. HDF5 converts between enum types by
// member name, so renaming a member would make files already written unreadable as booleans.
Hid bool_type()
{
   Hid t = type_handle(H5Tenum_create(H5T_NATIVE_INT8), "boolean type");
   const signed char f = 0, tr = 1;
   check_status(H5Tenum_insert(t.get(), "FALSE", &f), "boolean type");
   check_status(H5Tenum_insert(t.get(), "TRUE", &tr), "boolean type");
   return t;
}

// `n` is 0 for a scalar, otherwise the length of a one-dimensional array: a vector of 3 gets rank
// 1 and extent 3. `mem_type` must describe what `value` points to.
void write_raw(hid_t object, const char* name, hid_t file_type, hid_t mem_type, const void* value, hsize_t n)
{
   const std::string what = std::string("attribute ") + name;
   Hid space = n == 0 ? space_handle(H5Screate(H5S_SCALAR), what) : space_handle(H5Screate_simple(1, &n, nullptr), what);
   // H5Acreate2 fails on a name already in use, and an attribute's type and shape are fixed at
   // creation, so the old one is deleted instead of rewritten.
   if (H5Aexists(object, name) > 0) check_status(H5Adelete(object, name), what);
   Hid a = attribute_handle(H5Acreate2(object, name, file_type, space.get(), H5P_DEFAULT, H5P_DEFAULT), what);
   check_status(H5Awrite(a.get(), mem_type, value), what);
}

// Whether `t` is exactly the type the writer gives an attribute of class
// `cls` (`file_type` for numbers): a file's attribute of a near type (a
// float32, a signed count) is not one of ours.
bool is_written_type(hid_t t, H5T_class_t cls, hid_t file_type)
{
   if (H5Tget_class(t) != cls) return false;
   switch (cls) {
   // `file_type` is not consulted for strings and enums, so callers may leave it at its invalid
   // default.
   case H5T_STRING: return H5Tis_variable_str(t) > 0;
   case H5T_ENUM: return H5Tget_size(t) == 1 && H5Tget_nmembers(t) == 2;
   default: return H5Tequal(t, file_type) > 0;
   }
}

// Opens an attribute and checks that it holds `n` values (0: a scalar) of
// the class `cls` and, for numbers, of the type `file_type`.
Hid open_checked(hid_t object, const char* name, H5T_class_t cls, hsize_t n, hid_t file_type = H5I_INVALID_HID)
{
   const std::string what = std::string("attribute ") + name;
   // H5Aexists returns a negative value on failure, which is reported as missing too.
   if (H5Aexists(object, name) <= 0) throw IoError("missing " + what);
   Hid a = attribute_handle(H5Aopen(object, name, H5P_DEFAULT), what);
   Hid t = type_handle(H5Aget_type(a.get()), what);
   Hid s = space_handle(H5Aget_space(a.get()), what);
   const hssize_t count = H5Sget_simple_extent_npoints(s.get());
   const int rank = H5Sget_simple_extent_ndims(s.get());
   // Rank is compared as well as count: a one-element array has count 1 like a scalar, but rank 1
   // instead of 0, and is refused.
   if (!is_written_type(t.get(), cls, file_type) || count != static_cast<hssize_t>(n == 0 ? 1 : n) ||
       rank != (n == 0 ? 0 : 1))
      throw IoError(what + " is not of the expected kind");
   return a;
}

// `mem_type` must match T in size and kind, because H5Aread fills `v` by that type alone.
template <class T>
T read_scalar(hid_t object, const char* name, H5T_class_t cls, hid_t file_type, hid_t mem_type)
{
   Hid a = open_checked(object, name, cls, 0, file_type);
   T v{};
   check_status(H5Aread(a.get(), mem_type, &v), std::string("attribute ") + name);
   return v;
}

} // namespace

void write_attribute(hid_t object, const char* name, const std::string& value)
{
   Hid t = string_type();
   const char* p = value.c_str();
   // For a variable-length string HDF5 expects the address of a char pointer, hence `&p`. The text
   // ends at the first NUL byte.
   write_raw(object, name, t.get(), t.get(), &p, 0);
}

void write_attribute(hid_t object, const char* name, double value)
{
   write_raw(object, name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, &value, 0);
}

void write_attribute(hid_t object, const char* name, std::uint64_t value)
{
   write_raw(object, name, H5T_STD_U64LE, H5T_NATIVE_UINT64, &value, 0);
}

void write_attribute(hid_t object, const char* name, int value)
{
   write_raw(object, name, H5T_STD_I32LE, H5T_NATIVE_INT, &value, 0);
}

// Wrap a string literal in std::string before writing it: a bare char pointer converts to bool in
// preference to std::string and would land here.
void write_attribute(hid_t object, const char* name, bool value)
{
   Hid t = bool_type();
   const signed char v = value ? 1 : 0;
   write_raw(object, name, t.get(), t.get(), &v, 0);
}

void write_attribute(hid_t object, const char* name, const std::array<double, 3>& value)
{
   write_raw(object, name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, value.data(), 3);
}

std::string read_string_attribute(hid_t object, const char* name)
{
   Hid a = open_checked(object, name, H5T_STRING, 0);
   Hid t = string_type();
   Hid ft = type_handle(H5Aget_type(a.get()), name);
   if (H5Tis_variable_str(ft.get()) <= 0) throw IoError(std::string("attribute ") + name + " is not a variable-length string");
   char* p = nullptr;
   check_status(H5Aread(a.get(), t.get(), &p), std::string("attribute ") + name);
   std::string s = p ? p : "";
   // H5Aread allocated the text, so it goes back through HDF5's own deallocator, after the copy
   // into `s`.
   H5free_memory(p);
   return s;
}

double read_double_attribute(hid_t object, const char* name)
{
   return read_scalar<double>(object, name, H5T_FLOAT, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE);
}

std::uint64_t read_uint64_attribute(hid_t object, const char* name)
{
   return read_scalar<std::uint64_t>(object, name, H5T_INTEGER, H5T_STD_U64LE, H5T_NATIVE_UINT64);
}

int read_int_attribute(hid_t object, const char* name)
{
   return read_scalar<int>(object, name, H5T_INTEGER, H5T_STD_I32LE, H5T_NATIVE_INT);
}

bool read_bool_attribute(hid_t object, const char* name)
{
   Hid a = open_checked(object, name, H5T_ENUM, 0);
   Hid t = bool_type();
   signed char v = 0;
   check_status(H5Aread(a.get(), t.get(), &v), std::string("attribute ") + name);
   return v != 0;
}

std::array<double, 3> read_vector_attribute(hid_t object, const char* name)
{
   Hid a = open_checked(object, name, H5T_FLOAT, 3, H5T_IEEE_F64LE);
   std::array<double, 3> v{};
   check_status(H5Aread(a.get(), H5T_NATIVE_DOUBLE, v.data()), std::string("attribute ") + name);
   return v;
}

} // namespace Tesrak::io
