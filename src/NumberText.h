#ifndef TESRAK_SRC_NUMBERTEXT_H
#define TESRAK_SRC_NUMBERTEXT_H

#include <cstdio>
#include <string>

namespace Tesrak {
namespace detail {

// A number as error messages and attributes show it: every digit, so that
// the value can be typed back exactly ("%.17g").
inline std::string number_text(double v)
{
   char buf[32];
   std::snprintf(buf, sizeof buf, "%.17g", v);
   return buf;
}

} // namespace detail
} // namespace Tesrak

#endif
