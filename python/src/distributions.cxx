// Landau and Vavilov distributions, vectorised over numpy arrays; the loops
// run without the GIL.
#include "bindings.h"
#include "nogil.h"

#include "tesrak/fluctuations/Landau.h"
#if __has_include("tesrak/fluctuations/TruncatedLandau.h")
#include "tesrak/fluctuations/TruncatedLandau.h"
#define TESRAK_PYTHON_HAS_TRUNCATED_LANDAU 1
#endif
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
         "-0.22278) at lambda (dimensionless).\n"
         "lam: a number or a numpy array; a float for a scalar, else a float64 array of its\n"
         "shape. Raises TypeError for an argument that is not numbers; never for values.");
   m.def("landau_cdf", nogil(&Tesrak::landau_cdf), py::arg("lam"),
         "Distribution function of the standard Landau distribution at lambda (dimensionless).\n"
         "lam: a number or a numpy array; a float for a scalar, else a float64 array of its\n"
         "shape. Raises TypeError for an argument that is not numbers; never for values.");
   m.def("landau_quantile", nogil(&Tesrak::landau_quantile), py::arg("u"),
         "Inverse of landau_cdf for u in (0, 1): -inf at 0, +inf at 1, NaN outside [0, 1].\n"
         "u: a number or a numpy array; a float for a scalar, else a float64 array of its\n"
         "shape. Raises TypeError for an argument that is not numbers; never for values.");

#ifdef TESRAK_PYTHON_HAS_TRUNCATED_LANDAU
   m.def("truncated_landau_cdf", py::vectorize(&Tesrak::truncated_landau_cdf), py::arg("lam"), py::arg("lambda_max"),
         "Distribution function of the Landau distribution truncated at lambda_max:\n"
         "landau_cdf(lam) / landau_cdf(lambda_max) below the cut, 1 above (dimensionless).\n"
         "Arguments: numbers or numpy arrays, broadcast together; a float when all are scalars,\n"
         "else a float64 array of the broadcast shape. Raises TypeError for arguments that\n"
         "are not numbers, ValueError for arrays that do not broadcast.");
   m.def("truncated_landau_quantile", py::vectorize(&Tesrak::truncated_landau_quantile), py::arg("u"),
         py::arg("lambda_max"), "Inverse of truncated_landau_cdf: landau_quantile(u * landau_cdf(lambda_max)).\n"
         "Arguments: numbers or numpy arrays, broadcast together; a float when all are scalars,\n"
         "else a float64 array of the broadcast shape. Raises TypeError for arguments that\n"
         "are not numbers, ValueError for arrays that do not broadcast.");
   m.def("landau_truncation_for_mean", py::vectorize(&Tesrak::landau_truncation_for_mean), py::arg("mean"),
         "The cut L at which the Landau distribution truncated at L has the given mean\n"
         "(mean >= 2.5; L ~ exp(mean + 0.4228) for large means; NaN below 2.5).\n"
         "mean: a number or a numpy array; a float for a scalar, else a float64 array of its\n"
         "shape. Raises TypeError for an argument that is not numbers.");
   m.def("landau_lambda_max", py::vectorize(&Tesrak::landau_lambda_max), py::arg("kappa"), py::arg("beta2"),
         "The cut of a thin step's Landau draw (kappa < 0.01): the L at which the\n"
         "truncated mean is -(ln kappa + beta2 + 0.422784), so that the mean loss is the\n"
         "Bethe mean. kappa, beta2 = (v/c)^2: dimensionless.\n"
         "Arguments: numbers or numpy arrays, broadcast together; a float when all are scalars,\n"
         "else a float64 array of the broadcast shape. Raises TypeError for arguments that\n"
         "are not numbers, ValueError for arrays that do not broadcast.");
#endif

