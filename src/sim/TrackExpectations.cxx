// What the simulator's mean loss predicts along a stopping track, as a
// function of the residual range: the inverse of its range, and the mean
// dE/dx and dQ/dx there.
#include <cmath>
#include <stdexcept>

#include "NumberText.h"
#include "sim/SimulatorModel.h"
#include "tesrak/sim/TrackSimulator.h"

namespace Tesrak {

double TrackSimulator::energy_at_residual_range(double R) const
{
   if (!std::isfinite(R))
      throw std::invalid_argument("Tesrak::TrackSimulator::energy_at_residual_range: residual range " +
                                  detail::number_text(R) + " mm is not finite");
   if (!(R > 0)) return 0;
   const sim::SimulatorModel& m = *fModel;
   // The range grows with the energy (piecewise linear between the table's
   // nodes): bracket R by doubling, then halve the bracket.
   double lo = 0, hi = 1;
   while (m.csda_range(hi) < R) {
      lo = hi;
      hi = 2 * hi;
      if (!std::isfinite(hi))
         throw std::invalid_argument("Tesrak::TrackSimulator::energy_at_residual_range: residual range " +
                                     detail::number_text(R) + " mm is beyond every finite energy");
   }
   while (hi - lo > 1e-13 * hi) {
      const double mid = 0.5 * (lo + hi);
      if (mid <= lo || mid >= hi) break; // adjacent doubles
      (m.csda_range(mid) < R ? lo : hi) = mid;
   }
   return 0.5 * (lo + hi);
}

double TrackSimulator::expected_dEdx(double R) const
{
   // At the end itself the energy is 0 and the mean loss undefined.
   if (!(R > 0) && std::isfinite(R))
      throw std::invalid_argument("Tesrak::TrackSimulator::expected_dEdx: residual range " + detail::number_text(R) +
                                  " mm is not positive");
   const double T = energy_at_residual_range(R);
   const sim::SimulatorModel& m = *fModel;
   return m.mean_loss(T) * m.collision_share(T);
}

double TrackSimulator::expected_dQdx(double R) const
{
   const double dEdx = expected_dEdx(R);
   return fModel->recombination(dEdx) * dEdx / kArgonWion;
}

} // namespace Tesrak
