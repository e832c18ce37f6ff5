#ifndef TESRAK_IO_COLUMNS_H
#define TESRAK_IO_COLUMNS_H

// The datasets of a track file: the columns of TrackBatch
// (tesrak/sim/TrackColumns.h) that its format version holds, each under its
// name and with its unit, and the offsets.

#include <hdf5.h>

#include <cstdint>
#include <vector>

#include "tesrak/sim/TrackBatch.h"

namespace Tesrak::io {

// The value type T of a column given by its member pointer.
template <class Member>
struct ColumnValue;
template <class T>
struct ColumnValue<std::vector<T> TrackBatch::*> {
   using type = T;
};
template <class Member>
using column_value_t = typename ColumnValue<Member>::type;

// Calls f(info, member) for each per-point column of a file of format
// `version`, in file order.
template <class F>
void for_each_point_dataset(int version, F&& f)
{
   for_each_point_column([&](const ColumnInfo& c, auto member) {
      if (c.since <= version) f(c, member);
   });
}

// The same for the per-track columns (the offsets apart).
template <class F>
void for_each_track_dataset(int version, F&& f)
{
   for_each_track_column([&](const ColumnInfo& c, auto member) {
      if (c.since <= version) f(c, member);
   });
}

template <class T>
struct ColumnTypes;
template <>
struct ColumnTypes<double> {
   static hid_t file() { return H5T_IEEE_F64LE; }
   static hid_t memory() { return H5T_NATIVE_DOUBLE; }
   static H5T_class_t kind() { return H5T_FLOAT; }
};
template <>
struct ColumnTypes<std::uint64_t> {
   static hid_t file() { return H5T_STD_U64LE; }
   static hid_t memory() { return H5T_NATIVE_UINT64; }
   static H5T_class_t kind() { return H5T_INTEGER; }
};
template <>
struct ColumnTypes<int> {
   static hid_t file() { return H5T_STD_I32LE; }
   static hid_t memory() { return H5T_NATIVE_INT; }
   static H5T_class_t kind() { return H5T_INTEGER; }
};

} // namespace Tesrak::io

#endif
