// The physical track simulator: the stepping loop of src/step/ with the
// pieces TrackOptions choose (step/PhysicalTrack.h), appending to a
// TrackBatch (step/BatchRecord.h).
#include "tesrak/sim/TrackSimulator.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "NumberText.h"
#include "tesrak/random/PhiloxRandom.h"
#include "sim/SimulatorModel.h"
#include "step/BatchRecord.h"
#include "step/PhysicalTrack.h"
#include "step/StepLoop.h"
#include "step/TrackStart.h"

namespace Tesrak {

namespace {

using namespace stepping;

void check_species(int species)
{
   if (!find_particle(species))
      throw std::invalid_argument("Tesrak::TrackSimulator: species " + std::to_string(species) + " is not " +
                                  species_code_list());
}

bool finite(const TVector3& v) { return std::isfinite(v.X()) && std::isfinite(v.Y()) && std::isfinite(v.Z()); }

void check_options(const TrackOptions& o)
{
   const auto bad = [](const std::string& what) {
      throw std::invalid_argument("Tesrak::TrackSimulator: " + what);
   };
   check_species(o.species);
   if (!(o.step > 0) || !std::isfinite(o.step)) bad("step " + detail::number_text(o.step) + " mm is not positive and finite");
   if (!(o.max_length > 0)) bad("max_length " + detail::number_text(o.max_length) + " mm is not positive");
   if (o.max_points < 1) bad("max_points is 0");
   const TVector3& d = o.drift_direction;
   if (!finite(d) || (d.X() == 0 && d.Y() == 0 && d.Z() == 0))
      bad("drift_direction (" + detail::number_text(d.X()) + ", " + detail::number_text(d.Y()) + ", " +
          detail::number_text(d.Z()) + ") is zero or not finite");
   // The free-electron cross section holds for transfers well above the
   // argon's binding energies (I = 188 eV): a cut of at least 1 keV.
   if (!(o.delta_ray_cut >= 1e-3) || !std::isfinite(o.delta_ray_cut))
      bad("delta_ray_cut " + detail::number_text(o.delta_ray_cut) + " MeV is not finite and >= 0.001 MeV (1 keV)");
   // field, temperature and the recombination model are checked by Recombination.
}

// The options' pieces, each choice made once per track rather than in every
// step; one loop for each, with every call of the recording merged into it.
// The delta rays of the track being made: where they go, and the track's
// own track_id.
struct Tree {
   DeltaRayList* deltas;
   int self;
   double time; // ns at the track's first point, on its primary's clock
};

template <StepEnergy E, Scattering S, Bremsstrahlung B>
TESRAK_NOINLINE TESRAK_FLATTEN void run_track(const sim::SimulatorModel& m, StepState& st, BatchRecord& out)
{
   run_steps(PhysicalTrack<E, S, B>(m), st, out);
}

template <StepEnergy E, Scattering S, Bremsstrahlung B>
TESRAK_NOINLINE TESRAK_FLATTEN void run_track_with_deltas(const sim::SimulatorModel& m, StepState& st,
                                                          BatchRecord& out, const Tree& tree)
{
   run_steps(PhysicalTrack<E, S, B, true>(m, *tree.deltas, tree.self, tree.time), st, out);
}

template <StepEnergy E, Scattering S, Bremsstrahlung B>
void run_track_of_tree(const sim::SimulatorModel& m, StepState& st, BatchRecord& out, const Tree* tree)
{
   if (tree)
      run_track_with_deltas<E, S, B>(m, st, out, *tree);
   else
      run_track<E, S, B>(m, st, out);
}

template <StepEnergy E, Scattering S>
void run_track_of_species(const sim::SimulatorModel& m, StepState& st, BatchRecord& out, const Tree* tree)
{
   if (m.electron)
      run_track_of_tree<E, S, Bremsstrahlung::Continuous>(m, st, out, tree);
   else
      run_track_of_tree<E, S, Bremsstrahlung::None>(m, st, out, tree);
}

template <StepEnergy E>
void run_track_with_scattering(const sim::SimulatorModel& m, StepState& st, BatchRecord& out, const Tree* tree)
{
   if (!m.options.scattering)
      run_track_of_species<E, Scattering::Straight>(m, st, out, tree);
   else if (m.options.cumulative_highland && m.options.scattering_tails)
      run_track_of_species<E, Scattering::ScreenedRutherford>(m, st, out, tree);
   else if (m.options.cumulative_highland)
      run_track_of_species<E, Scattering::CumulativeHighland>(m, st, out, tree);
   else
      run_track_of_species<E, Scattering::PerStepHighland>(m, st, out, tree);
}

void run_configured_track(const sim::SimulatorModel& m, StepState& st, BatchRecord& out, const Tree* tree)
{
   if (m.options.midpoint_energy)
      run_track_with_scattering<StepEnergy::Midpoint>(m, st, out, tree);
   else
      run_track_with_scattering<StepEnergy::Start>(m, st, out, tree);
}

// The key of the delta rays' generators of one primary, drawn from the
// primary's own stream once it is done: delta ray k of the tree draws from
// PhiloxRandom(key, k), a function of the primary's stream alone, so that
// a tree is the same whichever thread or shard makes it.
std::uint64_t delta_ray_key(TRandom& rng)
{
   const auto word = [&rng] { return static_cast<std::uint64_t>(rng.Rndm() * 4294967296.0); };
   const std::uint64_t hi = word();
   return (hi << 32) | word();
}

} // namespace

TrackSimulator::TrackSimulator(const TrackOptions& options)
{
   check_options(options);
   fModel = std::make_shared<const sim::SimulatorModel>(options);
}

const TrackOptions& TrackSimulator::options() const { return fModel->options; }

double TrackSimulator::expected_points(double T) const
{
   // The range over the step, and two points more.
   return std::min(fModel->csda_range(T), options().max_length) / options().step + 2;
}

double TrackSimulator::csda_range(double T) const { return fModel->csda_range(T); }

void TrackSimulator::simulate(double T, const TVector3& start, const TVector3& direction, TRandom& rng,
                              TrackBatch& out, std::uint64_t index) const
{
   const sim::SimulatorModel& m = *fModel;
   const TrackOptions& o = m.options;
   const auto bad = [](const std::string& what) {
      throw std::invalid_argument("Tesrak::TrackSimulator::simulate: " + what);
   };
   if (!(T >= 0) || !std::isfinite(T)) bad("kinetic energy " + detail::number_text(T) + " MeV is not finite and >= 0");
   if (!finite(start)) bad("start is not finite");
   const double r = length(direction);
   if (!(r > 0) || !std::isfinite(r)) bad("direction is zero or not finite");
   if (T > 0) {
      check_kinematics(m.eloss, T, bad);
      check_step_changes_energy(T, o.step * m.mean_loss(T), o.step, bad);
   }
   // The bound on the points, from the range, before anything is allocated.
   const double expected = expected_points(T);
   if (!(expected <= static_cast<double>(o.max_points)))
      bad("a track of " + detail::number_text(T) + " MeV in steps of " + detail::number_text(o.step) + " mm makes about " + detail::number_text(expected) +
          " points, more than max_points = " + std::to_string(o.max_points));

   const std::size_t first_point = out.points(), first_track = out.tracks();
   try {
      BatchRecord record(out, o.max_points);
      record.reserve(expected);
      // The direction is normalised as the original tracks do it.
      const TVector3 dir = unit_direction(direction, r);
      StepState st{T, start, dir, 0, {}, rng};
      if (!o.delta_rays) {
         run_configured_track(m, st, record, nullptr);
         record.finish_track(index, o.species, T, start, dir, st.travelled, 0, -1, m.electron);
         return;
      }
      DeltaRayList deltas;
      const Tree primary{&deltas, 0, 0};
      run_configured_track(m, st, record, &primary);
      record.finish_track(index, o.species, T, start, dir, st.travelled, 0, -1, m.electron);
      if (deltas.empty()) return;
      // The delta rays, and theirs, in the order they were made: track_id k
      // is deltas[k - 1].
      const sim::SimulatorModel& e = m.delta_ray_model();
      const std::uint64_t key = delta_ray_key(rng);
      for (std::size_t k = 0; k < deltas.size(); ++k) {
         const int id = static_cast<int>(k + 1);
         const DeltaRay d = deltas[k]; // deltas grows below
         PhiloxRandom own(key, static_cast<std::uint64_t>(id));
         BatchRecord delta_record(out, o.max_points, d.t);
         StepState ds{d.T, d.pos, d.dir, 0, {}, own};
         const Tree tree{&deltas, id, d.t};
         run_configured_track(e, ds, delta_record, &tree);
         delta_record.finish_track(index, e.options.species, d.T, d.pos, d.dir, ds.travelled, id, d.parent, true);
      }
   } catch (...) {
      out.truncate(first_point, first_track);
      throw;
   }
}

} // namespace Tesrak
