#ifndef TESRAK_IO_COLUMNS_H
#define TESRAK_IO_COLUMNS_H

// The datasets of a track file and the TrackBatch members they hold.

#include <hdf5.h>

#include <cstdint>
#include <vector>

#include "tesrak/sim/TrackBatch.h"

namespace Tesrak::io {

struct DoubleColumn {
   const char* name;
   std::vector<double> TrackBatch::*member;
   const char* units;
};

// Per point, in file order.
const std::vector<DoubleColumn>& point_double_columns();
// Per track, floating point (index, species and offsets are handled apart).
const std::vector<DoubleColumn>& track_double_columns();

template <class T>
struct ColumnTypes;
template <>
struct ColumnTypes<double> {
   static hid_t file() { return H5T_IEEE_F64LE; }
   static hid_t memory() { return H5T_NATIVE_DOUBLE; }
};
template <>
struct ColumnTypes<std::uint64_t> {
   static hid_t file() { return H5T_STD_U64LE; }
   static hid_t memory() { return H5T_NATIVE_UINT64; }
};
template <>
struct ColumnTypes<int> {
   static hid_t file() { return H5T_STD_I32LE; }
   static hid_t memory() { return H5T_NATIVE_INT; }
};

} // namespace Tesrak::io

#endif
