// The process-wide generator gRandom: seeding and direct draws. Every use of
// gRandom holds GRandomLock (see nogil.h); arrays are filled without the GIL.
#include "bindings.h"

#include <climits>
#include <stdexcept>
#include <string>

#include "TRandom.h"
#include "nogil.h"

namespace tesrak_python {

std::mutex& grandom_mutex()
{
   // Never destroyed: a thread may still draw while the process exits.
   static std::mutex* const m = new std::mutex;
   return *m;
}

namespace {

// The shape a `size` argument asks for, checked as numpy's generators check
// it: an int or a sequence of ints (not a string), none negative.
std::vector<py::ssize_t> draw_shape(const py::object& size)
{
   std::vector<py::ssize_t> shape;
   auto dimension = [&](const py::handle& n) {
      if (!py::isinstance<py::int_>(n) && !py::hasattr(n, "__index__"))
         throw py::type_error("size: expected None, an int or a tuple of ints, got " +
                              std::string(py::str(py::type::of(n).attr("__name__"))));
      const auto d = py::int_(n.attr("__index__")()).cast<py::ssize_t>();
      if (d < 0) throw py::value_error("size: negative dimensions are not allowed");
      shape.push_back(d);
   };
   if (py::isinstance<py::str>(size) || py::isinstance<py::bytes>(size) || !py::isinstance<py::sequence>(size)) {
      dimension(size);
      return shape;
   }
   for (const py::handle n : size.cast<py::sequence>()) dimension(n);
   return shape;
}

// One draw as a float for size None, else an array of the shape filled in C order.
template <typename Draw>
py::object draws(const py::object& size, Draw draw)
{
   if (size.is_none()) {
      double v;
      {
         const GRandomLock lock;
         v = draw();
      }
      return py::float_(v);
   }
   py::array_t<double> a(draw_shape(size));
   double* p = a.mutable_data();
   const py::ssize_t n = a.size();
   {
      const GRandomLock lock;
      for (py::ssize_t i = 0; i < n; ++i) p[i] = draw();
   }
   return std::move(a);
}

} // namespace

void bind_random(py::module_& m)
{
   m.def(
      "set_seed",
      [](const py::int_& seed) {
         // The generator takes 32-bit seeds; a larger one would be cut silently.
         const py::int_ top(1ULL << 32);
         if (seed < py::int_(0) || !(seed < top))
            throw std::overflow_error("set_seed: seed " + py::repr(seed).cast<std::string>() + " is outside 0 to 2**32 - 1");
         const auto s = seed.cast<unsigned long>();
         const GRandomLock lock;
         gRandom->SetSeed(s);
      },
      py::arg("seed"),
      "Seeds the process-wide generator (a Mersenne twister) that the energy-loss\n"
      "samples and the track simulators draw from, with a seed from 0 to 2**32 - 1\n"
      "(OverflowError outside); 0 asks for an automatic seed. For repeatable tracks\n"
      "call set_auto_reseed(False) first.");
   m.def(
      "get_seed",
      [] {
         const GRandomLock lock;
         return gRandom->GetSeed();
      },
      "Seed the process-wide generator was last set with.");
   m.def(
      "rndm", [](const py::object& size) { return draws(size, [] { return gRandom->Rndm(); }); },
      py::arg("size") = py::none(),
      "Uniform draws in (0, 1) from the process-wide generator. size: None (one\n"
      "float), an int or a tuple of ints (an array); TypeError for anything else.");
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
