// The physical track simulator: options, track sources, the simulator with
// its batch call on many threads, the batch of tracks as numpy columns, and
// the recombination functions.
//
// The simulations run with the GIL released. A batch's progress callback
// (and Ctrl-C) is served on the calling thread with the GIL held again; a
// Python exception raised there stops the batch and comes out of it.
#include "bindings.h"
#include "nogil.h"

#include <pybind11/stl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "TVector3.h"
#include "tesrak/LAr.h"
#include "tesrak/Recombination.h"
#include "tesrak/sim/TrackSimulator.h"

namespace tesrak_python {

namespace {

using Tesrak::TrackBatch;
using Tesrak::TrackOptions;
using Tesrak::TrackSimulator;
using Tesrak::TrackSource;

TVector3 vec3(const py::handle& h, const char* what)
{
   if (py::isinstance<TVector3>(h)) return h.cast<TVector3>();
   const auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(h);
   if (!a || a.ndim() != 1 || a.size() != 3)
      throw py::value_error(std::string(what) + ": expected a TVector3 or three numbers");
   return TVector3(a.at(0), a.at(1), a.at(2));
}

// n vectors from an (n, 3) array.
std::vector<TVector3> vec3s(const py::handle& h, const char* what)
{
   const auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(h);
   if (!a || a.ndim() != 2 || a.shape(1) != 3) throw py::value_error(std::string(what) + ": expected an (n, 3) array");
   std::vector<TVector3> v;
   v.reserve(static_cast<std::size_t>(a.shape(0)));
   for (py::ssize_t i = 0; i < a.shape(0); ++i) v.emplace_back(a.at(i, 0), a.at(i, 1), a.at(i, 2));
   return v;
}

// What Python holds of a batch: its numpy views alive, and whether a call
// running without the GIL (simulate(out=batch)) is filling it. As for the
// MCStrack record, a call that could move the columns' storage is refused
// (BufferError) while views exist, and every access while it is being filled.
// Only touched with the GIL held; an entry lives while a view or a call does,
// and a view keeps its batch alive, so that the address cannot be reused.
struct BatchUse {
   int views = 0;
   bool busy = false;
};

std::unordered_map<const TrackBatch*, BatchUse>& batch_uses()
{
   static auto* const map = new std::unordered_map<const TrackBatch*, BatchUse>; // never destroyed
   return *map;
}

void forget_if_idle(const TrackBatch* b)
{
   const auto it = batch_uses().find(b);
   if (it != batch_uses().end() && it->second.views == 0 && !it->second.busy) batch_uses().erase(it);
}

// The batch itself, refused while a call in another thread fills it.
const TrackBatch& free_batch(const TrackBatch& b)
{
   const auto it = batch_uses().find(&b);
   if (it != batch_uses().end() && it->second.busy)
      throw py::buffer_error("tesrak.TrackBatch: the batch is being filled by a simulate call in another thread");
   return b;
}

// The batch, for a call that may move its columns: refused while numpy views
// of them exist (they would read freed memory).
TrackBatch& movable_batch(TrackBatch& b, const char* what)
{
   free_batch(b);
   const auto it = batch_uses().find(&b);
   if (it != batch_uses().end() && it->second.views)
      throw py::buffer_error(std::string("tesrak.TrackBatch.") + what + ": " + std::to_string(it->second.views) +
                             " numpy view" + (it->second.views > 1 ? "s" : "") +
                             " of the batch's columns exist, and the call could move their storage; delete them "
                             "first, or work on copies (numpy.array(batch.x) or batch.to_dict())");
   return b;
}

// Marks a batch as being filled without the GIL; made and destroyed with the
// GIL held.
class BatchFill {
public:
   BatchFill(TrackBatch& b, const char* what) : fBatch(&movable_batch(b, what)) { batch_uses()[fBatch].busy = true; }
   ~BatchFill()
   {
      batch_uses()[fBatch].busy = false;
      forget_if_idle(fBatch);
   }
   BatchFill(const BatchFill&) = delete;
   BatchFill& operator=(const BatchFill&) = delete;

private:
   const TrackBatch* fBatch;
};

// The base of a view: holds the batch and counts as one of its views until
// numpy drops the last array sharing the memory.
struct BatchViewToken {
   py::object batch;
   const TrackBatch* address;
};

template <class T>
py::array view(const py::object& self, std::vector<T> TrackBatch::*column)
{
   TrackBatch& b = self.cast<TrackBatch&>();
   free_batch(b);
   std::vector<T>& v = b.*column;
   const py::capsule base(new BatchViewToken{self, &b}, [](void* p) {
      auto* token = static_cast<BatchViewToken*>(p);
      --batch_uses()[token->address].views;
      forget_if_idle(token->address);
      delete token;
   });
   ++batch_uses()[&b].views;
   return py::array_t<T>(static_cast<py::ssize_t>(v.size()), v.data(), base);
}

// A batch's methods as Python sees them: each refused while another thread
// fills the batch (and those that grow or empty it while views exist).
template <class R>
auto reading(R (TrackBatch::*method)() const)
{
   return [method](const TrackBatch& b) { return (free_batch(b).*method)(); };
}

void append_batch(TrackBatch& b, const TrackBatch& other)
{
   free_batch(other);
   movable_batch(b, "append").append(other);
}

// Threads of one batch call at most, as tesrak-generate's --threads.
constexpr int kMaxThreads = 4096;

void check_threads(int threads)
{
   if (threads > kMaxThreads)
      throw py::value_error("threads = " + std::to_string(threads) + " is more than " + std::to_string(kMaxThreads));
}

template <class T>
py::array copy_of_range(const T* data, std::size_t n)
{
   return py::array_t<T>(static_cast<py::ssize_t>(n), data);
}

template <class T>
py::array copy(const std::vector<T>& v)
{
   return copy_of_range(v.data(), v.size());
}

// A column's docstring: "Per point: <description> (<unit>)."
std::string column_doc(const Tesrak::ColumnInfo& c)
{
   return std::string(c.per == Tesrak::ColumnPer::Point ? "Per point: " : "Per track: ") + c.description + " (" +
          c.unit + ").";
}

py::dict to_dict(const TrackBatch& b)
{
   free_batch(b);
   py::dict d;
   Tesrak::for_each_point_column([&](const Tesrak::ColumnInfo& c, auto member) { d[c.name] = copy(b.*member); });
   d["offsets"] = copy(b.offsets);
   Tesrak::for_each_track_column([&](const Tesrak::ColumnInfo& c, auto member) { d[c.name] = copy(b.*member); });
   return d;
}

template <class T>
std::vector<T> from_array(const py::handle& h, const char* name)
{
   const auto a = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(h);
   if (!a || a.ndim() != 1) throw py::value_error(std::string("TrackBatch state: column ") + name + " is not 1-d");
   return std::vector<T>(a.data(), a.data() + a.size());
}

template <class T>
void set_from(std::vector<T>& column, const py::dict& d, const char* name)
{
   column = from_array<T>(d[name], name); // a missing key raises KeyError naming it
}

TrackBatch from_dict(const py::dict& d)
{
   TrackBatch b;
   Tesrak::for_each_column([&](const Tesrak::ColumnInfo& c, auto member) { set_from(b.*member, d, c.name); });
   set_from(b.offsets, d, "offsets");
   const std::size_t t = b.tracks(), p = b.points();
   bool ok = b.offsets.size() == t + 1 && b.offsets.front() == 0 && b.offsets.back() == p;
   Tesrak::for_each_column([&](const Tesrak::ColumnInfo& c, auto member) {
      ok = ok && (b.*member).size() == (c.per == Tesrak::ColumnPer::Point ? p : t);
   });
   for (std::size_t j = 0; ok && j < t; ++j) ok = b.offsets[j] <= b.offsets[j + 1];
   if (!ok) throw py::value_error("TrackBatch state: the columns' lengths and offsets do not agree");
   return b;
}

// The progress callback seen by the C++ batch: with the GIL, checks for
// signals (Ctrl-C) and calls the user's callback; a Python exception is kept
// and the batch told to stop, to be raised again once the batch is over.
struct PythonProgress {
   py::object callback; // None or callable(done) -> bool (None counts as True)
   std::shared_ptr<py::error_already_set> error;

