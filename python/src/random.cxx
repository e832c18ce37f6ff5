// The process-wide generator gRandom: seeding and direct draws.
#include "bindings.h"

#include "TRandom.h"

namespace tesrak_python {

namespace {

// One draw as a float for size None, else an array of the shape filled in C order.
template <typename Draw>
py::object draws(const py::object& size, Draw draw)
{
   if (size.is_none()) return py::float_(draw());
   py::array_t<double> a(shape_of(size));
   double* p = a.mutable_data();
   for (py::ssize_t i = 0; i < a.size(); ++i) p[i] = draw();
   return std::move(a);
}

} // namespace

void bind_random(py::module_& m)
{
   m.def("set_seed", [](unsigned long seed) { gRandom->SetSeed(seed); }, py::arg("seed"),
         "Seeds the process-wide generator (a Mersenne twister) that the energy-loss\n"
         "samples and the track simulators draw from; 0 asks for an automatic seed.\n"
         "For repeatable tracks call set_auto_reseed(False) first.");
   m.def("get_seed", [] { return gRandom->GetSeed(); }, "Seed the process-wide generator was last set with.");
   m.def(
      "rndm", [](const py::object& size) { return draws(size, [] { return gRandom->Rndm(); }); },
      py::arg("size") = py::none(), "Uniform draws in (0, 1) from the process-wide generator.");
   m.def(
      "gaus",
      [](double mean, double sigma, const py::object& size) {
         return draws(size, [=] { return gRandom->Gaus(mean, sigma); });
      },
      py::arg("mean") = 0.0, py::arg("sigma") = 1.0, py::arg("size") = py::none(),
      "Normal draws of the given mean and sigma from the process-wide generator.");
   m.def(
      "landau",
      [](double mpv, double sigma, const py::object& size) {
         return draws(size, [=] { return gRandom->Landau(mpv, sigma); });
      },
      py::arg("mpv") = 0.0, py::arg("sigma") = 1.0, py::arg("size") = py::none(),
      "Landau draws of location mpv and scale sigma from the process-wide generator;\n"
      "(0, 1) gives the standard Landau variable.");
}

} // namespace tesrak_python
