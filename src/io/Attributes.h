#ifndef TESRAK_IO_ATTRIBUTES_H
#define TESRAK_IO_ATTRIBUTES_H

// Scalar and short-array attributes of an HDF5 object. Strings are UTF-8,
// variable length (h5py reads them as str); booleans are h5py's enum of
// int8 {FALSE, TRUE} (read as numpy.bool_).

#include <hdf5.h>

#include <array>
#include <cstdint>
#include <string>

namespace Tesrak::io {

void write_attribute(hid_t object, const char* name, const std::string& value);
void write_attribute(hid_t object, const char* name, double value);
void write_attribute(hid_t object, const char* name, std::uint64_t value);
void write_attribute(hid_t object, const char* name, int value);
void write_attribute(hid_t object, const char* name, bool value);
void write_attribute(hid_t object, const char* name, const std::array<double, 3>& value);

// Each throws IoError naming the attribute if it is missing or of another kind.
std::string read_string_attribute(hid_t object, const char* name);
double read_double_attribute(hid_t object, const char* name);
std::uint64_t read_uint64_attribute(hid_t object, const char* name);
int read_int_attribute(hid_t object, const char* name);
bool read_bool_attribute(hid_t object, const char* name);
std::array<double, 3> read_vector_attribute(hid_t object, const char* name);

} // namespace Tesrak::io

#endif
