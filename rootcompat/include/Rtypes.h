#ifndef TESRAK_ROOTCOMPAT_RTYPES_H
#define TESRAK_ROOTCOMPAT_RTYPES_H
#include "RtypesCore.h"
#endif
