#ifndef TESRAK_PYTHON_BINDINGS_H
#define TESRAK_PYTHON_BINDINGS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace tesrak_python {

namespace py = pybind11;

// One function per area of the library, each adding its part to the module.
void bind_eloss(py::module_& m);
void bind_tracks(py::module_& m);
void bind_distributions(py::module_& m);
void bind_random(py::module_& m);
void bind_sim(py::module_& m);
void bind_particles(py::module_& m);

// Shape of the array a `size` argument asks for: None (a scalar), an int
// or a tuple of ints, as numpy's generators take it.
std::vector<py::ssize_t> shape_of(const py::object& size);

} // namespace tesrak_python

#endif
