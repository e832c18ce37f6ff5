// A batch as the segments, trajectories and vertices of the edep-sim HDF5
// conversion that larnd-sim reads (tesrak/sim/Segments.h): numpy structured
// arrays of that conversion's dtypes, made from the records' field tables.
#include "bindings.h"

#include <cstring>
#include <string>
#include <vector>

#include "tesrak/sim/Segments.h"
#include "tesrak/sim/TrackBatch.h"

namespace tesrak_python {

namespace {

using Tesrak::RecordField;
using Tesrak::TrackBatch;

// The aligned numpy dtype of a record: its fields' names, formats and
// offsets, and the record's size, as np.dtype([...], align=True) makes them.
py::dtype record_dtype(const std::vector<RecordField>& fields, std::size_t size)
{
   py::list names, formats, offsets;
   for (const RecordField& f : fields) {
      names.append(f.name);
      const std::string code = f.kind == 'b' ? std::string("?") : std::string("<") + f.kind + std::to_string(f.size);
      if (f.count > 1)
         formats.append(py::make_tuple(code, py::make_tuple(f.count)));
      else
         formats.append(code);
      offsets.append(f.offset);
   }
   py::dict layout;
   layout["names"] = names;
   layout["formats"] = formats;
   layout["offsets"] = offsets;
   layout["itemsize"] = size;
   layout["aligned"] = true;
   return py::dtype::from_args(layout);
}

template <class R>
py::array records_array(const std::vector<R>& records, const std::vector<RecordField>& fields)
{
   const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(records.size())};
   py::array a(record_dtype(fields, sizeof(R)), shape);
   if (!records.empty()) std::memcpy(a.mutable_data(), records.data(), records.size() * sizeof(R));
   return a;
}

Tesrak::SegmentTables tables(const TrackBatch& b, std::uint64_t first_segment, std::uint64_t first_trajectory)
{
   return Tesrak::segment_tables(b, first_segment, first_trajectory);
}

} // namespace

void bind_segments(py::class_<TrackBatch>& batch)
{
   batch
      .def(
         "segments",
         [](const TrackBatch& b, std::uint64_t first_segment, std::uint64_t first_trajectory) {
            return records_array(tables(b, first_segment, first_trajectory).segments, Tesrak::segment_fields());
         },
         py::kw_only(), py::arg("first_segment") = 0, py::arg("first_trajectory") = 0,
         "The steps as a numpy structured array of the `segments` dtype of the edep-sim HDF5\n"
         "conversion that larnd-sim reads (DUNE/ND_Production run-convert2h5/\n"
         "convert_edepsim_roottoh5.py): one row per point, from the point to the next (a track's\n"
         "last step to its point plus dx along its direction); cm, MeV, microseconds. event_id\n"
         "and vertex_id are the track's index, segment_id counts from first_segment, dE, dx,\n"
         "dEdx = dE/dx, file_traj_id the track's row of trajectories(first_trajectory=...),\n"
         "n_electrons = dQ rounded, n_photons, t0_start/t0_end/t0 the deposition\n"
         "times; t, t_start, t_end, diffusion and pixel_plane are 0, left to the detector\n"
         "simulation. Raises ValueError for an index, segment_id or dQ beyond 32 bits, an\n"
         "unknown species or inconsistent columns.")
      .def(
         "trajectories",
         [](const TrackBatch& b, std::uint64_t first_trajectory) {
            return records_array(tables(b, 0, first_trajectory).trajectories, Tesrak::trajectory_fields());
         },
         py::kw_only(), py::arg("first_trajectory") = 0,
         "One row per track, a numpy structured array of the conversion's `trajectories` dtype:\n"
         "traj_id 0 and parent_id -1 (every track a primary), file_traj_id counting from\n"
         "first_trajectory, total energies, momenta (MeV), start and end (cm), times\n"
         "(microseconds), dist_travel the path length; the Geant4 process codes 0.")
      .def(
         "vertices",
         [](const TrackBatch& b) { return records_array(tables(b, 0, 0).vertices, Tesrak::vertex_fields()); },
         "One row per track, a numpy structured array of the conversion's `vertices` dtype:\n"
         "the track's start (cm), t_vert and t_event 0.");
}

} // namespace tesrak_python
