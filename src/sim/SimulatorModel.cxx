#include "sim/SimulatorModel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ArgonConstants.h"
#include "sim/ElectronStopping.h"

namespace Tesrak {
namespace sim {

namespace {

// v / |v| for any non-zero finite v: scaled by its largest component first,
// so that neither |v|^2 of a very long vector overflows nor that of a very
// short one underflows.
TVector3 unit_direction(const TVector3& v)
{
   const double m = std::max({std::fabs(v.X()), std::fabs(v.Y()), std::fabs(v.Z())});
   return TVector3(v.X() / m, v.Y() / m, v.Z() / m).Unit();
}

template <class F>
EnergyTable tabulate(F f)
{
   std::vector<double> v(static_cast<std::size_t>(EnergyTable::kNodes));
   for (int k = 0; k < EnergyTable::kNodes; ++k) v[static_cast<std::size_t>(k)] = f(EnergyTable::node(k));
   return EnergyTable(std::move(v));
}

} // namespace

SimulatorModel::SimulatorModel(const TrackOptions& o) :
   options(o),
   eloss(o.species, Eloss::NoReseed{}),
   recombination(o.recombination, o.field, o.temperature),
   drift(unit_direction(o.drift_direction)),
   electron(particle_of_species(o.species).electron),
   mass(eloss.get_mass()),
   radiation_length(argon::kRadiationLength / eloss.get_density()),
   inverse_radiation_length(1 / radiation_length),
   single_scattering(stepping::single_scattering(argon::kZ, argon::kMolarMass / units::gram,
                                                  eloss.get_density() / units::g_per_cm3,
                                                  particle_of_species(o.species).spin, electron))
{
   eloss.set_mean_conserving(o.mean_conserving_fluctuations);
   loss = tabulate([this](double T) { return exact_mean_loss(T); });
   if (electron) {
      share = tabulate([this](double T) { return collision_dEdx_electron(eloss, T) / exact_mean_loss(T); });
      over_bethe = tabulate([this](double T) { return exact_collision_over_bethe(T); });
   }
   // The range, node by node with Simpson's rule on the exact loss. Below
   // the first node (61 eV) the loss goes as 1/T, so the range there is
   // T / (2 S).
   std::vector<double> R(static_cast<std::size_t>(EnergyTable::kNodes));
   double T0 = EnergyTable::node(0);
   R[0] = T0 / (2 * exact_mean_loss(T0));
   for (int k = 1; k < EnergyTable::kNodes; ++k) {
      const double T1 = EnergyTable::node(k);
      const double h = T1 - T0;
      R[static_cast<std::size_t>(k)] =
         R[static_cast<std::size_t>(k) - 1] +
         h / 6 * (1 / exact_mean_loss(T0) + 4 / exact_mean_loss(T0 + h / 2) + 1 / exact_mean_loss(T1));
      T0 = T1;
   }
   range = EnergyTable(std::move(R));
}

double SimulatorModel::exact_mean_loss(double T) const
{
   if (!electron) return eloss.get_mean_dEdx(T, 0);
   return collision_dEdx_electron(eloss, T) + radiative_dEdx_electron(eloss, T);
}

double SimulatorModel::exact_collision_over_bethe(double T) const
{
   return collision_dEdx_electron(eloss, T) / eloss.get_mean_dEdx(T, 0);
}

double SimulatorModel::csda_range(double T) const
{
   if (!(T > 0)) return 0;
   if (T < EnergyTable::lowest()) return T / (2 * exact_mean_loss(T));
   if (EnergyTable::contains(T)) return range(T);
   // Beyond the table the loss changes slowly: Simpson's rule on the rest.
   const double T0 = EnergyTable::highest();
   const double h = T - T0;
   return range.at_node(EnergyTable::kNodes - 1) +
          h / 6 * (1 / exact_mean_loss(T0) + 4 / exact_mean_loss(T0 + h / 2) + 1 / exact_mean_loss(T));
}

double SimulatorModel::collision_share(double T) const
{
   if (!electron) return 1;
   if (EnergyTable::contains(T)) return share(T);
   return collision_dEdx_electron(eloss, T) / exact_mean_loss(T);
}

double SimulatorModel::collision_over_bethe(double T) const
{
   if (!electron) return 1;
   if (EnergyTable::contains(T)) return over_bethe(T);
   return exact_collision_over_bethe(T);
}

} // namespace sim
} // namespace Tesrak
