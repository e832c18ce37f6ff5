#include <cstdio>
#include <filesystem>

#include <TVector3.h>
#include <tesrak/DataFiles.h>
#include <tesrak/Version.h>

int main()
{
   TVector3 v(1, 2, 3);
   v.RotateUz(TVector3(0, 0, -1));
   const std::string tables = Tesrak::data_dir();
   std::printf("tesrak %s, tables in %s, rotated (%g, %g, %g)\n", Tesrak::version(), tables.c_str(), v.X(), v.Y(),
               v.Z());
   bool ok = v == TVector3(-1, 2, -3) && std::filesystem::exists(Tesrak::data_file("proton_argon.dat"));
#ifdef TESRAK_EXPECTED_DATA_DIR
   ok = ok && std::filesystem::equivalent(tables, TESRAK_EXPECTED_DATA_DIR);
#endif
   return ok ? 0 : 1;
}
