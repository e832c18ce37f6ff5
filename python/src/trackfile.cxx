// tesrak.TrackFile: the track files of tesrak-generate and tesrak-merge read
// back a range or a batch at a time (tesrak/io/TrackFile.h). Built where the
// library tesrak_file is (HDF5). The reads keep the GIL: HDF5 is not
// thread-safe, and the GIL is what keeps two threads out of it.
#include "bindings.h"

#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tesrak/io/TrackFile.h"

namespace tesrak_python {

namespace {

using Tesrak::TrackBatch;
using Tesrak::TrackFile;

// The open file, or none once closed.
struct PyTrackFile {
   std::string path;
   std::unique_ptr<TrackFile> file;

   const TrackFile& open() const
   {
      if (!file) throw py::value_error("tesrak.TrackFile: " + path + " is closed");
      return *file;
   }
};

std::vector<std::string> column_names(const std::optional<std::vector<std::string>>& columns)
{
   return columns ? *columns : std::vector<std::string>{};
}

// The batches of a file in order, read as the iteration reaches them.
struct PyBatches {
   py::object owner; // the tesrak.TrackFile, kept alive
   std::uint64_t size = 1, next = 0;
   std::vector<std::string> columns;

   TrackBatch read_next()
   {
      const TrackFile& f = owner.cast<PyTrackFile&>().open();
      if (next >= f.size()) throw py::stop_iteration();
      const std::uint64_t n = std::min(size, f.size() - next);
      TrackBatch b = f.read(next, n, columns);
      next += n;
      return b;
   }
};

std::string path_text(const py::object& path)
{
   const py::module_ os = py::module_::import("os");
   return os.attr("fsdecode")(os.attr("fspath")(path)).cast<std::string>();
}

} // namespace

void bind_trackfile(py::module_& m)
{
   py::register_exception<Tesrak::TrackFileError>(m, "TrackFileError", PyExc_OSError).attr("__doc__") =
      "A track file that cannot be read: missing, not a regular file, not HDF5, not a track\n"
      "sample, of a newer format version than this module reads, or damaged. An OSError; the\n"
      "message names the path and what was wrong.";

   py::class_<PyBatches>(m, "TrackFileBatches", R"doc(
The batches of a TrackFile in order, as TrackFile.batches(size) gives them: an
iterator of TrackBatch, each read when the iteration reaches it.)doc")
      .def("__iter__", [](const py::object& self) { return self; }, "The iterator itself.")
      .def("__next__", &PyBatches::read_next,
           "The next batch (a TrackBatch); StopIteration after the last. Raises ValueError once the\n"
           "file is closed, TrackFileError for a file damaged where it is read.")
      .def(
         "__len__",
         [](const PyBatches& b) {
            const std::uint64_t total = b.owner.cast<PyTrackFile&>().open().size();
            const std::uint64_t left = b.next < total ? total - b.next : 0;
            return left / b.size + (left % b.size != 0);
         },
         "Number of batches still to come.");

   py::class_<PyTrackFile>(m, "TrackFile", R"doc(
A track sample written by tesrak-generate or tesrak-merge (format versions 1 to
3), read back a range of tracks at a time: only the tracks asked for are read, so
a file larger than memory is read batch by batch.

    with tesrak.TrackFile("muons.h5") as f:
        for batch in f.batches(1000):      # TrackBatch of up to 1000 tracks
            R = batch.residual_range()

len(f) is the number of tracks, the rows that read() and batches() count: from
format version 3 each primary (track_id 0) followed by its delta-ray tracks (of
the same index). f.primaries is the number of primaries, the run's tracks the
file holds (len(f) in a file of version 1 or 2). options, source, seed and
version describe the run. A column of a later format version than the file's (dx
and t in a file of version 1) is empty in a batch read with every column, and an
error when asked for by name. Closing (close(), or the end of a with block) releases the file.)doc")
      .def(py::init([](const py::object& path) {
              const std::string p = path_text(path);
              return PyTrackFile{p, std::make_unique<TrackFile>(p)};
           }),
           py::arg("path"),
           "Opens the file at path (str, bytes or os.PathLike) and reads its description. Raises\n"
           "TrackFileError (an OSError) naming the path when it is missing, unreadable, not a track\n"
           "sample, of a newer format version or not laid out as the programs write samples.")
      .def("__len__", [](const PyTrackFile& f) { return f.open().size(); }, "Number of tracks, delta rays included.")
      .def_property_readonly(
         "primaries", [](const PyTrackFile& f) { return f.open().primaries(); },
         "Number of primaries (track_id 0): indices first_index to first_index + primaries - 1.")
      .def_property_readonly(
         "path", [](const PyTrackFile& f) { return f.path; }, "The path given, as a str.")
      .def_property_readonly(
         "version", [](const PyTrackFile& f) { return f.open().version(); },
         "The file's format version (1: without dx and t; 2: without track_id and parent_id; 3: every\n"
         "column, the tracks as trees of a primary and its delta rays).")
      .def_property_readonly(
         "options", [](const PyTrackFile& f) { return f.open().options(); },
         "The TrackOptions the tracks were simulated with (a copy).")
      .def_property_readonly(
         "source", [](const PyTrackFile& f) { return f.open().source(); },
         "The TrackSource the tracks started from (a copy; a List source's energies are not\n"
         "stored: each track's T0 is).")
      .def_property_readonly(
         "seed", [](const PyTrackFile& f) { return f.open().seed(); },
         "The run's seed: track i drew its numbers from PhiloxRandom(seed, i).")
      .def_property_readonly(
         "first_index", [](const PyTrackFile& f) { return f.open().first_index(); },
         "Index in its run of the file's first track (0 but for a shard).")
      .def_property_readonly(
         "points", [](const PyTrackFile& f) { return f.open().points(); },
         "Number of points of all tracks together.")
      .def_property_readonly(
         "columns", [](const PyTrackFile& f) { return py::tuple(py::cast(f.open().columns())); },
         "Names of the columns the file holds, as a tuple in the order of TrackBatch.point_columns\n"
         "and TrackBatch.track_columns.")
      .def_property_readonly(
         "library_version", [](const PyTrackFile& f) { return f.open().library_version(); },
         "Version of the library that simulated the tracks.")
      .def_property_readonly(
         "command_line", [](const PyTrackFile& f) { return f.open().command_line(); },
         "Command line of the program that wrote the file.")
      .def(
         "read",
         [](const PyTrackFile& f, std::uint64_t first, std::uint64_t n,
            const std::optional<std::vector<std::string>>& columns) {
            return f.open().read(first, n, column_names(columns));
         },
         py::arg("first"), py::arg("n"), py::arg("columns") = py::none(),
         "Tracks first .. first + n - 1 of the file (positions in the file, from 0) as a TrackBatch\n"
         "with offsets from 0 and the file's options. columns: None for every column of the file,\n"
         "or the names to read (index and x come with every read: they count the tracks and points);\n"
         "the others are left empty. Raises IndexError for tracks beyond len(f), ValueError for a\n"
         "name that is not a column or a column the file's format version lacks, TypeError for a\n"
         "negative first or n, TrackFileError for a file damaged where it is read.")
      .def(
         "batches",
         [](const py::object& self, std::uint64_t size, const std::optional<std::vector<std::string>>& columns) {
            const TrackFile& f = self.cast<PyTrackFile&>().open();
            f.batches(size, column_names(columns)); // size and names checked now
            return PyBatches{self, size, 0, column_names(columns)};
         },
         py::arg("size"), py::arg("columns") = py::none(),
         "An iterator over the file in order, size tracks at a time (the last batch may be\n"
         "shorter), each TrackBatch read when the iteration reaches it: memory holds the batches\n"
         "kept, not the file. columns as for read(). Raises ValueError for size 0 or a bad column\n"
         "name.")
      .def("close", [](PyTrackFile& f) { f.file.reset(); },
           "Releases the file; reading it afterwards raises ValueError. Closing twice is harmless.")
      .def_property_readonly(
         "closed", [](const PyTrackFile& f) { return !f.file; }, "Whether close() was called.")
      .def("__enter__", [](const py::object& self) { return self; }, "The file itself, for a with block.")
      .def(
         "__exit__", [](PyTrackFile& f, const py::args&) { f.file.reset(); },
         "Closes the file at the end of a with block.")
      .def("__repr__", [](const PyTrackFile& f) {
         const std::string path = py::repr(py::str(f.path)).cast<std::string>();
         if (!f.file) return "tesrak.TrackFile(" + path + ", closed)";
         return "tesrak.TrackFile(" + path + ", tracks=" + std::to_string(f.file->size()) +
                ", primaries=" + std::to_string(f.file->primaries()) +
                ", version=" + std::to_string(f.file->version()) + ")";
      });
}

} // namespace tesrak_python
