#ifndef TESRAK_PYTHON_NOGIL_H
#define TESRAK_PYTHON_NOGIL_H

// Running the library's loops with the GIL released.
//
// The process-wide generator gRandom is not thread-safe: while one Python
// thread draws from it with the GIL released, no other may touch it. Every
// binding that uses gRandom (draws, seeding, constructing an Eloss, which may
// re-seed it) therefore holds GRandomLock, which releases the GIL before it
// waits for the generator, so that no thread ever waits for the lock while
// holding the GIL.
#include <algorithm>
#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "TRandom.h"
#include "bindings.h"

namespace tesrak_python {

std::mutex& grandom_mutex();

// The GIL released, then gRandom locked; undone in the opposite order.
class GRandomLock {
public:
   GRandomLock() = default;

private:
   py::gil_scoped_release fRelease;
   std::lock_guard<std::mutex> fLock{grandom_mutex()};
};

// A generator object (PhiloxRandom...) is not thread-safe either. A call
// that draws from one without the GIL lends it for the call's length: any
// other use of the same object meanwhile, from another thread, raises
// RuntimeError instead of racing it. Made, checked and destroyed with the
// GIL held.
void check_generator_free(const TRandom& rng);

class GeneratorLoan {
public:
   GeneratorLoan(const TRandom& rng, const char* what);
   ~GeneratorLoan();
   GeneratorLoan(const GeneratorLoan&) = delete;
   GeneratorLoan& operator=(const GeneratorLoan&) = delete;

private:
   const TRandom* fRng;
};

// py::vectorize for functions of doubles, with the loop over the elements
// run without the GIL (and under GRandomLock when `draws`): arguments are
// converted to float64 arrays and broadcast as numpy does; scalars in give a
// float out, anything else a C-ordered array of the broadcast shape.
template <class F, std::size_t N, std::size_t... I>
double call_with(const F& f, const std::array<const char*, N>& p, std::index_sequence<I...>)
{
   return f(*reinterpret_cast<const double*>(p[I])...);
}

inline std::string shape_text(const py::array& a)
{
   std::string s = "(";
   for (py::ssize_t d = 0; d < a.ndim(); ++d) s += std::to_string(a.shape(d)) + (a.ndim() == 1 || d + 1 < a.ndim() ? "," : "");
   return s + ")";
}

template <std::size_t N, class F>
py::object vectorize_call(const F& f, bool draws, const std::array<py::object, N>& args)
{
   using In = py::array_t<double, py::array::forcecast>;
   std::array<In, N> in;
   py::ssize_t ndim = 0;
   for (std::size_t k = 0; k < N; ++k) {
      in[k] = In::ensure(args[k]);
      if (!in[k]) throw py::type_error("expected numbers or arrays of numbers");
      ndim = std::max<py::ssize_t>(ndim, in[k].ndim());
   }
   auto call_at = [&](const std::array<const char*, N>& p) { return call_with(f, p, std::make_index_sequence<N>()); };
   if (ndim == 0) {
      std::array<const char*, N> p;
      for (std::size_t k = 0; k < N; ++k) p[k] = reinterpret_cast<const char*>(in[k].data());
      if (!draws) return py::float_(call_at(p));
      double v;
      {
         const GRandomLock lock;
         v = call_at(p);
      }
      return py::float_(v);
   }
   // Broadcast shape and per-argument strides (0 along broadcast axes).
   std::vector<py::ssize_t> shape(static_cast<std::size_t>(ndim), 1);
   std::array<std::vector<py::ssize_t>, N> strides;
   for (std::size_t k = 0; k < N; ++k) {
      strides[k].assign(static_cast<std::size_t>(ndim), 0);
      const py::ssize_t off = ndim - in[k].ndim();
      for (py::ssize_t d = 0; d < in[k].ndim(); ++d) {
         const py::ssize_t n = in[k].shape(d);
         py::ssize_t& s = shape[static_cast<std::size_t>(off + d)];
         if (n != 1 && s != 1 && n != s) {
            std::string shapes;
            for (std::size_t j = 0; j < N; ++j) shapes += " " + shape_text(in[j]);
            throw py::value_error("operands could not be broadcast together with shapes" + shapes);
         }
         if (n != 1) {
            s = n;
            strides[k][static_cast<std::size_t>(off + d)] = in[k].strides(d);
         }
      }
   }
   py::array_t<double> out(shape);
   const py::ssize_t total = out.size();
   double* o = out.mutable_data();
   auto loop = [&] {
      if (total == 0) return;
      const std::size_t last = static_cast<std::size_t>(ndim - 1);
      const py::ssize_t inner = shape[last];
      std::vector<py::ssize_t> index(last, 0);
      for (py::ssize_t done = 0; done < total; done += inner) {
         std::array<const char*, N> p;
         for (std::size_t k = 0; k < N; ++k) {
            p[k] = reinterpret_cast<const char*>(in[k].data());
            for (std::size_t d = 0; d < last; ++d) p[k] += index[d] * strides[k][d];
         }
         for (py::ssize_t i = 0; i < inner; ++i) {
            o[done + i] = call_at(p);
            for (std::size_t k = 0; k < N; ++k) p[k] += strides[k][last];
         }
         for (std::size_t d = last; d-- > 0;) {
            if (++index[d] < shape[d]) break;
            index[d] = 0;
         }
      }
   };
   if (draws) {
      const GRandomLock lock;
      loop();
   } else {
      const py::gil_scoped_release release;
      loop();
   }
   return std::move(out);
}

} // namespace tesrak_python

#endif
