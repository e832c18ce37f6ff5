#include "tesrak/fluctuations/VavilovSampler.h"
#include <stdexcept>
namespace Tesrak {
const VavilovSampler& VavilovSampler::instance() { static const VavilovSampler s; return s; }
double VavilovSampler::quantile(double, double, double) const { throw std::logic_error("VavilovSampler: not implemented yet"); }
} // namespace Tesrak
