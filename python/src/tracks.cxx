// The track record, TVector3 and the track simulators.
//
// The eight lists of an MCStrack are handed out as numpy arrays that view the
// record's own std::vector storage (no copy) and keep the record alive. A
// later simulator call on the same record appends to the lists and may move
// their storage: views taken before such a call must then be taken again.
#include "bindings.h"

#include <pybind11/iostream.h>
#include <pybind11/operators.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TVector3.h"
#include "tesrak/MCSSim.h"

namespace tesrak_python {

using Tesrak::MCS::MCStrack;

namespace {

using List = std::vector<double> MCStrack::*;

struct NamedList {
   const char* name;
   List list;
   const char* doc;
};

const NamedList kLists[] = {
   {"x", &MCStrack::x, "Point positions, x (mm)."},
   {"y", &MCStrack::y, "Point positions, y (mm)."},
   {"z", &MCStrack::z, "Point positions, z (mm)."},
   {"dirx", &MCStrack::dirx, "Unit direction at the point, x component."},
   {"diry", &MCStrack::diry, "Unit direction at the point, y component."},
   {"dirz", &MCStrack::dirz, "Unit direction at the point, z component."},
   {"mom", &MCStrack::mom, "Momentum at the point (MeV)."},
   {"dQ", &MCStrack::dQ, "Electrons surviving recombination left by the step from the point."},
};

// A writable numpy view of one list; the record is the array's base.
py::array list_view(const py::object& self, List list)
{
   std::vector<double>& v = self.cast<MCStrack&>().*list;
   return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data(), self);
}

py::array list_copy(const std::vector<double>& v)
{
   return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

std::vector<double> to_list(const py::handle& h)
{
   const auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(h);
   if (!a || a.ndim() != 1) throw py::value_error("expected a one-dimensional sequence of numbers");
   return std::vector<double>(a.data(), a.data() + a.size());
}

// A TVector3 from a TVector3, a 3-sequence or a numpy array of three numbers.
TVector3 to_vector3(const py::handle& h, const char* what)
{
   if (py::isinstance<TVector3>(h)) return h.cast<TVector3>();
   const auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(h);
   if (!a || a.ndim() != 1 || a.size() != 3)
      throw py::value_error(std::string(what) + ": expected a TVector3 or three numbers");
   return TVector3(a.at(0), a.at(1), a.at(2));
}

py::dict to_dict(const MCStrack& t)
{
   py::dict d;
   d["N"] = t.N;
   for (const NamedList& l : kLists) d[l.name] = list_copy(t.*(l.list));
   return d;
}

std::string format3(const char* name, const TVector3& v)
{
   char buf[160];
   std::snprintf(buf, sizeof buf, "%s(%.17g, %.17g, %.17g)", name, v.X(), v.Y(), v.Z());
   return buf;
}

} // namespace

void bind_tracks(py::module_& m)
{
   py::class_<TVector3> vec(m, "TVector3", "Three-vector with ROOT's TVector3 interface (positions in mm, directions).");
   vec.def(py::init<>())
      .def(py::init<double, double, double>(), py::arg("x"), py::arg("y"), py::arg("z"))
      .def(py::init([](const py::object& v) { return to_vector3(v, "TVector3"); }), py::arg("xyz"),
           "From a 3-sequence or a numpy array of three numbers.")
      .def("X", &TVector3::X)
      .def("Y", &TVector3::Y)
      .def("Z", &TVector3::Z)
      .def_property("x", &TVector3::X, &TVector3::SetX)
      .def_property("y", &TVector3::Y, &TVector3::SetY)
      .def_property("z", &TVector3::Z, &TVector3::SetZ)
      .def("SetXYZ", &TVector3::SetXYZ, py::arg("x"), py::arg("y"), py::arg("z"))
      .def("SetMagThetaPhi", &TVector3::SetMagThetaPhi, py::arg("mag"), py::arg("theta"), py::arg("phi"),
           "Polar coordinates: magnitude, polar angle and azimuth (rad).")
      .def("Mag", &TVector3::Mag)
      .def("Mag2", &TVector3::Mag2)
      .def("Perp", &TVector3::Perp)
      .def("Theta", &TVector3::Theta, "Polar angle (rad).")
      .def("Phi", &TVector3::Phi, "Azimuth (rad).")
      .def("Unit", &TVector3::Unit, "Unit vector along this one; the zero vector stays zero.")
      .def("Dot", &TVector3::Dot, py::arg("v"))
      .def("Cross", &TVector3::Cross, py::arg("v"))
      .def("RotateUz", &TVector3::RotateUz, py::arg("newUz"),
           "Rotates this vector from the frame whose z axis is the unit vector newUz into\n"
           "the global frame, in place.")
      .def(py::self + py::self)
      .def(py::self - py::self)
      .def(-py::self)
      .def(py::self * double())
      .def(double() * py::self)
      .def(py::self == py::self)
      .def(py::self != py::self)
      .def(
         "__array__",
         [](const TVector3& v, const py::object& dtype) -> py::object {
            py::array_t<double> a(3);
            a.mutable_at(0) = v.X();
            a.mutable_at(1) = v.Y();
            a.mutable_at(2) = v.Z();
            if (dtype.is_none()) return std::move(a);
            return a.attr("astype")(dtype);
         },
         py::arg("dtype") = py::none())
      .def("__repr__", [](const TVector3& v) { return format3("tesrak.TVector3", v); });

   py::class_<MCStrack> track(m, "MCStrack", R"doc(
A simulated track: N points and eight parallel lists, one entry per point.

x, y, z (mm), dirx, diry, dirz, mom (MeV) and dQ (electrons) are numpy
arrays that view the record's own storage without copying; each keeps the
record alive. Simulators set N and append, so a reused record keeps its
earlier entries in front (MultiScattSim alone clears x, y and z first), and
appending may move the storage: take the arrays again after every simulator
call on the same record. Assigning a sequence to a list replaces its content.
to_dict() returns independent copies.)doc");
   track.def(py::init<>());
   track.def_readwrite("N", &MCStrack::N, "Points recorded by the last simulator call.");
   for (const NamedList& l : kLists) {
      const List list = l.list;
      track.def_property(
         l.name, [list](const py::object& self) { return list_view(self, list); },
         [list](MCStrack& t, const py::object& v) { t.*list = to_list(v); }, l.doc);
   }
   track.def("to_dict", &to_dict, "Dict of N and copies of the eight lists as numpy arrays.");
   track.def("__repr__", [](const MCStrack& t) {
      return "tesrak.MCStrack(N=" + std::to_string(t.N) + ", points=" + std::to_string(t.x.size()) + ")";
   });

   // The simulators' printed point count goes to Python's sys.stdout.
   using redirect = py::call_guard<py::scoped_ostream_redirect>;

   m.def(
      "RotateUz",
      [](const py::object& ref, const py::object& v) {
         TVector3 r = to_vector3(ref, "ref");
         TVector3 w = to_vector3(v, "v");
         Tesrak::MCS::RotateUz(r, w);
         if (py::isinstance<TVector3>(v)) v.cast<TVector3&>() = w;
         return w;
      },
      py::arg("ref"), py::arg("v"),
      "Returns v, given in the frame whose z axis points along ref (any length), in the\n"
      "global frame. A TVector3 v is also rotated in place, as in C++.");
   m.def(
      "LineToyTrackSim",
      [](MCStrack& track, const py::object& start, const py::object& dir, int n, double step, int value) {
         Tesrak::MCS::LineToyTrackSim(track, to_vector3(start, "start"), to_vector3(dir, "dir"), n, step, value);
      },
      py::arg("track"), py::arg("start"), py::arg("dir"), py::arg("n"), py::arg("step"), py::arg("value"),
      "n points step mm apart, moving against dir from start (mm), each recording the\n"
      "unit dir and value as momentum and charge. Raises ValueError for a negative n.");
   m.def(
      "LineTrackSim",
      [](MCStrack& track, int particle, double T, const py::object& start, const py::object& dir, double step) {
         Tesrak::MCS::LineTrackSim(track, particle, T, to_vector3(start, "start"), to_vector3(dir, "dir"), step);
      },
      py::arg("track"), py::arg("particle"), py::arg("T"), py::arg("start"), py::arg("dir"), py::arg("step"), redirect(),
      "A particle (species code) of kinetic energy T (MeV) stepping step mm at a time\n"
      "against dir from start (mm) until its energy is spent, sampling each step's\n"
      "energy loss and recording the charge that survives recombination. Prints the\n"
      "number of points. Raises ValueError for starts that could never end.");
   m.def(
      "MCSTrackSim",
      [](MCStrack& track, int particle, double T, const py::object& start, const py::object& dir, double step) {
         Tesrak::MCS::MCSTrackSim(track, particle, T, to_vector3(start, "start"), to_vector3(dir, "dir"), step);
      },
      py::arg("track"), py::arg("particle"), py::arg("T"), py::arg("start"), py::arg("dir"), py::arg("step"), redirect(),
      "As LineTrackSim (T in MeV, start in mm, step in mm), but moving along dir and\n"
      "bent by multiple Coulomb scattering. Prints the number of points.");
   m.def(
      "MultiScattSim",
      [](MCStrack& track, int n, const py::object& start, const py::object& angles) {
         Tesrak::MCS::MultiScattSim(track, n, to_list(start), to_list(angles));
      },
      py::arg("track"), py::arg("n"), py::arg("start"), py::arg("angles"),
      "A random walk of n points 20 mm apart from start (x, y, z in mm) along the\n"
      "direction of polar angle angles[0] and azimuth angles[1] (rad). Fills x, y, z\n"
      "only. Raises ValueError for fewer than three start or two angle entries.");
   m.def(
      "simulate_track",
      [](int particle, double T, const py::object& start, const py::object& dir, double step, bool scattering) {
         MCStrack t;
         const TVector3 s = to_vector3(start, "start"), d = to_vector3(dir, "dir");
         {
            py::scoped_ostream_redirect out;
            if (scattering)
               Tesrak::MCS::MCSTrackSim(t, particle, T, s, d, step);
            else
               Tesrak::MCS::LineTrackSim(t, particle, T, s, d, step);
         }
         return to_dict(t);
      },
      py::arg("particle"), py::arg("T"), py::arg("start") = py::make_tuple(0.0, 0.0, 0.0),
      py::arg("dir") = py::make_tuple(0.0, 0.0, 1.0), py::arg("step") = 1.0, py::arg("scattering") = true,
      "Simulates one track on a fresh record and returns its to_dict(): MCSTrackSim\n"
      "(moving along dir) when scattering, else LineTrackSim (moving against dir).\n"
      "T in MeV, start and step in mm.");
}

} // namespace tesrak_python
