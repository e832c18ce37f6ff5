#ifndef TESRAK_MCS_POINTCOUNTPRINTING_H
#define TESRAK_MCS_POINTCOUNTPRINTING_H

namespace Tesrak::MCS {

// The one output of the original simulators: N and std::endl on std::cout,
// unless set_print_point_count(false) silenced it.
void print_point_count(int N);

} // namespace Tesrak::MCS

#endif
