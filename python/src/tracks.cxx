// The track record, TVector3 and the track simulators.
//
// The eight lists of an MCStrack are handed out as numpy arrays that view the
// record's own std::vector storage (no copy) and keep the record alive. A
// simulator call appends to the lists and may move their storage, and
// assigning a list replaces it: so, as bytearray does for its buffer, a
// record refuses (BufferError) any call that could move a list while numpy
// views of that list exist. The simulators run without the GIL; while one
// fills a record, every other access to that record raises BufferError.
#include "bindings.h"

#include <pybind11/operators.h>

#include <array>
#include <cstdio>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "TVector3.h"
#include "nogil.h"
#include "tesrak/Eloss.h"
#include "tesrak/MCSSim.h"
#include "tesrak/random/AutoReseed.h"

namespace tesrak_python {

using Tesrak::MCS::MCStrack;

namespace {

using List = std::vector<double> MCStrack::*;

// A row's position in kLists is the list's identity everywhere else: it indexes RecordUse::views,
// is stored in ViewToken::list and is what check_movable takes.
struct NamedList {
   const char* name;
   List list;
   const char* doc;
};

// The row order is relied on: kPositionLists expects x, y and z in rows 0 to 2, and to_dict
// inserts its keys in this order. A new or moved row means revisiting the two index lists below,
// which are written by hand.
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

// Eight rows give 8; RecordUse sizes its counters with it and bind_tracks makes one property per
// row.
constexpr std::size_t kListCount = sizeof kLists / sizeof kLists[0];

// What Python holds of a record: the numpy views alive per list, and whether
// a simulator is filling it without the GIL. Only touched with the GIL held;
// an entry lives while a view or a call does, and a view keeps its record
// alive, so that the address cannot be reused meanwhile.
struct RecordUse {
   // The braces zero the counters, which matters because uses()[t] creates an entry on first use
   // and the code then increments a counter or sets busy straight away.
   std::array<int, kListCount> views{};
   bool busy = false;
   // An idle entry says the same as no entry at all, so forget_if_idle may erase it.
   bool idle() const
   {
      for (int v : views)
         if (v) return false;
      return !busy;
   }
};

// Keyed by the record's address, not its content. Being heap-allocated and left alone at exit, the
// map is still there when numpy frees a last view late in interpreter shutdown, after static
// objects may already be gone.
std::unordered_map<const MCStrack*, RecordUse>& uses()
{
   static auto* const map = new std::unordered_map<const MCStrack*, RecordUse>; // never destroyed
   return *map;
}

// To be called after each step that lowers a count or clears busy. Otherwise a stale entry would
// outlive its record and could be taken for the state of a new record at the same address. Does
// nothing when there is no entry or it is still in use.
void forget_if_idle(const MCStrack* t)
{
   const auto it = uses().find(t);
   if (it != uses().end() && it->second.idle()) uses().erase(it);
}

void check_not_busy(const MCStrack& t)
{
   // Looks up with find, not operator[], so that a mere check does not leave an empty entry behind
   // that nothing would later erase.
   const auto it = uses().find(&t);
   if (it != uses().end() && it->second.busy)
      throw py::buffer_error("tesrak.MCStrack: the record is being filled by a simulator call in another thread");
}

// Refuses a change that could move one of the lists in `lists` (indices into
// kLists) while numpy views of it exist: the views would read freed memory.
void check_movable(const MCStrack& t, std::initializer_list<std::size_t> lists, const char* what)
{
   // Comes first because a record being filled must be refused whatever its view counts are, even
   // when no list has a view.
   check_not_busy(t);
   const auto it = uses().find(&t);
   if (it == uses().end()) return;
   // Only the lists the caller names count. With one view of mom alive, LineTrackSim passes
   // kAllLists and is refused at index 6, whereas MultiScattSim passes 0, 1, 2 and goes ahead.
   for (std::size_t i : lists)
      if (const int n = it->second.views[i])
         throw py::buffer_error(std::string(what) + ": " + std::to_string(n) + " numpy view" + (n > 1 ? "s" : "") +
                                " of the record's list '" + kLists[i].name +
                                "' exist, and the call could move its storage; delete them first, or work on "
                                "copies (numpy.array(track." + kLists[i].name + ") or track.to_dict())");
}

// At namespace scope the arrays behind these initializer lists last as long as the program, so the
// lists can be passed by value freely.
constexpr std::initializer_list<std::size_t> kAllLists = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr std::initializer_list<std::size_t> kPositionLists = {0, 1, 2};

// The base of a view: holds the record and counts as one view of the list
// until numpy drops the last array that shares the memory.
struct ViewToken {
   // The strong reference is what keeps the record, and so the raw pointer next to it, valid for
   // as long as numpy holds the memory.
   py::object record;
   const MCStrack* track;
   std::size_t list;
};

// A writable numpy view of one list.
py::array list_view(const py::object& self, std::size_t list)
{
   // The reference is to the C++ object inside self, so &t is the same key that the simulators and
   // setters use for this record.
   MCStrack& t = self.cast<MCStrack&>();
   check_not_busy(t);
   std::vector<double>& v = t.*(kLists[list].list);
   auto* token = new ViewToken{self, &t, list};
   const py::capsule base(token, [](void* p) {
      auto* tok = static_cast<ViewToken*>(p);
      // The order matters: deleting the token drops its reference and may destroy the record,
      // after which the address can be reused. The count and the map entry must therefore be
      // settled before the delete.
      --uses()[tok->track].views[tok->list];
      forget_if_idle(tok->track);
      delete tok;
   });
   // Counted once the capsule owns the token and before the array is built: if building the array
   // throws, the capsule's destructor takes the count back down.
   ++uses()[&t].views[list];
   // Passing base makes pybind11 wrap the vector's memory instead of copying it. The length is
   // fixed here, so a view cannot follow a list that grows, one more reason why growth is refused
   // while views exist.
   return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data(), base);
}

// Runs a simulator call on a record without the GIL and with gRandom locked
// (the simulators draw from it), marking the record busy meanwhile. Ctrl-C
// (any Python signal handler that raises) stops a long call: the library
// asks every 65536 points, and leaves the record as it was.
template <class Call>
void fill_record(MCStrack& t, std::initializer_list<std::size_t> lists, const char* what, Call call)
{
   // Runs before anything is marked, so a refused call leaves the record's bookkeeping untouched.
   // It also rejects a second simulator call on a record that another thread is filling.
   check_movable(t, lists, what);
   // From here until the flag is cleared, check_not_busy turns away other threads, which can run
   // Python code as soon as the GIL is released.
   uses()[&t].busy = true;
   std::exception_ptr failure;
   {
      const GRandomLock lock;
      // Installs the callback for this block only. It is called without the GIL and takes it by
      // itself.
      const Tesrak::MCS::InterruptCheck check(&python_signal_pending, nullptr);
      try {
         call();
      } catch (...) {
         // Kept rather than let through, so that a failing call also reaches the lines that clear
         // busy; a record left busy would refuse every later checked access.
         failure = std::current_exception();
      }
   }
   // Placed after the block because uses() may only be touched with the GIL held, and the GIL is
   // back once the lock object is destroyed.
   uses()[&t].busy = false;
   forget_if_idle(&t);
   if (!failure) return;
   try {
      std::rethrow_exception(failure);
   } catch (const Tesrak::MCS::Interrupted&) {
      // When the interruption came from a signal handler, its Python exception (KeyboardInterrupt
      // for Ctrl-C) is still set in this thread, and error_already_set carries it to the caller.
      // With none set, Interrupted itself goes on. Other exception types pass this handler by and
      // leave from the rethrow.
      if (PyErr_Occurred()) throw py::error_already_set();
      throw;
   }
}

// The original entry points re-seed gRandom (by the library's one rule)
// after building the species' model, then print the point count; here the
// same happens around the explicit-generator simulator drawing from
// gRandom, so that the count goes to Python's sys.stdout with the GIL held.
void reseed_for(int particle)
{
   // Built only for its check, then dropped. NoReseed keeps the construction from re-seeding, so
   // the next line is the one place where it happens, and an unknown code throws before gRandom is
   // touched. Call this inside fill_record's callable, where gRandom is locked.
   const Tesrak::Eloss species(particle, Tesrak::Eloss::NoReseed{}); // rejects unknown codes first
   Tesrak::auto_reseed_shared_generator();
}

void print_count(const MCStrack& t)
{
   // Needs the GIL, so callers run it after fill_record has returned; a failed simulation throws
   // there and prints nothing. Flushing makes the count appear at once even when stdout is
   // buffered.
   if (Tesrak::MCS::get_print_point_count()) py::print(t.N, py::arg("flush") = true);
}

py::array list_copy(const std::vector<double>& v)
{
   // Without a base argument pybind11 copies the data, so the array is independent of the record
   // and is not counted in uses().
   return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

std::vector<double> to_list(const py::handle& h)
{
   // The flags convert other number types to double and make the data contiguous, so that the
   // plain pointer range below reads a strided input such as z[::-1] in its logical order. On
   // failure ensure clears the Python error and returns a null array, reported here as ValueError.
   // A scalar has zero dimensions and is refused too; an empty sequence gives an empty vector.
   const auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(h);
   if (!a || a.ndim() != 1) throw py::value_error("expected a one-dimensional sequence of numbers");
   return std::vector<double>(a.data(), a.data() + a.size());
}

py::dict to_dict(const MCStrack& t)
{
   check_not_busy(t);
   py::dict d;
   d["N"] = t.N;
   // Copies, not views: the dict may outlive the record and does not block later simulator calls
   // on it.
   for (const NamedList& l : kLists) d[l.name] = list_copy(t.*(l.list));
   return d;
}

std::string format3(const char* name, const TVector3& v)
{
   char buf[160];
   // %.17g lets each double read back exactly. It needs at most 24 characters, so three numbers, 6
   // characters of punctuation and the 15 of "tesrak.TVector3" make 93, within the 160 of buf.
   std::snprintf(buf, sizeof buf, "%s(%.17g, %.17g, %.17g)", name, v.X(), v.Y(), v.Z());
   return buf;
}

} // namespace

bool python_signal_pending(void*)
{
   // The simulators call this from a thread that has let go of the GIL, and PyErr_CheckSignals
   // needs it. When a handler raises, the exception stays set in the thread's state after the GIL
   // is released again, which is where fill_record finds it. Python runs signal handlers in the
   // main thread only, so elsewhere this returns false.
   const py::gil_scoped_acquire gil;
   return PyErr_CheckSignals() != 0;
}

TVector3 to_vector3(const py::handle& h, const char* what)
{
   // Returns a copy in either case, so callers can use the vector without the GIL while Python
   // code changes the original.
   if (py::isinstance<TVector3>(h)) return h.cast<TVector3>();
   const auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(h);
   // The shape must be exactly (3,): a 1 by 3 array has three numbers but two dimensions and is
   // refused.
   if (!a || a.ndim() != 1 || a.size() != 3)
      throw py::value_error(std::string(what) + ": expected a TVector3 or three numbers");
   return TVector3(a.at(0), a.at(1), a.at(2));
}

// The simulator bindings share one path: convert the Python arguments while the GIL is held, hand
// fill_record a lambda that works on C++ values alone, then do whatever needs Python again. New
// bindings must keep that split, since Python objects may not be touched inside the lambda.
void bind_tracks(py::module_& m)
{
   py::class_<TVector3> vec(m, "TVector3", "Three-vector with ROOT's TVector3 interface (positions in mm, directions).\n"
                                 "TVector3(), TVector3(x, y, z) or TVector3(xyz) from three numbers; ValueError\n"
                                 "for a sequence that is not three numbers, TypeError for other arguments.");
   // The argument count selects the constructor. The one-argument form accepts any object, so a
   // bad one fails in to_vector3 with ValueError and not in overload resolution with TypeError;
   // given a TVector3 it makes a copy.
   vec.def(py::init<>())
      .def(py::init<double, double, double>(), py::arg("x"), py::arg("y"), py::arg("z"))
      .def(py::init([](const py::object& v) { return to_vector3(v, "TVector3"); }), py::arg("xyz"),
           "From a 3-sequence or a numpy array of three numbers.")
      .def("X", &TVector3::X, "The x component.")
      .def("Y", &TVector3::Y, "The y component.")
      .def("Z", &TVector3::Z, "The z component.")
      .def_property("x", &TVector3::X, &TVector3::SetX, "The x component (a float).")
      .def_property("y", &TVector3::Y, &TVector3::SetY, "The y component (a float).")
      .def_property("z", &TVector3::Z, &TVector3::SetZ, "The z component (a float).")
      .def("SetXYZ", &TVector3::SetXYZ, py::arg("x"), py::arg("y"), py::arg("z"),
           "Sets the three components (floats).")
      .def("SetMagThetaPhi", &TVector3::SetMagThetaPhi, py::arg("mag"), py::arg("theta"), py::arg("phi"),
           "Polar coordinates: magnitude, polar angle and azimuth (rad).")
      .def("Mag", &TVector3::Mag, "Magnitude, in the unit of the components.")
      .def("Mag2", &TVector3::Mag2, "Squared magnitude x^2 + y^2 + z^2.")
      .def("Perp", &TVector3::Perp, "Magnitude of the transverse part, sqrt(x^2 + y^2).")
      .def("Theta", &TVector3::Theta, "Polar angle to the z axis (rad), in [0, pi]; 0 for the zero vector.")
      .def("Phi", &TVector3::Phi, "Azimuth about the z axis (rad), in [-pi, pi]; 0 on the z axis.")
      .def("Unit", &TVector3::Unit, "Unit vector along this one; the zero vector stays zero.")
      .def("Dot", &TVector3::Dot, py::arg("v"), "Scalar product with the TVector3 v (TypeError otherwise).")
      .def("Cross", &TVector3::Cross, py::arg("v"), "Vector product with the TVector3 v (TypeError otherwise).")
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
            // numpy.asarray(v) ends up here. The array is new, so writing to it leaves the vector
            // unchanged.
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

x, y, z (mm), dirx, diry, dirz, mom (MeV) and dQ (electrons) are writable
numpy arrays that view the record's own storage without copying; each keeps
the record alive. Simulators set N and append, so a reused record keeps its
earlier entries in front (MultiScattSim alone clears x, y and z first).
Appending may move a list's storage, so, as bytearray does, a simulator call
or an assignment to a list raises BufferError while numpy views of a list it
could move exist (arrays sliced or reshaped from a view count too): delete
them first (del z), or keep copies (numpy.array(track.z), to_dict()).
Assigning a sequence to a list replaces its content. A call that fails
(ValueError, MemoryError, KeyboardInterrupt...) leaves the record as it was.
While a simulator fills the record (without the GIL) any other use of it
from another thread raises BufferError.)doc");
   track.def(py::init<>());
   track.def_property(
      "N",
      [](const MCStrack& t) {
         check_not_busy(t);
         return t.N;
      },
      [](MCStrack& t, int n) {
         // The views are not checked because changing N moves no list. N is stored apart from
         // them, and nothing here ties it to their length.
         check_not_busy(t);
         t.N = n;
      },
      "Points recorded by the last simulator call.");
   // The lambdas outlive the loop, so they capture i and list by value. Each read of a property
   // makes a new view: holding track.z twice counts as two views of row 2.
   for (std::size_t i = 0; i < kListCount; ++i) {
      const List list = kLists[i].list;
      track.def_property(
         kLists[i].name, [i](const py::object& self) { return list_view(self, i); },
         [i, list](MCStrack& t, const py::object& v) {
            // track.x += 1 changes the list through a view, then assigns that
            // view back: nothing is left to do.
            std::vector<double>& current = t.*list;
            // This test has to precede check_movable, because in track.x += 1 the view being
            // assigned is itself alive and would make the assignment refuse itself.
            if (py::isinstance<py::array_t<double>>(v)) {
               const auto a = v.cast<py::array_t<double>>();
               // Start, length and stride must all match for v to be the list itself. track.x[:5]
               // of ten points fails on length, and numpy.broadcast_to(track.x[:1], 10) fails on
               // its stride of 0; both go on to the check below and are refused as live views.
               // With fewer than two elements the stride has no meaning and is ignored.
               if (a.ndim() == 1 && a.data() == current.data() && static_cast<std::size_t>(a.size()) == current.size() &&
                   (a.size() < 2 || a.strides(0) == static_cast<py::ssize_t>(sizeof(double))))
                  return;
            }
            check_movable(t, {i}, "tesrak.MCStrack: assigning a list");
            // Converted in full before the list is touched, so a bad sequence throws with the old
            // content in place. The move that follows replaces the storage, which is why views had
            // to be ruled out. N and the other seven lists keep their values and lengths.
            std::vector<double> values = to_list(v);
            t.*list = std::move(values);
         },
         kLists[i].doc);
   }
   track.def("to_dict", &to_dict,
             "Dict of N and copies of the eight lists as float64 numpy arrays (x, y, z in mm,\n"
             "mom in MeV, dQ in electrons). BufferError while a simulator fills the record.");
   track.def("__repr__", [](const MCStrack& t) {
      // N and points differ on a reused record: two LineToyTrackSim calls with n = 10 on a new
      // record give N=10, points=20.
      check_not_busy(t);
      return "tesrak.MCStrack(N=" + std::to_string(t.N) + ", points=" + std::to_string(t.x.size()) + ")";
   });

