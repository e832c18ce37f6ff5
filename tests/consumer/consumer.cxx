#include <cstdio>

#include <TVector3.h>
#include <tesrak/Version.h>

int main()
{
   TVector3 v(1, 2, 3);
   v.RotateUz(TVector3(0, 0, -1));
   std::printf("tesrak %s, tables in %s, rotated (%g, %g, %g)\n", Tesrak::version(), TESRAK_DATA_DIR,
               v.X(), v.Y(), v.Z());
   return (v == TVector3(-1, 2, -3)) ? 0 : 1;
}
