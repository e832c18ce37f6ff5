// Tesrak::Eloss: every query is vectorised over numpy arrays; the loop over
// the elements runs in C++ with the GIL released.
#include "bindings.h"

#include <memory>
#include <string>

#include "nogil.h"
#include "tesrak/Eloss.h"

namespace tesrak_python {

using Tesrak::Eloss;

namespace {

// A read-only view of a table held by the Eloss object, which it keeps alive.
py::array table_view(const py::object& self, const std::vector<double>& v)
{
   py::array_t<double> a(static_cast<py::ssize_t>(v.size()), v.data(), self);
   a.attr("flags").attr("writeable") = false;
   return a;
}

// A method of one or two doubles, vectorised without the GIL; `draws` for
// the ones that draw from gRandom.
template <class... D>
auto method(double (Eloss::*fn)(D...) const, bool draws = false)
{
   if constexpr (sizeof...(D) == 1)
      return [fn, draws](const Eloss& e, const py::object& a) {
         return vectorize_call<1>([&](double x) { return (e.*fn)(x); }, draws, {a});
      };
   else
      return [fn, draws](const Eloss& e, const py::object& a, const py::object& b) {
         return vectorize_call<2>([&](double x, double y) { return (e.*fn)(x, y); }, draws, {a, b});
      };
}

// The path as the bytes the operating system takes: os.fsencode turns a str
// or os.PathLike into them (a str with undecodable bytes keeps them through
// its surrogate escapes), bytes pass unchanged.
std::string table_path(const py::object& table_file)
{
   const py::bytes raw = py::module_::import("os").attr("fsencode")(table_file);
   std::string path = raw;
   if (path.find('\0') != std::string::npos)
      throw py::value_error("table_file: embedded null byte in " + py::repr(table_file).cast<std::string>());
   return path;
}

// TableFileError with its message decoded leniently: the path in it may hold
// bytes that are not UTF-8.
void translate_table_errors(const py::object& type)
{
   static PyObject* table_error = type.ptr();
   Py_INCREF(table_error); // kept for the life of the process, as the module
   py::register_exception_translator([](std::exception_ptr p) {
      try {
         if (p) std::rethrow_exception(p);
      } catch (const Tesrak::TableFileError& e) {
         const std::string what = e.what();
         PyObject* msg = PyUnicode_DecodeUTF8(what.data(), static_cast<Py_ssize_t>(what.size()), "backslashreplace");
         PyErr_SetObject(table_error, msg);
         Py_XDECREF(msg);
      }
   });
}

} // namespace

void bind_eloss(py::module_& m)
{
   py::class_<Eloss, std::unique_ptr<Eloss>> cls(m, "Eloss", R"doc(
Energy loss and scattering of one species in liquid argon (87.8 K).
Internal units: MeV, mm, ns; the internal gram is 6.241509647120417e21.

Eloss(species, table_file=None)
  species     species code, a row of particle_table() (species_from_name
              gives the code of a name)
  table_file  path of a stopping-power table (str or os.PathLike): the
              electron layout for the electron, the proton layout otherwise.
              None builds the object without a table; the tabulated queries
              (get_mean_ioniz_dEdx, get_mean_total_dEdx) then raise IndexError
              saying so.

Raises ValueError for an unknown species or a path with an embedded null
byte, TypeError for a table_file that is not a path, and TableFileError (an
OSError) when the table cannot be read in full or is not a regular file.
Constructing an Eloss re-seeds the process-wide generator unless
set_auto_reseed(False) was called.

Every query takes numbers or numpy arrays (anything numpy converts to
float64), broadcast together as numpy does, and returns a float when every
argument is a scalar, else a float64 array of the broadcast shape; it raises
TypeError for an argument that is not numbers and ValueError for arrays that
do not broadcast together. Every query releases the GIL while it loops over
its arrays.)doc");

   translate_table_errors(m.attr("TableFileError"));
   cls.def(py::init([](int species, const py::object& table_file) {
              if (table_file.is_none()) {
                 const GRandomLock lock; // construction may re-seed gRandom
                 return std::make_unique<Eloss>(species);
              }
              const std::string path = table_path(table_file);
              const GRandomLock lock;
              return std::make_unique<Eloss>(species, TString(path));
           }),
           py::arg("species"), py::arg("table_file") = py::none());

   cls.def("get_mom", method(&Eloss::get_mom), py::arg("T"),
           "Momentum p*c (MeV) at kinetic energy T (MeV).\n"
           "T (MeV): a number or a numpy array; a float for a scalar, else an array of its shape.\n"
           "Raises TypeError for an argument that is not numbers.");
   cls.def("get_mean_ioniz_dEdx", method(&Eloss::get_mean_ioniz_dEdx), py::arg("T"),
           "Tabulated ionisation stopping power (MeV/mm) at kinetic energy T (MeV): linear\n"
           "interpolation, linear extrapolation below the table, the last value above it.\n"
           "Raises IndexError (saying so) for an object built without a table.\n"
           "T (MeV): a number or a numpy array; a float for a scalar, else an array of its shape.\n"
           "Raises TypeError for an argument that is not numbers.");
   cls.def("get_mean_total_dEdx", method(&Eloss::get_mean_total_dEdx), py::arg("T"),
           "Tabulated total stopping power (MeV/mm) at kinetic energy T (MeV), as\n"
           "get_mean_ioniz_dEdx. Raises IndexError (saying so) without a table.\n"
           "T (MeV): a number or a numpy array; a float for a scalar, else an array of its shape.\n"
           "Raises TypeError for an argument that is not numbers.");
   cls.def("get_kepa", method(&Eloss::get_kepa), py::arg("T"), py::arg("dx"),
           "Landau-Vavilov parameter kappa = xi / T_max (dimensionless) of a step of dx mm\n"
           "at kinetic energy T (MeV).\n"
           "T (MeV) and dx (mm): numbers or numpy arrays, broadcast together; a float when both\n"
           "are scalars, else a float64 array of the broadcast shape. Raises TypeError for\n"
           "arguments that are not numbers, ValueError for arrays that do not broadcast.");
   cls.def("get_mean_dEdx", method(&Eloss::get_mean_dEdx), py::arg("T"), py::arg("T_cut") = 0.0,
           "Bethe mean dE/dx (MeV/mm) with the Sternheimer density effect at kinetic\n"
           "energy T (MeV), restricted to energy transfers below T_cut (MeV); 0: no cut.\n"
           "T and T_cut: numbers or numpy arrays, broadcast together; a float when both are\n"
           "scalars, else a float64 array of the broadcast shape. Raises TypeError for\n"
           "arguments that are not numbers, ValueError for arrays that do not broadcast.");
   cls.def("get_MPV_dEdx", method(&Eloss::get_MPV_dEdx), py::arg("T"), py::arg("dx"),
           "Most probable dE/dx (MeV/mm) of a step of dx mm at kinetic energy T (MeV) by the\n"
           "Landau-Vavilov-Bichsel formula: it holds where Landau's theory does, kappa below\n"
           "about 0.01-0.1 (get_kepa); above, use most_probable_dEdx.\n"
           "T (MeV) and dx (mm): numbers or numpy arrays, broadcast together; a float when both\n"
           "are scalars, else a float64 array of the broadcast shape. Raises TypeError for\n"
           "arguments that are not numbers, ValueError for arrays that do not broadcast.");
   cls.def("most_probable_dEdx", method(&Eloss::most_probable_dEdx), py::arg("T"), py::arg("dx"),
           "Most probable dE/dx (MeV/mm) of a step of dx mm starting at kinetic energy T (MeV):\n"
           "the mode of the losses get_dEdx draws, at any kappa (Landau, Vavilov, Gauss or\n"
           "Gamma). T and dx broadcast as for get_MPV_dEdx.");
   cls.def("get_density_effect", method(&Eloss::get_density_effect), py::arg("betagamma"),
           "Sternheimer density-effect correction delta (dimensionless) at beta*gamma\n"
           "(dimensionless): a number or a numpy array; a float for a scalar, else an array\n"
           "of its shape. Raises TypeError for an argument that is not numbers.");
   cls.def("get_mcs_angle", method(&Eloss::get_mcs_angle), py::arg("T"), py::arg("dx"),
           "Highland width (rad) of the plane-projected scattering angle after a step of\n"
           "dx mm at kinetic energy T (MeV).\n"
           "T (MeV) and dx (mm): numbers or numpy arrays, broadcast together; a float when both\n"
           "are scalars, else a float64 array of the broadcast shape. Raises TypeError for\n"
           "arguments that are not numbers, ValueError for arrays that do not broadcast.");
   cls.def("get_dEdx", method(static_cast<double (Eloss::*)(double, double) const>(&Eloss::get_dEdx), true), py::arg("T"), py::arg("dx"),
           "One random dE/dx (MeV/mm) per element for a step of dx mm starting at kinetic\n"
           "energy T (MeV): Landau for kappa < 0.01, Vavilov for 0.01 <= kappa < 10,\n"
           "Gauss above; 0 when kappa is NaN. Draws from the process-wide generator in\n"
           "the (C) order of the broadcast result.\n\n"
           "T (MeV) and dx (mm): numbers or numpy arrays, broadcast together as numpy does;\n"
           "returns a float (MeV/mm) when both are scalars, else a float64 array (MeV/mm) of\n"
           "the broadcast shape, one independent draw per element.\n"
           "Raises TypeError for arguments that are not numbers, ValueError for arrays that\n"
           "do not broadcast together; unphysical values do not raise (a kinetic energy\n"
           "that is not positive gives 0, a negative or infinite dx gives NaN).");

   cls.def_static("Density", [](const py::object& t) { return vectorize_call<1>(&Eloss::Density, false, {t}); },
                  py::arg("temperature"),
                  "Liquid-argon density (internal units, 1 g/cm^3 = 6.241509647120417e18) at a\n"
                  "temperature in K: a number or a numpy array; a float for a scalar, else an array\n"
                  "of its shape. Raises TypeError for an argument that is not numbers.");
   cls.def_static("set_auto_reseed", &Eloss::set_auto_reseed, py::arg("on"),
                  "Whether constructing an Eloss (also inside the track simulators) re-seeds the\n"
                  "process-wide generator with an automatic seed (default True). Process-wide.\n"
                  "The same as tesrak.set_auto_reseed.");
   cls.def_static("get_auto_reseed", &Eloss::get_auto_reseed,
                  "Whether constructing an Eloss re-seeds the process-wide generator.");
   cls.def_static("set_mean_conserving_fluctuations", &Eloss::set_mean_conserving_fluctuations, py::arg("on"),
                  "Whether get_dEdx draws losses whose mean is get_mean_dEdx(T, 0) in every regime\n"
                  "(default True): the Landau draw truncated at landau_lambda_max(kappa, beta2), the\n"
                  "whole Vavilov distribution, and in steps so thin that a negative loss is\n"
                  "possible a Gamma of the same mean and Bohr's variance (no negative loss).\n"
                  "False restores the original draws (unbounded Landau, Vavilov restricted to\n"
                  "[-5, 40], negative losses included) bit for bit. Process-wide.\n"
                  "The same as tesrak.set_mean_conserving_fluctuations.");
   cls.def_static("get_mean_conserving_fluctuations", &Eloss::get_mean_conserving_fluctuations,
                  "Whether get_dEdx draws mean-conserving losses.");
   cls.def("set_mean_conserving", &Eloss::set_mean_conserving, py::arg("on"),
           "This object's own choice of mean-conserving (True) or original (False) draws,\n"
           "kept whatever set_mean_conserving_fluctuations says later. An object never\n"
           "given one follows the process-wide setting at each call.");
   cls.def("get_mean_conserving", &Eloss::get_mean_conserving,
           "Whether this object's get_dEdx draws mean-conserving losses now: its own\n"
           "choice, else the process-wide setting.");

   cls.def_property_readonly("particle", &Eloss::get_particle, "Species code (a row of particle_table()).");
   cls.def_property_readonly("mass", &Eloss::get_mass, "Rest mass M*c^2 in MeV.");
   cls.def_property_readonly("charge", &Eloss::get_charge, "Charge number |z| (a float).");
   cls.def_property_readonly("lifetime", &Eloss::get_lifetime, "Mean lifetime in ns (1e14 for stable species).");
   cls.def_property_readonly("density", &Eloss::get_density,
                             "Argon density in internal units (1 g/cm^3 = 6.241509647120417e18).");
   cls.def_property_readonly(
      "table_energies", [](const py::object& self) { return table_view(self, self.cast<const Eloss&>().get_table_energies()); },
      "Kinetic energies (MeV) of the table read at construction: a read-only numpy\n"
      "view onto the object's own storage (empty without a table).");
   cls.def_property_readonly(
      "table_dEdx", [](const py::object& self) { return table_view(self, self.cast<const Eloss&>().get_table_dEdx()); },
      "Tabulated stopping powers (MeV/mm, proton layout only): a read-only numpy view\n"
      "onto the object's own storage.");
   cls.def("get_particle", &Eloss::get_particle, "Species code; the property particle.");
   cls.def("get_mass", &Eloss::get_mass, "Rest mass M*c^2 in MeV; the property mass.");
   cls.def("get_lifetime", &Eloss::get_lifetime, "Mean lifetime in ns; the property lifetime.");
   cls.def("get_density", &Eloss::get_density,
           "Argon density in internal units (1 g/cm^3 = 6.241509647120417e18); the property density.");
   cls.def("__repr__", [](const Eloss& e) {
      return "tesrak.Eloss(species=" + std::to_string(e.get_particle()) + ", " +
             (e.get_table_energies().empty() ? "no table" : "table of " + std::to_string(e.get_table_energies().size()) + " energies") + ")";
   });

   m.def("set_auto_reseed", &Eloss::set_auto_reseed, py::arg("on"),
         "Whether constructing an Eloss (also inside the track simulators) re-seeds the\n"
         "process-wide generator with an automatic seed (default True). Turn it off and\n"
         "call set_seed once for reproducible samples and tracks.");
   m.def("get_auto_reseed", &Eloss::get_auto_reseed, "Whether constructing an Eloss re-seeds the generator.");
   m.def("set_mean_conserving_fluctuations", &Eloss::set_mean_conserving_fluctuations, py::arg("on"),
         "Whether get_dEdx draws losses whose mean is get_mean_dEdx(T, 0) in every regime\n"
         "(default True); False restores the original draws bit for bit. Process-wide;\n"
         "the same as Eloss.set_mean_conserving_fluctuations.");
   m.def("get_mean_conserving_fluctuations", &Eloss::get_mean_conserving_fluctuations,
         "Whether get_dEdx draws mean-conserving losses.");
   m.def("density", [](const py::object& t) { return vectorize_call<1>(&Eloss::Density, false, {t}); },
         py::arg("temperature"),
         "Liquid-argon density (internal units, 1 g/cm^3 = 6.241509647120417e18) at a\n"
         "temperature in K; the same as Eloss.Density. temperature: a number or a numpy\n"
         "array; a float for a scalar, else an array of its shape. Raises TypeError for\n"
         "an argument that is not numbers.");
}

} // namespace tesrak_python
