// The Python module `tesrak`: energy loss, scattering and track simulation
// of charged particles in liquid argon.
#include "bindings.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "tesrak/DataFiles.h"
#include "tesrak/Eloss.h"
#include "tesrak/Units.h"
#include "tesrak/Version.h"

namespace tesrak_python {

std::vector<py::ssize_t> shape_of(const py::object& size)
{
   if (py::isinstance<py::int_>(size)) return {size.cast<py::ssize_t>()};
   std::vector<py::ssize_t> shape;
   for (const py::handle n : size.cast<py::sequence>()) shape.push_back(n.cast<py::ssize_t>());
   return shape;
}

} // namespace tesrak_python

PYBIND11_MODULE(_tesrak, m)
{
   namespace py = pybind11;
   using namespace tesrak_python;

   m.doc() = R"doc(Energy loss, scattering and track simulation of charged particles in liquid argon.

Units throughout: energy and mass in MeV, length in mm, time in ns, charge in
units of the positron charge; the internal gram is 6.241509647120417e21 (so
1 g/cm^3 = 6.241509647120417e18 and 1 kV/cm = 1e-4). Species codes: the
rows of particle_table().

Every query accepts numpy arrays (broadcast together as numpy does) and then
returns an array, computed in C++; scalars in give a float out.

Errors: TypeError for arguments of the wrong type (not numbers, not a path),
ValueError for rejected values and for arrays that do not broadcast together,
OverflowError for integers out of range (seeds), IndexError for a tabulated
query on an Eloss built without a table and for indices out of range,
TableFileError (an OSError) for a stopping-power table that cannot be read,
BufferError for a record changed while numpy views of it exist, MemoryError,
KeyboardInterrupt for a long simulation stopped by Ctrl-C, BatchCancelled (a
RuntimeError) for a batch its progress callback stopped, RuntimeError
otherwise.)doc";

   m.attr("__version__") = Tesrak::version();
   m.attr("GRAM") = Tesrak::units::gram;
   m.attr("G_PER_CM3") = Tesrak::units::g_per_cm3;
   m.attr("KV_PER_CM") = Tesrak::units::kV_per_cm;

   // A subclass of OSError that keeps the C++ message (path and record).
   py::register_exception<Tesrak::TableFileError>(m, "TableFileError", PyExc_OSError)
      .attr("__doc__") = "A stopping-power table that cannot be read in full: missing, unreadable, not a\n"
                         "regular file, ending early or holding a bad number. An OSError; the message\n"
                         "names the path and the record.";
   // Arrays that do not broadcast together are a ValueError, as in numpy.
   py::register_exception_translator([](std::exception_ptr p) {
      try {
         if (p) std::rethrow_exception(p);
      } catch (const std::runtime_error& e) {
         const std::string what = e.what();
         if (what.rfind("pybind11::vectorize: incompatible", 0) != 0) throw;
         PyErr_SetString(PyExc_ValueError, ("operands could not be broadcast together (" + what + ")").c_str());
      }
   });

   m.def("data_dir", &Tesrak::data_dir,
         "Folder of the stopping-power tables: $TESRAK_DATA_DIR when set, else the one installed with\n"
         "the library (or its build tree), as a str. Raises TableFileError (an OSError), naming the\n"
         "folders tried, without one, or naming TESRAK_DATA_DIR when that is not a folder.");
   m.def("data_file", &Tesrak::data_file, py::arg("name"),
         "Path (a str) of the table `name` (a str, e.g. 'proton_argon.dat') in data_dir(). Raises\n"
         "TableFileError (an OSError), naming the path, when there is no such file, or as data_dir();\n"
         "TypeError for a name that is not a str or bytes.");

   bind_eloss(m);
   bind_tracks(m);
   bind_distributions(m);
   bind_random(m);
   bind_sim(m);
   bind_particles(m);
   bind_units(m);
#ifdef TESRAK_PYTHON_TRACKFILE
   bind_trackfile(m);
#endif
}
