#ifndef FAKE_ROOT_RTYPES_H
#define FAKE_ROOT_RTYPES_H
#include "RtypesCore.h"
#endif
