#include "sim/SimulatorModel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ArgonConstants.h"
#include "sim/ElectronStopping.h"
#include "tesrak/Units.h"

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

   deltas = detail::DeltaRays{electron ? detail::DeltaRaySpin::Moller
                              : particle_of_species(o.species).spin == 0 ? detail::DeltaRaySpin::Zero
                                                                        : detail::DeltaRaySpin::Half,
                              0.5 * kBetheK * kArgonZOverA * (eloss.get_density() / units::g_per_cm3) / 10 *
                                 (eloss.get_charge() * eloss.get_charge()),
                              o.delta_ray_cut};
   if (!o.delta_rays) return;
   restricted = tabulate([this](double T) { return exact_restricted_collision_mean(T); });
   delta_rate = tabulate([this](double T) { return deltas.per_mm(collision_kinematics(T)); });
   soft_variance = tabulate([this](double T) { return deltas.soft_variance_per_mm(collision_kinematics(T)); });
   // The mean survival from T to rest: the integral of R(S_r) over the
   // deposits, node by node with Simpson's rule, over that of the deposits.
   const auto g = [this](double T) { return recombination(restricted_collision_mean(T)) * collision_share(T); };
   const auto h = [this](double T) { return collision_share(T); };
   std::vector<double> F(static_cast<std::size_t>(EnergyTable::kNodes));
   double Ta = EnergyTable::node(0);
   double G = Ta * g(Ta), H = Ta * h(Ta);
   F[0] = G / H;
   for (int k = 1; k < EnergyTable::kNodes; ++k) {
      const double Tb = EnergyTable::node(k);
      const double dT = Tb - Ta;
      G += dT / 6 * (g(Ta) + 4 * g(Ta + dT / 2) + g(Tb));
      H += dT / 6 * (h(Ta) + 4 * h(Ta + dT / 2) + h(Tb));
      F[static_cast<std::size_t>(k)] = G / H;
      Ta = Tb;
   }
   rest_fraction = EnergyTable(std::move(F));
   if (!electron) {
      TrackOptions e = o;
      e.species = 5;
      electron_model = std::make_shared<const SimulatorModel>(e);
   }
}

detail::CollisionKinematics SimulatorModel::collision_kinematics(double T) const
{
   constexpr double me = argon::kElectronMassPdg;
   const double gamma = 1 + T / mass, bg2 = gamma * gamma - 1;
   const double Tmax = electron ? 0.5 * T : 2 * me * bg2 / (1 + 2 * gamma * me / mass + (me / mass) * (me / mass));
   return {T, T + mass, bg2 / (gamma * gamma), gamma, Tmax};
}

double SimulatorModel::exact_restricted_collision_mean(double T) const
{
   if (!electron) return eloss.get_mean_dEdx(T, deltas.cut);
   return collision_mean(T) - deltas.energy_per_mm(collision_kinematics(T));
}

double SimulatorModel::rest_survival(double T) const
{
   if (EnergyTable::contains(T)) return rest_fraction(T);
   // Beyond the table's ends: its last (or first) value.
   return rest_fraction.at_node(T < EnergyTable::lowest() ? 0 : EnergyTable::kNodes - 1);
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
