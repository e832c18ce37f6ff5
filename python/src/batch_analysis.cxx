// What an analysis of a batch works out (residual ranges, midpoints,
// per-track sums, indexing and iteration, the options of the tracks) and
// what the simulator expects at a residual range: kept apart from the
// batch's column views.
#include "bindings.h"

#include <pybind11/stl.h>

#include <vector>

#include "tesrak/sim/TrackSimulator.h"

namespace tesrak_python {

namespace {

using Tesrak::TrackBatch;
using Tesrak::TrackSimulator;

py::array array_of(std::vector<double>&& v)
{
   auto* owned = new std::vector<double>(std::move(v));
   const py::capsule free_when_done(owned, [](void* p) { delete static_cast<std::vector<double>*>(p); });
   return py::array_t<double>(static_cast<py::ssize_t>(owned->size()), owned->data(), free_when_done);
}

// f(R) over a number or an array of residual ranges.
template <class F>
py::object over_ranges(const TrackSimulator& s, const py::object& R, F f)
{
   auto g = py::vectorize([&s, f](double r) { return (s.*f)(r); });
   return g(R.cast<py::array_t<double>>());
}

} // namespace

// The tables for detector simulation (segments.cxx).
void bind_segments(py::class_<TrackBatch>& batch);

void bind_batch_analysis(py::class_<TrackBatch>& batch)
{
   bind_segments(batch);
   batch
      .def(
         "residual_range", [](const TrackBatch& b) { return array_of(b.residual_range()); },
         "Per point (a new array, mm): the path from the point to its track's end, length minus\n"
         "the dx of the steps before it. The step's deposit belongs to its middle, at\n"
         "residual_range() - dx / 2. Raises ValueError for a batch without length or dx (a file of\n"
         "format version 1, or a read of other columns).")
      .def(
         "midpoints",
         [](const TrackBatch& b) {
            TrackBatch::Positions m = b.midpoints();
            return py::make_tuple(array_of(std::move(m.x)), array_of(std::move(m.y)), array_of(std::move(m.z)));
         },
         "Per point, (x, y, z) arrays (mm) of the middle of its step, where the step's deposit\n"
         "belongs: the mean of the point and the next; for a track's last step its point plus\n"
         "dx / 2 along its direction. Raises ValueError for a batch without one of the columns it\n"
         "uses.")
      .def(
         "track_sums",
         [](const TrackBatch& b) {
            TrackBatch::Sums s = b.track_sums();
            py::dict d;
            d["dE"] = array_of(std::move(s.dE));
            d["dQ"] = array_of(std::move(s.dQ));
            d["photons"] = array_of(std::move(s.photons));
            return d;
         },
         "Per track, a dict of arrays: the sums of dE (MeV), dQ (electrons) and photons over\n"
         "its steps. Raises ValueError for a batch without one of them.")
      .def(
         "__getitem__", [](const py::object& self, py::ssize_t j) { return self.attr("track")(j); }, py::arg("j"),
         "batch[j] is batch.track(j): a dict of track j's points and values.")
      .def(
         "__iter__",
         [](const py::object& self) {
            const py::module_ builtins = py::module_::import("builtins");
            return builtins.attr("map")(self.attr("track"), builtins.attr("range")(py::len(self)));
         },
         "The tracks in order, each as batch.track(j) gives it.")
      .def_property(
         "options", [](const TrackBatch& b) { return b.options; },
         [](TrackBatch& b, const std::optional<Tesrak::TrackOptions>& o) { b.options = o; },
         "The TrackOptions every track was simulated with (set by simulate_batch and by\n"
         "TrackFile.read), or None when unknown (simulate, from_dict, a pickle) or mixed by append.");
}

void bind_simulator_expectations(py::class_<TrackSimulator>& sim)
{
   sim.def(
         "energy_at_residual_range",
         [](const TrackSimulator& s, const py::object& R) {
            return over_ranges(s, R, &TrackSimulator::energy_at_residual_range);
         },
         py::arg("R"),
         "Kinetic energy (MeV) whose csda_range is R (mm): its inverse; 0 for R <= 0.\n"
         "Raises ValueError for a NaN or infinite R.")
      .def(
         "expected_dEdx",
         [](const TrackSimulator& s, const py::object& R) { return over_ranges(s, R, &TrackSimulator::expected_dEdx); },
         py::arg("R"),
         "Mean deposited dE/dx (MeV/mm) at residual range R (mm): the mean loss at\n"
         "energy_at_residual_range(R) (electrons: its collision part). Raises ValueError for R\n"
         "not positive and finite.")
      .def(
         "expected_dQdx",
         [](const TrackSimulator& s, const py::object& R) { return over_ranges(s, R, &TrackSimulator::expected_dQdx); },
         py::arg("R"),
         "Ionisation electrons per mm surviving recombination at residual range R (mm): the\n"
         "options' recombination model at expected_dEdx(R), times expected_dEdx(R) / W_ion.");
}

} // namespace tesrak_python
