// Pieces of the demonstration that run many tracks, and what they share.
#ifndef TESRAK_EXAMPLES_DEMO_SECTIONS_H
#define TESRAK_EXAMPLES_DEMO_SECTIONS_H

#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "tesrak/Eloss.h"

namespace demo {

// Name of a species code, from the particle table.
inline const char* name_of(int species) { return Tesrak::particle_of_species(species).name; }
extern const std::string kProtonTable;   // NIST PSTAR, argon
extern const std::string kElectronTable; // NIST ESTAR, argon

// The track simulators print each track's point count on std::cout; while
// one of these lives, whatever goes to std::cout is dropped, so bulk runs
// do not flood the terminal. The demo's own tables use printf and still show.
class QuietCout {
public:
   QuietCout() : saved(std::cout.rdbuf(&sink)) {}
   ~QuietCout() { std::cout.rdbuf(saved); }
   QuietCout(const QuietCout&) = delete;
   QuietCout& operator=(const QuietCout&) = delete;

private:
   struct NullBuffer : std::streambuf {
      int overflow(int c) override { return traits_type::not_eof(c); }
   };
   NullBuffer sink;
   std::streambuf* saved;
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
