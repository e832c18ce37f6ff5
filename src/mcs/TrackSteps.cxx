#include "mcs/TrackSteps.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>

#include "Inlining.h"
#include "NumberText.h"
#include "step/TrackStart.h"
#include "tesrak/random/AutoReseed.h"

namespace Tesrak {
namespace MCS {

namespace {

// Reserve for a track: the range over the step times a margin, plus a few
// points for the last steps, where the loss taken at the start of a step
// falls short of the rising dE/dx. The margin covers the fluctuations of the
// track's length: in the Landau regime most steps lose less than the mean
// (the mean comes from rare large losses), so that a track that happens to
// make none of those runs up to 10-15 % longer than the range says. Sampled
// lengths over the range (100 tracks each, 95th percentile / median):
// muon 10 GeV in 0.1 mm steps 1.03 / 0.94, electron 100 MeV in 1 mm steps
// 1.11 / 0.97, proton 50 MeV in 0.3 mm steps 1.05 / 1.02. A margin of 1.10
// holds about 95 % of such tracks while the typical record is within 1.2
// times its final size.
constexpr double kRangeMargin = 1.10;
constexpr double kExtraPoints = 16;

std::atomic<std::size_t> max_points{kDefaultMaxPoints};

thread_local const InterruptCheck* current_check = nullptr;

// Gauss-Legendre nodes and weights of order 16 on [-1, 1], the positive half
// (Abramowitz and Stegun, Handbook of Mathematical Functions, table 25.4).
constexpr double kNodes[8][2] = {
   {0.095012509837637454, 0.18945061045506859}, {0.28160355077925892, 0.18260341504492361},
   {0.45801677765722737, 0.16915651939500262},  {0.61787624440264377, 0.14959598881657676},
   {0.755404408355003, 0.12462897125553403},    {0.86563120238783176, 0.095158511682492591},
   {0.9445750230732326, 0.062253523938647706},  {0.98940093499164994, 0.027152459411754037},
};

// Lower end of the quadrature as a fraction of T: below it the range is
// taken as T_low / (dE/dx at T_low), an upper bound since the range grows at
// least linearly in the energy.
constexpr double kLowFraction = 1e-4;

} // namespace

void set_max_points(std::size_t n) { max_points.store(n); }
std::size_t get_max_points() { return max_points.load(); }

InterruptCheck::InterruptCheck(bool (*check)(void*), void* context) :
   fCheck(check), fContext(context), fOuter(current_check)
{
   current_check = this;
}

InterruptCheck::~InterruptCheck() { current_check = fOuter; }

struct InterruptPoll {
   static bool stop() { return current_check && current_check->fCheck(current_check->fContext); }
};

void poll_interrupt(std::size_t count)
{
   if (count % InterruptCheck::kInterruptInterval == 0 && count > 0 && InterruptPoll::stop()) throw Interrupted();
}

void check_track_start(const Eloss& eloss, double T, double step)
{
   const auto fail = [](const std::string& what) { throw std::invalid_argument("Tesrak::MCS: " + what); };
   if (std::isinf(T) && T > 0) fail("kinetic energy is infinite");
   if (!(T > 0)) return; // no point is made
   const double p = stepping::check_kinematics(eloss, T, fail);
   // T + M == M: no velocity, and a step of 0 would lose exactly 0 for ever.
   if (p == 0)
      fail("kinetic energy " + detail::number_text(T) + " MeV is below what the mass of " +
           detail::number_text(eloss.get_mass()) + " MeV resolves in double precision");
   if (!(step > 0)) return; // one NaN point
   const double loss = step * eloss.get_mean_dEdx(T, 0);
   stepping::check_step_changes_energy(T, loss, step, fail);
   // The sampled loss is the mean plus a spread of the order of
   // sqrt(T_max xi) in the Gauss regime (T_max < T + M, xi <= loss / 2) and
   // up to about 1e16 xi in the far Landau tail: both must stay finite, or T
   // can become infinite within the track.
   if (!(loss < DBL_MAX / 1e17) || !((T + eloss.get_mass()) * loss < DBL_MAX))
      fail("steps of " + detail::number_text(step) + " mm at kinetic energy " + detail::number_text(T) +
           " MeV: the energy loss of one step overflows");
}

double csda_range(const Eloss& eloss, double T)
{
   // In u = ln T' the integrand T' / (dE/dx) is smooth apart from the kinks of
   // the density effect and of the floor of the Bethe bracket: a 16-point
   // Gauss-Legendre rule over [ln(1e-4 T), ln T] is within 1 % for every
   // species from 1 keV to 1 TeV.
   const double lo = std::log(T * kLowFraction), hi = std::log(T);
   const double half = 0.5 * (hi - lo), mid = 0.5 * (hi + lo);
   double sum = 0;
   for (const auto& node : kNodes) {
      for (const double u : {mid - half * node[0], mid + half * node[0]}) {
         const double t = std::exp(u);
         sum += node[1] * (t / eloss.get_mean_dEdx(t, 0));
      }
   }
   const double below = T * kLowFraction / eloss.get_mean_dEdx(T * kLowFraction, 0);
   return half * sum + below;
}

double expected_points(const Eloss& eloss, double T, double step)
{
   if (!(T > 0)) return 0;
   if (!(step > 0)) return 1;
   return csda_range(eloss, T) / step * kRangeMargin + kExtraPoints;
}

void check_point_bound(double points, const char* who)
{
   const std::size_t bound = get_max_points();
   if (!(points <= static_cast<double>(bound)))
      throw std::length_error(std::string("Tesrak::MCS::") + who + ": " + detail::number_text(points) +
                              " points expected, above the bound of " + std::to_string(bound) +
                              " (Tesrak::MCS::set_max_points)");
}

void reserve_points(MCStrack& track, std::size_t more)
{
   const std::size_t n = track.x.size() + more;
   for (auto* list : {&track.x, &track.y, &track.z, &track.dirx, &track.diry, &track.dirz, &track.mom, &track.dQ})
      list->reserve(n);
}

void ensure_room(MCStrack& track, const Eloss& eloss, double T, double step)
{
   if (track.x.size() < track.x.capacity()) return;
   // At least a quarter more than the lists hold, so that a track that keeps
   // outrunning its estimate still grows geometrically (amortised linear time).
   const double rest = expected_points(eloss, T, step);
   const double quarter = 0.25 * static_cast<double>(track.x.size()) + 1;
   const double bound = static_cast<double>(get_max_points());
   const double wanted = rest > quarter ? rest : quarter;
   const double more = wanted < bound ? wanted : bound;
   reserve_points(track, static_cast<std::size_t>(more));
}

RecordState::RecordState(const MCStrack& track) :
   fN(track.N),
   fSizes{track.x.size(),    track.y.size(),    track.z.size(),   track.dirx.size(),
          track.diry.size(), track.dirz.size(), track.mom.size(), track.dQ.size()}
{
}

void RecordState::restore(MCStrack& track) const
{
   std::vector<double>* lists[] = {&track.x,    &track.y,    &track.z,   &track.dirx,
                                   &track.diry, &track.dirz, &track.mom, &track.dQ};
   for (std::size_t i = 0; i < fSizes.size(); ++i)
      if (lists[i]->size() > fSizes[i]) lists[i]->resize(fSizes[i]);
   track.N = fN;
}

TESRAK_FLATTEN void append_point(MCStrack& track, const TVector3& position, const TVector3& dir, double mom)
{
   track.x.push_back(position.X());
   track.y.push_back(position.Y());
   track.z.push_back(position.Z());
   track.dirx.push_back(dir.X());
   track.diry.push_back(dir.Y());
   track.dirz.push_back(dir.Z());
   track.mom.push_back(mom);
}

ParticleTrack::ParticleTrack(MCStrack& track, int particle, double T, double step, TVector3& dir, bool reseed,
                             const char* who) :
   eloss(particle, Eloss::NoReseed{})
{
   if (reseed) auto_reseed_shared_generator();
   check_track_start(eloss, T, step);
   const double points = expected_points(eloss, T, step);
   check_point_bound(points, who);
   reserve_points(track, static_cast<std::size_t>(points));
   track.N = 0;
   dir = stepping::unit_direction(dir, stepping::length(dir));
}

} // namespace MCS
} // namespace Tesrak