#ifdef TESRAK_PYTHON_HAS_VAVILOV
   m.def("vavilov_pdf", nogil3(&Tesrak::vavilov_pdf), py::arg("lam"), py::arg("kappa"), py::arg("beta2"),
         "Density of Vavilov's distribution of lambda (dimensionless) for the parameter\n"
         "kappa = xi / T_max and beta^2 = (v/c)^2 (dimensionless).\n"
         "Arguments: numbers or numpy arrays, broadcast together; a float when all are scalars,\n"
         "else a float64 array of the broadcast shape. Raises TypeError for arguments that\n"
         "are not numbers, ValueError for arrays that do not broadcast; NaN (no exception)\n"
         "outside kappa in [0.01, 10], beta2 in [0, 1].");
   m.def("vavilov_cdf", nogil3(&Tesrak::vavilov_cdf), py::arg("lam"), py::arg("kappa"), py::arg("beta2"),
         "Distribution function of Vavilov's distribution at lambda (kappa, beta^2).\n"
         "Arguments: numbers or numpy arrays, broadcast together; a float when all are scalars,\n"
         "else a float64 array of the broadcast shape. Raises TypeError for arguments that\n"
         "are not numbers, ValueError for arrays that do not broadcast; NaN (no exception)\n"
         "outside kappa in [0.01, 10], beta2 in [0, 1].");
   m.def("vavilov_restricted_cdf", nogil3(&Tesrak::vavilov_restricted_cdf), py::arg("lam"),
         py::arg("kappa"), py::arg("beta2"),
         "Distribution function of Vavilov's distribution restricted to the sampled\n"
         "range of lambda, [-5, 40] (kappa, beta^2).\n"
         "Arguments: numbers or numpy arrays, broadcast together; a float when all are scalars,\n"
         "else a float64 array of the broadcast shape. Raises TypeError for arguments that\n"
         "are not numbers, ValueError for arrays that do not broadcast; NaN (no exception)\n"
         "outside kappa in [0.01, 10], beta2 in [0, 1].");
#endif
#ifdef TESRAK_PYTHON_HAS_VAVILOV_SAMPLER
   m.def("vavilov_quantile",
         nogil3([](double u, double kappa, double beta2) {
            return Tesrak::VavilovSampler::instance().quantile(u, kappa, beta2);
         }),
         py::arg("u"), py::arg("kappa"), py::arg("beta2"),
         "The energy-loss sampler's quantile: lambda (dimensionless) of the restricted\n"
         "Vavilov distribution at probability u in (0, 1), for kappa and beta^2 (taken at the\n"
         "nearest end of [0.01, 10] and [0, 1] outside).\n"
         "Arguments: numbers or numpy arrays, broadcast together; a float when all are scalars,\n"
         "else a float64 array of the broadcast shape. Raises TypeError for arguments that\n"
         "are not numbers, ValueError for arrays that do not broadcast.");
   m.def("vavilov_full_quantile",
         py::vectorize([](double u, double kappa, double beta2) {
            return Tesrak::VavilovSampler::instance().full_quantile(u, kappa, beta2);
         }),
         py::arg("u"), py::arg("kappa"), py::arg("beta2"),
         "The mean-conserving sampler's quantile: lambda of the whole Vavilov\n"
         "distribution (the upper tail above 40 included) at probability u in (0, 1).\n"
         "Arguments: numbers or numpy arrays, broadcast together; a float when all are scalars,\n"
         "else a float64 array of the broadcast shape. Raises TypeError for arguments that\n"
         "are not numbers, ValueError for arrays that do not broadcast.");
   m.def("vavilov_upper_tail_probability",
         py::vectorize([](double kappa, double beta2) {
            return Tesrak::VavilovSampler::instance().upper_tail_probability(kappa, beta2);
         }),
         py::arg("kappa"), py::arg("beta2"), "The sampler's probability of lambda > 40 (kappa, beta^2).\n"
         "Arguments: numbers or numpy arrays, broadcast together; a float when all are scalars,\n"
         "else a float64 array of the broadcast shape. Raises TypeError for arguments that\n"
         "are not numbers, ValueError for arrays that do not broadcast.");
#endif
}

} // namespace tesrak_python
