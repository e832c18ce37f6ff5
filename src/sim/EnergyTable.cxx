/*
 * Lays out the node grid and stores with each value the slope to the next node, so that a look-up
 * needs neither a search nor a division.
 */
#include "sim/EnergyTable.h"

#include <cmath>
#include <stdexcept>

namespace Tesrak {
namespace sim {

double EnergyTable::node(int k)
{
   const int e = kMinExponent + (k >> kSubBits);
   const int j = k & ((1 << kSubBits) - 1);
   // For k = 65, e = -13 and j = 1, so T = 2^-13 (1 + 1/64).
   return std::ldexp(1.0 + static_cast<double>(j) / (1 << kSubBits), e);
}

EnergyTable::EnergyTable(std::vector<double> values)
{
   if (values.size() != static_cast<std::size_t>(kNodes))
      throw std::logic_error("Tesrak::sim::EnergyTable: wrong number of node values");
   fNodes.resize(values.size());
   for (int k = 0; k < kNodes; ++k) {
      Node& n = fNodes[static_cast<std::size_t>(k)];
      n.T = node(k);
      n.value = values[static_cast<std::size_t>(k)];
      // The last node has no right neighbour; contains() excludes its energy, so no contained T
      // uses its zero slope.
      n.slope = k + 1 < kNodes ? (values[static_cast<std::size_t>(k) + 1] - n.value) / (node(k + 1) - n.T) : 0.0;
   }
}

} // namespace sim
} // namespace Tesrak
