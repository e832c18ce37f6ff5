// The process-wide generator gRandom: seeding and direct draws. Every use of
// gRandom holds GRandomLock (see nogil.h); arrays are filled without the GIL.
#include "bindings.h"

#include <cstdint>
#include <climits>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "TRandom.h"
#include "tesrak/random/PhiloxRandom.h"
#include "nogil.h"

namespace tesrak_python {

std::mutex& grandom_mutex()
{
   // Never destroyed: a thread may still draw while the process exits.
   static std::mutex* const m = new std::mutex;
   return *m;
}

namespace {

// The generator objects lent to a call, with what that call is; only touched
// with the GIL held.
std::unordered_map<const TRandom*, const char*>& loans()
{
   static auto* const map = new std::unordered_map<const TRandom*, const char*>; // never destroyed
   return *map;
}

} // namespace

void check_generator_free(const TRandom& rng)
{
   const auto it = loans().find(&rng);
   if (it != loans().end())
      throw std::runtime_error(std::string("tesrak: this generator is drawn from by ") + it->second +
                               " in another thread; a generator is not thread-safe: give each thread its own "
                               "(PhiloxRandom(seed, stream))");
}

GeneratorLoan::GeneratorLoan(const TRandom& rng, const char* what) : fRng(&rng)
{
   check_generator_free(rng);
   loans().emplace(fRng, what);
}

GeneratorLoan::~GeneratorLoan() { loans().erase(fRng); }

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

// One draw as a float for size None, else an array of the shape filled in C
// order; from the generator object `object` (lent meanwhile) or, for nullptr,
// gRandom.
template <typename Draw>
py::object draws(const py::object& size, Draw draw, const TRandom* object = nullptr)
{
   std::optional<GeneratorLoan> loan;
   if (object) loan.emplace(*object, "a draw of an array");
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

// A generator object for a call that holds the GIL throughout: refused
// while another thread's call draws from it.
template <class G>
G& not_lent(G& rng)
{
   check_generator_free(rng);
   return rng;
}

// Generator objects: TRandom as the common base that functions taking a
// generator accept, and the counter-based PhiloxRandom.
void bind_generators(py::module_& m)
{
   py::class_<TRandom>(m, "TRandom",
                       "Base of the generator objects; functions that take a generator accept any of them.\n"
                       "Not constructible itself.")
      .def(
         "rndm", [](TRandom& r, const py::object& size) { return draws(size, [&r] { return r.Rndm(); }, &r); },
         py::arg("size") = py::none(),
         "Uniform draws in (0, 1) from this generator.\n"
         "size: None (one float), an int or a tuple of ints (a float64 array of that shape,\n"
         "filled in C order). Raises TypeError for another size, ValueError for a negative one.")
      .def(
         "gaus",
         [](TRandom& r, double mean, double sigma, const py::object& size) {
            return draws(size, [&r, mean, sigma] { return r.Gaus(mean, sigma); }, &r);
         },
         py::arg("mean") = 0.0, py::arg("sigma") = 1.0, py::arg("size") = py::none(),
         "Normal draws of the given mean and standard deviation sigma (floats, in the unit\n"
         "wanted) from this generator.\n"
         "size: None (one float), an int or a tuple of ints (a float64 array of that shape,\n"
         "filled in C order). Raises TypeError for another size, ValueError for a negative one.")
      .def(
         "landau",
         [](TRandom& r, double mpv, double sigma, const py::object& size) {
            return draws(size, [&r, mpv, sigma] { return r.Landau(mpv, sigma); }, &r);
         },
         py::arg("mpv") = 0.0, py::arg("sigma") = 1.0, py::arg("size") = py::none(),
         "Landau draws of location mpv and scale sigma (floats) from this generator; (0, 1)\n"
         "gives the standard Landau variable.\n"
         "size: None (one float), an int or a tuple of ints (a float64 array of that shape,\n"
         "filled in C order). Raises TypeError for another size, ValueError for a negative one.");

   using Tesrak::PhiloxRandom;
   py::class_<PhiloxRandom, TRandom>(m, "PhiloxRandom", R"doc(Counter-based generator Philox4x32-10 of a (seed, stream).

Streams of one seed are independent: give track i of a run stream i and the
run's tracks do not depend on the number of threads, processes or their order.
Both seed and stream are integers in [0, 2**64) (TypeError outside, as for
every integer argument of its methods). Seed 0 is an ordinary seed
(no automatic seeding). Pickles with its position, so a copy sent to another
process continues the stream where it stood.)doc")
      .def(py::init<std::uint64_t, std::uint64_t>(), py::arg("seed"), py::arg("stream") = 0)
      .def("set_seed", [](PhiloxRandom& r, std::uint64_t seed) { not_lent(r).SetSeed(seed); }, py::arg("seed"),
           "Restarts stream 0 of the given seed, an integer in [0, 2**64).")
      .def("set_stream", [](PhiloxRandom& r, std::uint64_t stream) { not_lent(r).set_stream(stream); }, py::arg("stream"),
           "Jumps to the start of another stream (an integer in [0, 2**64)) of the same seed.")
      .def("discard", [](PhiloxRandom& r, std::uint64_t n) { not_lent(r).discard(n); }, py::arg("n"),
           "Skips n draws of rndm (n 32-bit outputs, an integer in [0, 2**64)) in constant time.")
      .def_property_readonly("seed", &PhiloxRandom::seed, "The 64-bit seed (the key).")
      .def_property_readonly("stream", &PhiloxRandom::stream, "The stream index.")
      .def_property_readonly("position", [](const PhiloxRandom& r) { return not_lent(r).position(); }, "32-bit outputs drawn from the stream so far.")
      .def("__repr__",
           [](const PhiloxRandom& r) {
              not_lent(r);
              return "PhiloxRandom(seed=" + std::to_string(r.seed()) + ", stream=" + std::to_string(r.stream()) +
                     ", position=" + std::to_string(r.position()) + ")";
           })
      .def(py::pickle(
         [](const PhiloxRandom& r) { return py::make_tuple(r.seed(), r.stream(), not_lent(r).position()); },
         [](const py::tuple& t) {
            if (t.size() != 3) throw std::invalid_argument("PhiloxRandom state must be (seed, stream, position)");
            PhiloxRandom r(t[0].cast<std::uint64_t>(), t[1].cast<std::uint64_t>());
            r.discard(t[2].cast<std::uint64_t>());
            return r;
         }));
}

} // namespace

void bind_random(py::module_& m)
{
   bind_generators(m);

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
      "Seed the process-wide generator was last set with (an int; the automatic one after\n"
      "set_seed(0) or an automatic re-seed).");
   m.def(
      "rndm", [](const py::object& size) { return draws(size, [] { return gRandom->Rndm(); }); },
      py::arg("size") = py::none(),
      "Uniform draws in (0, 1) from the process-wide generator. size: None (one\n"
      "float), an int or a tuple of ints (a float64 array of that shape, filled in C\n"
      "order); TypeError for anything else, ValueError for a negative size.");
   m.def(
      "gaus",
      [](double mean, double sigma, const py::object& size) {
         return draws(size, [=] { return gRandom->Gaus(mean, sigma); });
      },
      py::arg("mean") = 0.0, py::arg("sigma") = 1.0, py::arg("size") = py::none(),
      "Normal draws of the given mean and standard deviation sigma (floats, in the unit\n"
      "wanted) from the process-wide generator. size as for rndm: None (one float), an\n"
      "int or a tuple of ints (an array); TypeError or ValueError for another size.");
   m.def(
      "landau",
      [](double mpv, double sigma, const py::object& size) {
         return draws(size, [=] { return gRandom->Landau(mpv, sigma); });
      },
      py::arg("mpv") = 0.0, py::arg("sigma") = 1.0, py::arg("size") = py::none(),
      "Landau draws of location mpv and scale sigma from the process-wide generator;\n"
      "(0, 1) gives the standard Landau variable. size as for rndm: None (one float), an\n"
      "int or a tuple of ints (an array); TypeError or ValueError for another size.");
}

} // namespace tesrak_python