   m.def(
      "RotateUz",
      [](const py::object& ref, const py::object& v) {
         // The library works on two local copies, so ref is left alone and passing the same
         // TVector3 as ref and v is well defined.
         TVector3 r = to_vector3(ref, "ref");
         TVector3 w = to_vector3(v, "v");
         Tesrak::MCS::RotateUz(r, w);
         // Writes the result back into the caller's TVector3; a list or numpy array given as v is
         // not changed.
         if (py::isinstance<TVector3>(v)) v.cast<TVector3&>() = w;
         return w;
      },
      py::arg("ref"), py::arg("v"),
      "Returns v, given in the frame whose z axis points along ref (any length), in the\n"
      "global frame. A TVector3 v is also rotated in place, as in C++. ref and v: TVector3s,\n"
      "3-sequences or numpy arrays of three numbers (ValueError otherwise); returns a TVector3.");
   m.def(
      "LineToyTrackSim",
      [](MCStrack& track, const py::object& start, const py::object& dir, int n, double step, int value) {
         // Converted before fill_record because reading Python objects needs the GIL; a bad vector
         // also throws before the record is marked busy. The lambda may capture by reference since
         // fill_record runs it before returning.
         const TVector3 s = to_vector3(start, "start"), d = to_vector3(dir, "dir");
         fill_record(track, kAllLists, "LineToyTrackSim",
                     [&] { Tesrak::MCS::LineToyTrackSim(track, s, d, n, step, value); });
      },
      py::arg("track"), py::arg("start"), py::arg("dir"), py::arg("n"), py::arg("step"), py::arg("value"),
      "n points step mm apart, moving against dir from start (mm), each recording the\n"
      "unit dir and value as momentum and charge. start and dir: TVector3s or three\n"
      "numbers; n and value: ints; step: a float. Raises ValueError for a negative n,\n"
      "an n above get_max_points() or a start or dir that is not three numbers,\n"
      "TypeError for arguments of other types, BufferError while views of the lists\n"
      "exist, KeyboardInterrupt on Ctrl-C (the record left as it was).");
   m.def(
      "LineTrackSim",
      [](MCStrack& track, int particle, double T, const py::object& start, const py::object& dir, double step) {
         const TVector3 s = to_vector3(start, "start"), d = to_vector3(dir, "dir");
         fill_record(track, kAllLists, "LineTrackSim", [&] {
            // Inside the lambda, so that re-seeding and drawing happen under one hold of the
            // gRandom lock and no other locked call can draw in between.
            reseed_for(particle);
            Tesrak::MCS::LineTrackSim(track, particle, T, s, d, step, *gRandom);
         });
         print_count(track);
      },
      py::arg("track"), py::arg("particle"), py::arg("T"), py::arg("start"), py::arg("dir"), py::arg("step"),
      "A particle (species code) of kinetic energy T (MeV) stepping step mm at a time\n"
      "against dir from start (mm) until its energy is spent, sampling each step's\n"
      "energy loss and recording the charge that survives recombination. Prints the\n"
      "number of points. particle: an int; T and step: floats; start and dir:\n"
      "TVector3s or three numbers. Raises ValueError for an unknown species code, a\n"
      "start or dir that is not three numbers, starts that could never end or whose\n"
      "estimated length exceeds get_max_points(), TypeError for arguments of other\n"
      "types, BufferError while views of the lists exist; runs without the GIL and\n"
      "stops on Ctrl-C (KeyboardInterrupt), leaving the record as it was.");
   m.def(
      "MCSTrackSim",
      [](MCStrack& track, int particle, double T, const py::object& start, const py::object& dir, double step) {
         const TVector3 s = to_vector3(start, "start"), d = to_vector3(dir, "dir");
         // Passes all lists, as LineTrackSim does, so a live view of any of the eight refuses the
         // call.
         fill_record(track, kAllLists, "MCSTrackSim", [&] {
            reseed_for(particle);
            Tesrak::MCS::MCSTrackSim(track, particle, T, s, d, step, *gRandom);
         });
         print_count(track);
      },
      py::arg("track"), py::arg("particle"), py::arg("T"), py::arg("start"), py::arg("dir"), py::arg("step"),
      "As LineTrackSim (T in MeV, start in mm, step in mm), but moving along dir and\n"
      "bent by multiple Coulomb scattering. Prints the number of points. Arguments and\n"
      "exceptions (ValueError, TypeError, BufferError, KeyboardInterrupt) as LineTrackSim.");
   m.def(
      "MultiScattSim",
      [](MCStrack& track, int n, const py::object& start, const py::object& angles) {
         // to_list checks the dimension only; too few entries are left for the library call to
         // reject. The vectors are private copies, and moving them out is fine because fill_record
         // invokes the lambda once.
         std::vector<double> s = to_list(start), a = to_list(angles);
         fill_record(track, kPositionLists, "MultiScattSim",
                     [&] { Tesrak::MCS::MultiScattSim(track, n, std::move(s), std::move(a)); });
      },
      py::arg("track"), py::arg("n"), py::arg("start"), py::arg("angles"),
      "A random walk of n points 20 mm apart from start (x, y, z in mm) along the\n"
      "direction of polar angle angles[0] and azimuth angles[1] (rad). Fills x, y, z\n"
      "only. start and angles: one-dimensional sequences or numpy arrays of numbers.\n"
      "Raises ValueError for fewer than three start or two angle entries, an n above\n"
      "get_max_points() or a start or angles that is not one-dimensional numbers,\n"
      "TypeError for an n that is not an int, BufferError while views of x, y or z exist.");
   m.def(
      "simulate_track",
      [](int particle, double T, const py::object& start, const py::object& dir, double step, bool scattering) {
         // No Python object refers to this local record, so it has no views and cannot be refused.
         // fill_record is still needed for the lock, the GIL and Ctrl-C, and it removes the
         // record's map entry before t goes out of scope. The result must be a copy, as t ends
         // with the call.
         MCStrack t;
         const TVector3 s = to_vector3(start, "start"), d = to_vector3(dir, "dir");
         fill_record(t, kAllLists, "simulate_track", [&] {
            reseed_for(particle);
            if (scattering)
               Tesrak::MCS::MCSTrackSim(t, particle, T, s, d, step, *gRandom);
            else
               Tesrak::MCS::LineTrackSim(t, particle, T, s, d, step, *gRandom);
         });
         print_count(t);
         return to_dict(t);
      },
      py::arg("particle"), py::arg("T"), py::arg("start") = py::make_tuple(0.0, 0.0, 0.0),
      py::arg("dir") = py::make_tuple(0.0, 0.0, 1.0), py::arg("step") = 1.0, py::arg("scattering") = true,
      "Simulates one track on a fresh record and returns its to_dict(): MCSTrackSim\n"
      "(moving along dir) when scattering, else LineTrackSim (moving against dir).\n"
      "T in MeV, start and step in mm. Raises as LineTrackSim (ValueError, TypeError,\n"
      "KeyboardInterrupt).");

   // The 6.4 GB in the text is 10**8 points times 8 lists times 8 bytes per double.
   m.def("set_max_points", &Tesrak::MCS::set_max_points, py::arg("n"),
         "Bound on the points of one simulator call, process-wide (default 10**8, a\n"
         "record of 6.4 GB): starts whose length estimated from the range exceeds it\n"
         "raise ValueError before anything is allocated. n: an int >= 0 (TypeError otherwise).");
   m.def("get_max_points", &Tesrak::MCS::get_max_points, "Bound on the points of one simulator call.");
   // print_count reads this same library setting, so the switch governs the Python printing too.
   m.def("set_print_point_count", &Tesrak::MCS::set_print_point_count, py::arg("on"),
         "Whether LineTrackSim, MCSTrackSim and simulate_track print the number of points\n"
         "they made on sys.stdout, process-wide (True by default; False silences them).");
   m.def("get_print_point_count", &Tesrak::MCS::get_print_point_count,
         "Whether the simulators print their point count (see set_print_point_count).");
}

} // namespace tesrak_python
