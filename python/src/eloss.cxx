// Tesrak::Eloss: every query is vectorised over numpy arrays with
// py::vectorize, so the loop over the elements runs in C++.
#include "bindings.h"

#include <memory>
#include <string>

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

} // namespace

void bind_eloss(py::module_& m)
{
   py::class_<Eloss, std::unique_ptr<Eloss>> cls(m, "Eloss", R"doc(
Energy loss and scattering of one unit-charge species in liquid argon
(87.8 K). Internal units: MeV, mm, ns; the internal gram is 6.241509647120417e21.

Eloss(species, table_file=None)
  species     1 pion, 2 kaon, 3 muon, 4 proton, 5 electron
  table_file  path of a stopping-power table (str or os.PathLike): the
              electron layout for species 5, the proton layout otherwise.
              None builds the object without a table; the tabulated queries
              (get_mean_ioniz_dEdx, get_mean_total_dEdx) then raise IndexError.

Raises ValueError for an unknown species and TableFileError (an OSError) when
the table cannot be read in full. Constructing an Eloss re-seeds the
process-wide generator unless set_auto_reseed(False) was called.)doc");

   cls.def(py::init([](int species, const py::object& table_file) {
              if (table_file.is_none()) return std::make_unique<Eloss>(species);
              const auto path = py::module_::import("os").attr("fsdecode")(table_file).cast<std::string>();
              return std::make_unique<Eloss>(species, TString(path));
           }),
           py::arg("species"), py::arg("table_file") = py::none());

   cls.def("get_mom", py::vectorize(&Eloss::get_mom), py::arg("T"),
           "Momentum (MeV) at kinetic energy T (MeV).");
   cls.def("get_mean_ioniz_dEdx", py::vectorize(&Eloss::get_mean_ioniz_dEdx), py::arg("T"),
           "Tabulated ionisation stopping power (MeV/mm) at kinetic energy T (MeV): linear\n"
           "interpolation, linear extrapolation below the table, the last value above it.\n"
           "Raises IndexError without a table.");
   cls.def("get_mean_total_dEdx", py::vectorize(&Eloss::get_mean_total_dEdx), py::arg("T"),
           "Tabulated total stopping power (MeV/mm) at kinetic energy T (MeV), as\n"
           "get_mean_ioniz_dEdx. Raises IndexError without a table.");
   cls.def("get_kepa", py::vectorize(&Eloss::get_kepa), py::arg("T"), py::arg("dx"),
           "Landau-Vavilov parameter kappa = xi / T_max (dimensionless) of a step of dx mm\n"
           "at kinetic energy T (MeV).");
   cls.def("get_mean_dEdx", py::vectorize(&Eloss::get_mean_dEdx), py::arg("T"), py::arg("T_cut") = 0.0,
           "Bethe mean dE/dx (MeV/mm) with the Sternheimer density effect at kinetic\n"
           "energy T (MeV), restricted to energy transfers below T_cut (MeV); 0: no cut.");
   cls.def("get_MPV_dEdx", py::vectorize(&Eloss::get_MPV_dEdx), py::arg("T"), py::arg("dx"),
           "Most probable dE/dx (MeV/mm) of a step of dx mm at kinetic energy T (MeV).");
   cls.def("get_density_effect", py::vectorize(&Eloss::get_density_effect), py::arg("betagamma"),
           "Sternheimer density-effect correction delta (dimensionless) at beta*gamma.");
   cls.def("get_mcs_angle", py::vectorize(&Eloss::get_mcs_angle), py::arg("T"), py::arg("dx"),
           "Highland width (rad) of the plane-projected scattering angle after a step of\n"
           "dx mm at kinetic energy T (MeV).");
   cls.def("get_dEdx", py::vectorize(static_cast<double (Eloss::*)(double, double) const>(&Eloss::get_dEdx)), py::arg("T"), py::arg("dx"),
           "One random dE/dx (MeV/mm) per element for a step of dx mm starting at kinetic\n"
           "energy T (MeV): Landau for kappa < 0.01, Vavilov for 0.01 <= kappa < 10,\n"
           "Gauss above; 0 when kappa is NaN. Draws from the process-wide generator in\n"
           "the (C) order of the broadcast result.");

   cls.def_static("Density", py::vectorize(&Eloss::Density), py::arg("temperature"),
                  "Liquid-argon density (internal units, 1 g/cm^3 = 6.241509647120417e18) at a\n"
                  "temperature in K.");
   cls.def_static("set_auto_reseed", &Eloss::set_auto_reseed, py::arg("on"),
                  "Whether constructing an Eloss (also inside the track simulators) re-seeds the\n"
                  "process-wide generator with an automatic seed (default True). Process-wide.");
   cls.def_static("get_auto_reseed", &Eloss::get_auto_reseed,
                  "Whether constructing an Eloss re-seeds the process-wide generator.");
   cls.def_static("set_mean_conserving_fluctuations", &Eloss::set_mean_conserving_fluctuations, py::arg("on"),
                  "Whether get_dEdx draws losses whose mean is get_mean_dEdx(T, 0) in every regime\n"
                  "(default True): the Landau draw truncated at landau_lambda_max(kappa, beta2), the\n"
                  "whole Vavilov distribution. False restores the original draws (unbounded\n"
                  "Landau, Vavilov restricted to [-5, 40]) bit for bit. Process-wide.");
   cls.def_static("get_mean_conserving_fluctuations", &Eloss::get_mean_conserving_fluctuations,
                  "Whether get_dEdx draws mean-conserving losses.");

   cls.def_property_readonly("particle", &Eloss::get_particle, "Species code (1 pion ... 5 electron).");
   cls.def_property_readonly("mass", &Eloss::get_mass, "Mass in MeV.");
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
   cls.def("get_particle", &Eloss::get_particle, "Species code.");
   cls.def("get_mass", &Eloss::get_mass, "Mass in MeV.");
   cls.def("get_lifetime", &Eloss::get_lifetime, "Mean lifetime in ns.");
   cls.def("get_density", &Eloss::get_density, "Argon density in internal units.");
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
   m.def("density", py::vectorize(&Eloss::Density), py::arg("temperature"),
         "Liquid-argon density (internal units, 1 g/cm^3 = 6.241509647120417e18) at a\n"
         "temperature in K; the same as Eloss.Density.");
}

} // namespace tesrak_python
