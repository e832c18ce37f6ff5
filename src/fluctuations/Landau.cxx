#include "tesrak/fluctuations/Landau.h"

#include <stdexcept>

namespace Tesrak {

double landau_pdf(double) { throw std::logic_error("Tesrak::landau_pdf: not implemented yet"); }
double landau_cdf(double) { throw std::logic_error("Tesrak::landau_cdf: not implemented yet"); }
double landau_quantile(double) { throw std::logic_error("Tesrak::landau_quantile: not implemented yet"); }

} // namespace Tesrak
