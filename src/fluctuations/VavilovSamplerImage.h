#ifndef TESRAK_SRC_FLUCTUATIONS_VAVILOVSAMPLERIMAGE_H
#define TESRAK_SRC_FLUCTUATIONS_VAVILOVSAMPLERIMAGE_H

#include <cstddef>
#include <vector>

#include "tesrak/fluctuations/VavilovSampler.h"

namespace Tesrak {
namespace detail {

// The sampler's tables as one block of bytes: written by the build-time
// generator, linked into the library, and read in place (no copy) by
// VavilovSampler::instance().
struct VavilovSamplerImage {
   static constexpr std::size_t kTableSize = static_cast<std::size_t>(VavilovSampler::kKappaNodes) *
                                             VavilovSampler::kBeta2Nodes * VavilovSampler::uNodes();
   static constexpr std::size_t kTailsSize =
      static_cast<std::size_t>(VavilovSampler::kKappaNodes) * VavilovSampler::kBeta2Nodes * 2;
   static constexpr std::size_t kWeightsSize =
      static_cast<std::size_t>(VavilovSampler::kWeightKappaNodes) * VavilovSampler::kWeightBeta2Nodes;
   static constexpr std::size_t kBytes = 64 + (2 * kTableSize + kTailsSize + kWeightsSize) * sizeof(double);

   static std::vector<unsigned char> write(const VavilovSampler& sampler);
   // Points the sampler at the image; false (sampler untouched) when the
   // image is not one of this build's layout.
   static bool read(const unsigned char* data, std::size_t bytes, VavilovSampler& sampler);
   // A sampler reading the image, or nullptr.
   static VavilovSampler* linked(const unsigned char* data, std::size_t bytes);
};

} // namespace detail
} // namespace Tesrak

#endif
