// Random energy loss of one step. The fluctuation model is chosen by the
// Landau-Vavilov parameter kappa = xi / T_max: Landau for thin steps (few
// collisions near T_max), Vavilov in between, Gauss for thick steps; by
// default with the mean-conserving draws, which no step makes negative, or
// the original ones (set_mean_conserving_fluctuations, set_mean_conserving).
// The regimes and their samplers: eloss/LossRegime.h, eloss/LossSamplers.h.
#include <atomic>

#include "TRandom.h"
#include "eloss/EnergyLossKinematics.h"
#include "eloss/LossRegime.h"
#include "eloss/LossSamplers.h"

namespace Tesrak {

std::atomic<bool> Eloss::mean_conserving_default{true};

namespace {
// The fixed choices of an object given its own. Read through the object's
// pointer as the process-wide setting is, so that every draw reads its
// choice with one load and no branch, whichever it follows.
const std::atomic<bool> always_mean_conserving{true}, never_mean_conserving{false};
} // namespace

void Eloss::set_mean_conserving_fluctuations(bool on) { mean_conserving_default.store(on, std::memory_order_relaxed); }
bool Eloss::get_mean_conserving_fluctuations() { return mean_conserving_default.load(std::memory_order_relaxed); }

void Eloss::set_mean_conserving(bool on)
{
   mean_conserving_choice = on ? &always_mean_conserving : &never_mean_conserving;
}
bool Eloss::get_mean_conserving() const { return mean_conserving_choice->load(std::memory_order_relaxed); }

double Eloss::get_dEdx(double T, double dx) const { return get_dEdx(T, dx, *gRandom); }

double Eloss::get_dEdx(double T, double dx, TRandom& rng) const { return draw_loss(kinematics(T), dx, rng).dEdx; }

detail::LossDraw Eloss::draw_loss(const Kinematics& k, double dx, TRandom& rng) const
{
   using detail::LossRegime;
   using S = detail::LossSamplers;
   const double x = xi(k, dx);
   const detail::LossStep s{x, x / k.Tmax, mean_dEdx(k, 0), dx, k.beta2, k.Tmax};
   switch (detail::choose_regime(s.kappa, get_mean_conserving())) {
   case LossRegime::TruncatedLandau: return S::truncated_landau(s, rng);
   case LossRegime::VavilovFull: return S::vavilov_full(s, rng);
   case LossRegime::Gauss: return S::gauss(s, rng);
   case LossRegime::LandauUnbounded: return {S::landau_unbounded(s, rng), LossRegime::LandauUnbounded};
   case LossRegime::VavilovRestricted: return {S::vavilov_restricted(s, rng), LossRegime::VavilovRestricted};
   case LossRegime::GaussUnbounded: return {S::gauss_unbounded(s, rng), LossRegime::GaussUnbounded};
   case LossRegime::Gamma: // never chosen before a draw
   case LossRegime::NoDraw: break;
   }
   return {0, LossRegime::NoDraw}; // kappa is NaN
}

namespace detail {

LossDraw draw_loss_at(const Eloss& eloss, double T, double dx, TRandom& rng)
{
   return EnergyLossSteps(eloss, T).draw(dx, rng);
}

} // namespace detail

} // namespace Tesrak