   TrackSimulator::Progress function()
   {
      return [this](std::uint64_t done) {
         py::gil_scoped_acquire gil;
         try {
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (callback.is_none()) return true;
            const py::object r = callback(done);
            return r.is_none() || r.cast<bool>();
         } catch (py::error_already_set& e) {
            error = std::make_shared<py::error_already_set>(std::move(e));
            return false;
         }
      };
   }
};

template <class Run>
TrackBatch run_batch(const py::object& progress, Run run)
{
   PythonProgress p{progress, nullptr};
   const TrackSimulator::Progress f = p.function();
   try {
      py::gil_scoped_release release;
      return run(f);
   } catch (const Tesrak::BatchCancelled&) {
      if (p.error) throw *p.error;
      throw;
   }
}

} // namespace

// The analysis helpers of a batch and the simulator's expectations
// (batch_analysis.cxx).
void bind_batch_analysis(py::class_<TrackBatch>& batch);
void bind_simulator_expectations(py::class_<TrackSimulator>& sim);

void bind_sim(py::module_& m)
{
   py::enum_<Tesrak::RecombinationModel>(m, "RecombinationModel",
                                         "How the ionisation electrons escaping recombination are computed.")
      .value("ModifiedBox", Tesrak::RecombinationModel::ModifiedBox,
             "ArgoNeuT, JINST 8 (2013) P08005: alpha = 0.93, beta = 0.212 (kV/cm)(g/cm^2)/MeV.")
      .value("Birks", Tesrak::RecombinationModel::Birks, "ICARUS, NIM A 523 (2004) 275: A = 0.800, k = 0.0486.")
      .value("Design", Tesrak::RecombinationModel::Design,
             "The design's tracks: ICARUS Birks at 0.273 kV/cm and 88 K on dE/dx x 1.391.")
      .value("EllipsoidModifiedBox", Tesrak::RecombinationModel::EllipsoidModifiedBox,
             "ICARUS, arXiv:2407.12969 (2024): alpha = 0.904, beta_90 = 0.204, R = 1.25; "
             "beta = beta_90 / sqrt(sin^2 phi + cos^2 phi / R^2) at the angle phi to drift_direction.");

   m.attr("W_ION") = Tesrak::kArgonWion;
   m.attr("W_PH") = Tesrak::kArgonWph;
   m.def("recombination_modified_box", py::vectorize(&Tesrak::recombination_modified_box), py::arg("dEdx"),
         py::arg("field"), py::arg("temperature") = 87.8,
         "Fraction of ionisation electrons escaping recombination, modified Box model\n"
         "(ArgoNeuT): dEdx in MeV/mm, field in internal units (1 kV/cm = 1e-4),\n"
         "temperature in K (83.8 to 150.7). Held at 0 below the fit's range (xi < 1 - alpha).\n"
         "Arguments: numbers or numpy arrays, broadcast together; a float when all are scalars,\n"
         "else a float64 array of the broadcast shape. Raises TypeError for arguments that\n"
         "are not numbers, ValueError for arrays that do not broadcast and for a field\n"
         "that is not positive and finite or a temperature outside the liquid's range.");
   m.def(
      "recombination_ellipsoid_box",
      py::vectorize([](double dEdx, double cos_phi, double field, double temperature) {
         return Tesrak::recombination_ellipsoid_box(dEdx, cos_phi, field, temperature);
      }),
      py::arg("dEdx"), py::arg("cos_phi"), py::arg("field"), py::arg("temperature") = 87.8,
      "The same by ICARUS's ellipsoid modified Box (arXiv:2407.12969): beta = beta_90 /\n"
      "sqrt(sin^2 phi + cos^2 phi / R^2), cos_phi the cosine of the angle between the track\n"
      "and the drift field (-1 to 1); dEdx in MeV/mm, field in internal units (1 kV/cm = 1e-4),\n"
      "temperature in K (83.8 to 150.7). Held at 0 below the fit's range (xi < 1 - alpha).\n"
      "Arguments: numbers or numpy arrays, broadcast together; a float when all are scalars,\n"
      "else a float64 array of the broadcast shape. Raises ValueError as recombination_modified_box\n"
      "does, and for cos_phi outside [-1, 1].");
   m.def("recombination_birks", py::vectorize(&Tesrak::recombination_birks), py::arg("dEdx"), py::arg("field"),
         py::arg("temperature") = 87.8,
         "The same by Birks' law as fitted by ICARUS: dEdx in MeV/mm, field in internal units\n"
         "(1 kV/cm = 1e-4), temperature in K (83.8 to 150.7).\n"
         "Arguments: numbers or numpy arrays, broadcast together; a float when all are scalars,\n"
         "else a float64 array of the broadcast shape. Raises TypeError for arguments that\n"
         "are not numbers, ValueError for arrays that do not broadcast and for a field\n"
         "that is not positive and finite or a temperature outside the liquid's range.");
   m.def("recombination_design", py::vectorize(&Tesrak::recombination_design), py::arg("dEdx"),
         "The design's call: ICARUS Birks on dEdx (MeV/mm) x 1.391 at 0.273 kV/cm and 88 K.\n"
         "dEdx: a number or a numpy array; a float for a scalar, else a float64 array of its\n"
         "shape. Raises TypeError for an argument that is not numbers.");
   m.def("scintillation_photons", py::vectorize(&Tesrak::scintillation_photons), py::arg("dE"), py::arg("electrons"),
         "Photons of a deposit dE (MeV) leaving `electrons` after recombination: dE / W_PH - electrons.\n"
         "Arguments: numbers or numpy arrays, broadcast together; a float when all are scalars,\n"
         "else a float64 array of the broadcast shape. Raises TypeError for arguments that\n"
         "are not numbers, ValueError for arrays that do not broadcast.");
   py::class_<Tesrak::LAr>(m, "LAr", "Liquid-argon recombination with the detector suite's call shape; LAr() takes no arguments.")
      .def(py::init<>())
      .def(
         "recombine_Birks",
         [](const Tesrak::LAr& lar, const py::object& dEdx, double temperature, double field, int set) {
            auto f = py::vectorize([&](double d) { return lar.recombine_Birks(d, temperature, field, set); });
            return f(dEdx.cast<py::array_t<double>>());
         },
         py::arg("dEdx"), py::arg("temperature"), py::arg("field"), py::arg("set") = 1,
         "Birks (ICARUS) surviving fraction: dEdx in MeV/mm, temperature in K, field in internal\n"
         "units (1 kV/cm = 1e-4), set 1 = ICARUS. dEdx: a number or a numpy array (a float\n"
         "for a scalar, else a float64 array of its shape); temperature and field: floats.\n"
         "Raises ValueError for a field that is not positive, a temperature outside 83.8 to\n"
         "150.7 K, an unknown set or a dEdx that numpy cannot convert to floats, TypeError\n"
         "for a temperature, field or set of the wrong type.");

   py::class_<TrackOptions> opt(m, "TrackOptions", R"doc(
Configuration of a TrackSimulator. Internal units: MeV, mm, 1 kV/cm = 1e-4.
Every field may be given to the constructor by name, e.g.
TrackOptions(species=4, step=0.5, field=0.5 * KV_PER_CM); an unknown name
raises TypeError. The values are checked by TrackSimulator, which raises
ValueError naming the wrong one.)doc");
   bind_option_fields(opt);

   py::class_<TrackSource> src(m, "TrackSource", R"doc(
Where the tracks of a run start: energy, point and direction of track i,
drawn from the track's own generator. Energies (MeV): Fixed (T_min), Uniform,
LogUniform or PowerLaw (dN/dT ~ T^power_index) on [T_min, T_max], or List
(track i takes energies[i]); starts (mm): Point (start_min) or Box
[start_min, start_max]; directions: Fixed (axis), Isotropic, or Cone (uniform
in solid angle within cone_half_angle rad of axis). Every field may be given to
the constructor by name; an unknown name raises TypeError, a vector field
that is not three numbers ValueError. validate() (also run by
TrackSimulator.simulate_batch) raises ValueError naming a wrong value.)doc");
   py::enum_<TrackSource::Energy>(src, "Energy", "How the kinetic energy of a track is chosen.")
      .value("Fixed", TrackSource::Energy::Fixed, "T_min.")
      .value("Uniform", TrackSource::Energy::Uniform, "Uniform in [T_min, T_max].")
      .value("LogUniform", TrackSource::Energy::LogUniform, "Uniform in ln T on [T_min, T_max].")
      .value("PowerLaw", TrackSource::Energy::PowerLaw, "dN/dT ~ T^power_index on [T_min, T_max].")
      .value("List", TrackSource::Energy::List, "energies[index].");
   py::enum_<TrackSource::Start>(src, "Start", "How the first point of a track is chosen.")
      .value("Point", TrackSource::Start::Point, "start_min.")
      .value("Box", TrackSource::Start::Box, "Uniform in the box [start_min, start_max].");
   py::enum_<TrackSource::Direction>(src, "Direction", "How the initial direction of a track is chosen.")
      .value("Fixed", TrackSource::Direction::Fixed, "axis.")
      .value("Isotropic", TrackSource::Direction::Isotropic, "Uniform over the sphere.")
      .value("Cone", TrackSource::Direction::Cone, "Uniform in solid angle within cone_half_angle of axis.");
   bind_source_fields(src);
   src.def("validate", &TrackSource::validate, "Checks the fields; raises ValueError naming the one that is wrong.")
      .def(
         "draw",
         [](const TrackSource& s, std::uint64_t index, TRandom& rng) {
            check_generator_free(rng);
            double T;
            TVector3 x, d;
            s.draw(index, rng, T, x, d);
            return py::make_tuple(T, x, d);
         },
         py::arg("index"), py::arg("rng"),
         "Track index's (T in MeV, start in mm, unit dir as TVector3s), drawn from rng (a\n"
         "TRandom). Raises IndexError for a List source without an entry for index,\n"
         "TypeError for a negative index or an rng that is not a TRandom.");

   py::class_<TrackBatch> batch(m, "TrackBatch", R"doc(
Simulated tracks as ragged columns: per point, flat over all tracks (the names
in point_columns), and per track (offsets, then the names in track_columns).
The points of track j are offsets[j]:offsets[j + 1]; point k of a track is
where its step k starts. The column properties are numpy arrays viewing the
batch's own storage (no copy) and keep it alive; to_dict() returns copies.)doc");
   batch.def(py::init<>());
   py::list point_names, track_names;
   Tesrak::for_each_column([&](const Tesrak::ColumnInfo& c, auto member) {
      const std::string doc = column_doc(c);
      batch.def_property_readonly(
         c.name, [member](const py::object& self) { return view(self, member); }, doc.c_str());
      (c.per == Tesrak::ColumnPer::Point ? point_names : track_names).append(c.name);
   });
   batch.attr("point_columns") = py::tuple(point_names);
   batch.attr("track_columns") = py::tuple(track_names);
   batch.def_property_readonly("offsets", [](const py::object& self) { return view(self, &TrackBatch::offsets); },
                               "Per track + 1: where each track's points start in the point columns.")
      .def("tracks", reading(&TrackBatch::tracks), "Number of tracks (also len(batch)).")
      .def("points", reading(&TrackBatch::points), "Number of points of all tracks together.")
      .def("__len__", reading(&TrackBatch::tracks))
      .def("to_dict", &to_dict, "Dict of copies of every column as numpy arrays.")
      .def(
         "track",
         [](const TrackBatch& b, py::ssize_t j) {
            free_batch(b);
            const auto n = static_cast<py::ssize_t>(b.tracks());
            if (j < 0) j += n;
            if (j < 0 || j >= n) throw py::index_error("track index out of range");
            const std::size_t a = b.offsets[static_cast<std::size_t>(j)], e = b.offsets[static_cast<std::size_t>(j) + 1];
            py::dict d;
            // A column the batch lacks (a file of an older format version, a
            // read of other columns) is left out.
            Tesrak::for_each_point_column([&](const Tesrak::ColumnInfo& c, auto member) {
               const auto& v = b.*member;
               if (v.size() == b.points()) d[c.name] = copy_of_range(v.data() + a, e - a);
            });
            Tesrak::for_each_track_column([&](const Tesrak::ColumnInfo& c, auto member) {
               if ((b.*member).size() == b.tracks()) d[c.name] = (b.*member)[static_cast<std::size_t>(j)];
            });
            return d;
         },
         py::arg("j"),
         "Copies of track j's points (numpy arrays) and its per-track values, as a dict (the\n"
         "columns the batch holds); negative j counts from the end. Raises IndexError for j out of range.")
      .def("append", &append_batch, py::arg("other"),
           "Appends the tracks of another TrackBatch (TypeError otherwise); batch.append(batch)\n"
           "appends one copy. Raises BufferError while numpy views of this batch's columns exist.")
      .def_static("from_dict", &from_dict, py::arg("columns"),
                  "A batch from a dict of columns as to_dict() gives them (copied). Raises KeyError\n"
                  "naming a missing column (a dict without dx and t, as from a file of format\n"
                  "version 1, is refused so), ValueError for columns that are not 1-d or whose\n"
                  "lengths and offsets do not agree.")
      .def(py::pickle([](const TrackBatch& b) { return to_dict(b); }, &from_dict))
      .def("clear", [](TrackBatch& b) { movable_batch(b, "clear").clear(); },
           "Removes every track. Raises BufferError while numpy views of the columns exist.")
      .def("__repr__", [](const TrackBatch& b) {
         free_batch(b);
         return "tesrak.TrackBatch(tracks=" + std::to_string(b.tracks()) + ", points=" + std::to_string(b.points()) +
                ")";
      });
   bind_batch_analysis(batch);

   py::class_<TrackSimulator> simulator(m, "TrackSimulator", R"doc(
Physical track simulation in liquid argon, configured once by TrackOptions.
Immutable: one simulator may serve many threads. simulate() makes one track
from a generator given; simulate_batch() makes tracks first .. first + n - 1
of a run on `threads` threads, track i drawing from PhiloxRandom(seed, i),
the same bit for bit for any number of threads. Both release the GIL.)doc");
   bind_simulator_expectations(simulator);
   simulator.def(py::init<const TrackOptions&>(), py::arg("options") = TrackOptions{})
      .def_property_readonly("options", &TrackSimulator::options, "The TrackOptions the simulator was built with.")
      .def(py::pickle([](const TrackSimulator& s) { return options_state(s.options()); },
                      [](const py::dict& d) { return TrackSimulator(options_from_state(d)); }))
      .def(
         "csda_range",
         [](const TrackSimulator& s, const py::object& T) {
            auto f = py::vectorize([&s](double t) { return s.csda_range(t); });
            return f(T.cast<py::array_t<double>>());
         },
         py::arg("T"),
         "Continuous-slowing-down range (mm) of kinetic energy T (MeV) by the mean loss.\n"
         "T: a number or a numpy array; a float for a scalar, else a float64 array of its\n"
         "shape. Raises ValueError for a T that numpy cannot convert to floats.")
      .def(
         "simulate",
         [](const TrackSimulator& s, double T, const py::object& start, const py::object& dir, TRandom& rng,
            const py::object& out, std::uint64_t index) -> py::object {
            const TVector3 x = vec3(start, "start"), d = vec3(dir, "dir");
            const GeneratorLoan loan(rng, "TrackSimulator.simulate");
            if (!out.is_none()) {
               TrackBatch& b = out.cast<TrackBatch&>();
               const BatchFill fill(b, "simulate");
               run_interruptible([&] {
                  py::gil_scoped_release release;
                  s.simulate(T, x, d, rng, b, index);
               });
               return py::none();
            }
            TrackBatch b;
            run_interruptible([&] {
               py::gil_scoped_release release;
               s.simulate(T, x, d, rng, b, index);
            });
            return py::cast(std::move(b));
         },
         py::arg("T"), py::arg("start"), py::arg("dir"), py::arg("rng"), py::arg("out") = py::none(),
         py::arg("index") = 0,
         "One track of kinetic energy T (MeV) from start (mm) along dir, drawing from rng (a\n"
         "TRandom such as PhiloxRandom). Appended to `out` (returns None) or returned as a new\n"
         "TrackBatch. start and dir: TVector3s or three numbers. Raises ValueError for a start\n"
         "that cannot be simulated (T negative or not finite, a zero direction, a track longer\n"
         "than the options' max_points...) or a start or dir that is not three numbers,\n"
         "TypeError for an rng that is not a TRandom, RuntimeError for an out that is not a\n"
         "TrackBatch, BufferError while numpy views of out's columns exist or another\n"
         "thread's call fills out, RuntimeError while another thread's call draws from rng\n"
         "(a generator is not thread-safe: give each thread its own).\n"
         "Runs without the GIL; on an exception out is unchanged.")
      .def(
         "simulate_batch",
         [](const TrackSimulator& s, const TrackSource& source, std::uint64_t n, std::uint64_t first,
            std::uint64_t seed, int threads, const py::object& progress) {
            check_threads(threads);
            return run_batch(progress, [&](const TrackSimulator::Progress& f) {
               return s.simulate_batch(
                  source, Tesrak::BatchRun().set_first(first).set_tracks(n).set_seed(seed).set_threads(threads), f);
            });
         },
         py::arg("source"), py::arg("n"), py::kw_only(), py::arg("first") = 0, py::arg("seed") = 0,
         py::arg("threads") = 1, py::arg("progress") = py::none(),
         "Tracks first .. first + n - 1 of a run, starts drawn from source. progress, if given,\n"
         "is called now and then with the number of tracks done; returning False stops the\n"
         "batch (BatchCancelled). Ctrl-C stops it too (KeyboardInterrupt), and an exception\n"
         "raised by progress comes out of the call. n, first, seed: integers in [0, 2**64)\n"
         "(TypeError otherwise). Raises ValueError for threads < 1 or > 4096, first + n\n"
         "overflowing, a source that validate() rejects or a track that cannot be\n"
         "simulated, IndexError for a List source with fewer energies than track indices.\n"
         "Returns a TrackBatch in\n"
         "index order, the same for any number of threads; nothing on an exception.")
      .def(
         "simulate_batch",
         [](const TrackSimulator& s, const std::vector<double>& T, const py::object& starts,
            const py::object& dirs, std::uint64_t first, std::uint64_t seed, int threads,
            const py::object& progress) {
            const std::vector<TVector3> x = vec3s(starts, "starts"), d = vec3s(dirs, "dirs");
            check_threads(threads);
            return run_batch(progress, [&](const TrackSimulator::Progress& f) {
               return s.simulate_batch(
                  T, x, d, Tesrak::BatchRun().set_first(first).set_tracks(T.size()).set_seed(seed).set_threads(threads),
                  f);
            });
         },
         py::arg("T"), py::arg("starts"), py::arg("dirs"), py::kw_only(), py::arg("first") = 0, py::arg("seed") = 0,
         py::arg("threads") = 1, py::arg("progress") = py::none(),
         "The same with the starts given: T (n,) in MeV, starts (n, 3) in mm, dirs (n, 3);\n"
         "track j has index first + j. Raises ValueError for arrays of different lengths,\n"
         "starts or dirs that are not (n, 3), threads < 1 or > 4096 or a track that cannot be\n"
         "simulated, TypeError for T that is not a sequence of numbers; BatchCancelled,\n"
         "KeyboardInterrupt and the callback's exceptions as above.");

   simulator.def(
      "simulate_blocks",
      [](const TrackSimulator& s, const TrackSource& source, std::uint64_t n, std::uint64_t block,
         const py::function& sink, std::uint64_t first, std::uint64_t seed, int threads) {
         check_threads(threads);
         const auto run = Tesrak::BatchRun().set_first(first).set_tracks(n).set_seed(seed).set_threads(threads);
         py::gil_scoped_release release;
         return s.simulate_blocks(source, run, block, [&](TrackBatch& b) {
            py::gil_scoped_acquire acquire;
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            TrackBatch given; // the block's values go to Python; the stream starts afresh
            std::swap(given, b);
            const py::object going = sink(py::cast(std::move(given)));
            return going.is_none() || going.cast<bool>();
         });
      },
      py::arg("source"), py::arg("n"), py::arg("block"), py::arg("sink"), py::kw_only(), py::arg("first") = 0,
      py::arg("seed") = 0, py::arg("threads") = 1,
      "Tracks first .. first + n - 1 of a run, as simulate_batch makes them, handed to\n"
      "sink(batch) in index order, `block` of the run's tracks at a time (each with its delta\n"
      "rays), while the threads go on making the next: the blocks put together are\n"
      "simulate_batch's batch, bit for bit, and the run is never in memory whole. sink is\n"
      "called on the calling thread with the GIL held; returning False stops the run (None\n"
      "or True goes on), and its exceptions (Ctrl-C too) come out of the call. Returns the\n"
      "number of the run's tracks handed over. Raises ValueError for block = 0 and as\n"
      "simulate_batch; the error of a failing track after every block before it was handed.");

   py::register_exception<Tesrak::BatchCancelled>(m, "BatchCancelled", PyExc_RuntimeError)
      .attr("__doc__") = "TrackSimulator.simulate_batch stopped by its progress callback returning False;\n"
                         "the tracks made so far are discarded. A RuntimeError.";
}

} // namespace tesrak_python
