// Demonstration of the library: prints the version and a frame rotation.
#include <cstdio>

#include "TVector3.h"
#include "tesrak/Version.h"

int main()
{
   std::printf("tesrak %s\n", Tesrak::version());
   TVector3 v(1, 2, 3);
   v.RotateUz(TVector3(0, 0, -1));
   std::printf("(1, 2, 3) in the frame of -z: (%g, %g, %g)\n", v.X(), v.Y(), v.Z());
   return 0;
}
