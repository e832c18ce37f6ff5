#ifndef TESRAK_PYTHON_BINDINGS_H
#define TESRAK_PYTHON_BINDINGS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "TVector3.h"
#include "tesrak/MCSSim.h"
#include "tesrak/sim/TrackOptions.h"
#include "tesrak/sim/TrackSource.h"

namespace tesrak_python {

namespace py = pybind11;

// One function per area of the library, each adding its part to the module.
void bind_eloss(py::module_& m);
void bind_tracks(py::module_& m);
void bind_distributions(py::module_& m);
void bind_random(py::module_& m);
void bind_sim(py::module_& m);
void bind_particles(py::module_& m);
void bind_units(py::module_& m);
// Where the library tesrak_file is built (TESRAK_PYTHON_TRACKFILE): tesrak.TrackFile.
void bind_trackfile(py::module_& m);

// Shape of the array a `size` argument asks for: None (a scalar), an int
// or a tuple of ints, as numpy's generators take it.
std::vector<py::ssize_t> shape_of(const py::object& size);

// A TVector3 from a TVector3, a 3-sequence or a numpy array of three
// numbers; ValueError naming `what` otherwise.
TVector3 to_vector3(const py::handle& h, const char* what);

// The fields of TrackOptions and TrackSource as attributes with docstrings,
// the keyword constructor, __repr__, pickling and the tuple _fields, all
// made from the tables of tesrak/sim/OptionFields.h.
void bind_option_fields(py::class_<Tesrak::TrackOptions>& cls);
void bind_source_fields(py::class_<Tesrak::TrackSource>& cls);
// Pickled state of options: a dict of the fields by name.
py::dict options_state(const Tesrak::TrackOptions& o);
Tesrak::TrackOptions options_from_state(const py::dict& d);

// Whether a Python signal handler raised (Ctrl-C): what a long simulator
// call asks every InterruptCheck::kInterruptInterval points.
bool python_signal_pending(void*);

// Runs call (which may release the GIL) so that Ctrl-C stops it: the
// simulators then throw MCS::Interrupted, leaving their output as it was,
// and the handler's exception (KeyboardInterrupt) is raised in its place.
template <class Call>
void run_interruptible(Call&& call)
{
   try {
      const Tesrak::MCS::InterruptCheck check(&python_signal_pending, nullptr);
      call();
   } catch (const Tesrak::MCS::Interrupted&) {
      if (PyErr_Occurred()) throw py::error_already_set();
      throw;
   }
}

} // namespace tesrak_python

#endif
