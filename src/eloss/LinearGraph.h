#ifndef TESRAK_SRC_ELOSS_LINEARGRAPH_H
#define TESRAK_SRC_ELOSS_LINEARGRAPH_H

#include <vector>

namespace Tesrak {

// Points (x[i], y[i]) with strictly ascending x, evaluated by straight lines
// between neighbours and extrapolated along the first or last segment.
class LinearGraph {
public:
   // x strictly ascending, at least two points, as many x as y.
   LinearGraph(std::vector<double> x, std::vector<double> y);

   double Eval(double x) const;

private:
   std::vector<double> fX;
   std::vector<double> fY;
};

} // namespace Tesrak

#endif
