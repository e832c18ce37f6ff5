// Pieces of the demonstration that run many tracks, and what they share.
#ifndef TESRAK_EXAMPLES_DEMO_SECTIONS_H
#define TESRAK_EXAMPLES_DEMO_SECTIONS_H

#include <filesystem>
#include <string>
#include <vector>

#include "tesrak/Eloss.h"
#include "tesrak/MCSSim.h"

namespace demo {

// Name of a species code, from the particle table.
inline const char* name_of(int species) { return Tesrak::particle_of_species(species).name; }
extern const std::string kProtonTable;   // NIST PSTAR, argon
extern const std::string kElectronTable; // NIST ESTAR, argon

// The original track simulators print each track's point count; while one
// of these lives they do not, so bulk runs do not flood the terminal.
class QuietPointCount {
public:
   QuietPointCount() : fWas(Tesrak::MCS::get_print_point_count()) { Tesrak::MCS::set_print_point_count(false); }
   ~QuietPointCount() { Tesrak::MCS::set_print_point_count(fWas); }
   QuietPointCount(const QuietPointCount&) = delete;
   QuietPointCount& operator=(const QuietPointCount&) = delete;

private:
   bool fWas;
};

// Continuous-slowing-down range of the model's own mean loss,
// R(T) = integral from 0 to T of dT' / <dE/dx>(T'), in mm, on a grid of
// per_decade points per decade of T from t_low to t_high (MeV).
struct CsdaPoint {
   double T;     // MeV
   double range; // mm
};
std::vector<CsdaPoint> csda_range(const Tesrak::Eloss& eloss, double t_low, double t_high, int per_decade);

// Charge per millimetre against residual range of many straight protons,
// with the profile expected from the mean loss and the recombination model.
void bragg_profiles(const std::filesystem::path& out);

// Mean length and straggling of straight tracks against kinetic energy,
// beside NIST's CSDA range and the range of the library's own mean loss.
void track_ranges(const std::filesystem::path& out);

} // namespace demo

#endif
