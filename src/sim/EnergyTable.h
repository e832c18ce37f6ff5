#ifndef TESRAK_SRC_SIM_ENERGYTABLE_H
#define TESRAK_SRC_SIM_ENERGYTABLE_H

#include <cstdint>
#include <cstring>
#include <vector>

namespace Tesrak {
namespace sim {

// A smooth function of kinetic energy tabulated on nodes T = 2^e (1 + j/64),
// e from kMinExponent to kMaxExponent - 1, and interpolated linearly between
// nodes. The node of T is read from the bits of the double, so a look-up
// costs no logarithm; nodes 1/64 of an octave apart keep the interpolation
// error of the stopping powers and ranges below 1e-4. Immutable once built.
class EnergyTable {
public:
   static constexpr int kMinExponent = -14; // 2^-14 MeV, 61 eV
   static constexpr int kMaxExponent = 27;  // 2^27 MeV, 1.3e5 GeV
   static constexpr int kSubBits = 6;       // 64 nodes per octave
   static constexpr int kNodes = ((kMaxExponent - kMinExponent) << kSubBits) + 1;

   // Node k's kinetic energy, MeV.
   static double node(int k);
   // node(0) and node(kNodes - 1), as constants: every look-up tests them.
   static constexpr double lowest() { return 1.0 / (1 << -kMinExponent); }
   static constexpr double highest() { return static_cast<double>(1 << kMaxExponent); }
   static bool contains(double T) { return T >= lowest() && T < highest(); }

   EnergyTable() = default;
   explicit EnergyTable(std::vector<double> values);

   // Interpolated value at T; T must be contained.
   double operator()(double T) const
   {
      std::uint64_t bits;
      std::memcpy(&bits, &T, sizeof bits);
      const int e = static_cast<int>(bits >> 52) - 1023;
      const int k = ((e - kMinExponent) << kSubBits) |
                    static_cast<int>((bits >> (52 - kSubBits)) & ((1u << kSubBits) - 1));
      const Node& n = fNodes[static_cast<std::size_t>(k)];
      return n.value + n.slope * (T - n.T);
   }

   double at_node(int k) const { return fNodes[static_cast<std::size_t>(k)].value; }

private:
   struct Node {
      double T, value, slope;
   };
   std::vector<Node> fNodes;
};

} // namespace sim
} // namespace Tesrak

#endif
