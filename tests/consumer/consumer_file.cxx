// A downstream program reading a track file with the installed reader.
#include <cstdio>

#include <tesrak/io/TrackFile.h>

int main(int argc, char** argv)
{
   if (argc != 2) return 2;
   try {
      const Tesrak::TrackFile f(argv[1]);
      std::uint64_t tracks = 0, points = 0;
      for (const Tesrak::TrackBatch& b : f.batches(2)) {
         tracks += b.tracks();
         points += b.points();
      }
      std::printf("%s: format version %d, seed %llu, %llu tracks of %llu points\n", argv[1], f.version(),
                  static_cast<unsigned long long>(f.seed()), static_cast<unsigned long long>(tracks),
                  static_cast<unsigned long long>(points));
      return tracks == f.size() && points == f.points() ? 0 : 1;
   } catch (const Tesrak::TrackFileError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
   }
}
