// Build step: computes the Vavilov sampler's tables with the library's own
// code (VavilovSampler's constructor, compiled with the library's flags) and
// writes them as the image that is linked into the library.
// Usage: tesrak_generate_vavilov_tables <output file>
#include <cstdio>

#include "fluctuations/VavilovSamplerImage.h"
#include "tesrak/fluctuations/VavilovSampler.h"

int main(int argc, char** argv)
{
   if (argc != 2) {
      std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
      return 2;
   }
   const Tesrak::VavilovSampler sampler;
   const std::vector<unsigned char> image = Tesrak::detail::VavilovSamplerImage::write(sampler);
   std::FILE* f = std::fopen(argv[1], "wb");
   if (!f) {
      std::perror(argv[1]);
      return 1;
   }
   const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
   if (std::fclose(f) != 0 || !ok) {
      std::perror(argv[1]);
      std::remove(argv[1]);
      return 1;
   }
   return 0;
}
