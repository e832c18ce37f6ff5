// The physical track simulator: the stepping loop of src/step/ with the
// pieces TrackOptions choose (step/PhysicalTrack.h), appending to a
// TrackBatch (step/BatchRecord.h).
#include "tesrak/sim/TrackSimulator.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "NumberText.h"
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
   // field, temperature and the recombination model are checked by Recombination.
}

// The options' pieces, each choice made once per track rather than in every
// step; one loop for each, with every call of the recording merged into it.
template <StepEnergy E, Scattering S, Bremsstrahlung B>
TESRAK_NOINLINE TESRAK_FLATTEN void run_track(const sim::SimulatorModel& m, StepState& st, BatchRecord& out)
{
   run_steps(PhysicalTrack<E, S, B>(m), st, out);
}

template <StepEnergy E, Scattering S>
void run_track_of_species(const sim::SimulatorModel& m, StepState& st, BatchRecord& out)
{
   if (m.electron)
      run_track<E, S, Bremsstrahlung::Continuous>(m, st, out);
   else
      run_track<E, S, Bremsstrahlung::None>(m, st, out);
}

template <StepEnergy E>
void run_track_with_scattering(const sim::SimulatorModel& m, StepState& st, BatchRecord& out)
{
   if (!m.options.scattering)
      run_track_of_species<E, Scattering::Straight>(m, st, out);
   else if (m.options.cumulative_highland && m.options.scattering_tails)
      run_track_of_species<E, Scattering::ScreenedRutherford>(m, st, out);
   else if (m.options.cumulative_highland)
      run_track_of_species<E, Scattering::CumulativeHighland>(m, st, out);
   else
      run_track_of_species<E, Scattering::PerStepHighland>(m, st, out);
}

void run_configured_track(const sim::SimulatorModel& m, StepState& st, BatchRecord& out)
{
   if (m.options.midpoint_energy)
      run_track_with_scattering<StepEnergy::Midpoint>(m, st, out);
   else
      run_track_with_scattering<StepEnergy::Start>(m, st, out);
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

   BatchRecord record(out, o.max_points);
   try {
      record.reserve(expected);
      // The direction is normalised as the original tracks do it.
      const TVector3 dir = unit_direction(direction, r);
      StepState st{T, start, dir, 0, {}, rng};
      run_configured_track(m, st, record);
      record.finish_track(index, o.species, T, start, dir, st.travelled);
   } catch (...) {
      record.truncate();
      throw;
   }
}

} // namespace Tesrak
