// Landau and Vavilov distributions, vectorised over numpy arrays; the loops
// run without the GIL.
#include "bindings.h"
#include "nogil.h"

#include "tesrak/fluctuations/Landau.h"
#if __has_include("tesrak/fluctuations/Vavilov.h")
#include "tesrak/fluctuations/Vavilov.h"
#define TESRAK_PYTHON_HAS_VAVILOV 1
#endif
#if __has_include("tesrak/fluctuations/VavilovSampler.h")
#include "tesrak/fluctuations/VavilovSampler.h"
#define TESRAK_PYTHON_HAS_VAVILOV_SAMPLER 1
#endif

namespace tesrak_python {

namespace {

// fn vectorised over its one or three arguments, without the GIL.
auto nogil(double (*fn)(double))
{
   return [fn](const py::object& a) { return vectorize_call<1>(fn, false, {a}); };
}

template <class F>
auto nogil3(F fn)
{
   return [fn](const py::object& a, const py::object& b, const py::object& c) {
      return vectorize_call<3>(fn, false, {a, b, c});
   };
}

} // namespace

void bind_distributions(py::module_& m)
{
   m.def("landau_pdf", nogil(&Tesrak::landau_pdf), py::arg("lam"),
         "Density of the standard Landau distribution (location 0, scale 1; mode near\n"
         "-0.22278) at lambda (dimensionless).");
   m.def("landau_cdf", nogil(&Tesrak::landau_cdf), py::arg("lam"),
         "Distribution function of the standard Landau distribution at lambda.");
   m.def("landau_quantile", nogil(&Tesrak::landau_quantile), py::arg("u"),
         "Inverse of landau_cdf for u in (0, 1).");

#ifdef TESRAK_PYTHON_HAS_VAVILOV
   m.def("vavilov_pdf", nogil3(&Tesrak::vavilov_pdf), py::arg("lam"), py::arg("kappa"), py::arg("beta2"),
         "Density of Vavilov's distribution of lambda (dimensionless) for the parameter\n"
         "kappa = xi / T_max and beta^2 = (v/c)^2.");
   m.def("vavilov_cdf", nogil3(&Tesrak::vavilov_cdf), py::arg("lam"), py::arg("kappa"), py::arg("beta2"),
         "Distribution function of Vavilov's distribution at lambda (kappa, beta^2).");
   m.def("vavilov_restricted_cdf", nogil3(&Tesrak::vavilov_restricted_cdf), py::arg("lam"),
         py::arg("kappa"), py::arg("beta2"),
         "Distribution function of Vavilov's distribution restricted to the sampled\n"
         "range of lambda (kappa, beta^2).");
#endif
#ifdef TESRAK_PYTHON_HAS_VAVILOV_SAMPLER
   m.def("vavilov_quantile",
         nogil3([](double u, double kappa, double beta2) {
            return Tesrak::VavilovSampler::instance().quantile(u, kappa, beta2);
         }),
         py::arg("u"), py::arg("kappa"), py::arg("beta2"),
         "The energy-loss sampler's quantile: lambda (dimensionless) of the restricted\n"
         "Vavilov distribution at probability u in (0, 1), for kappa and beta^2.");
#endif
}

} // namespace tesrak_python
