// The shared sampler: the tables computed at build time and linked into the
// library (VavilovSamplerBlob.cxx, generated), read in place.
#include "fluctuations/VavilovSamplerImage.h"
#include "tesrak/fluctuations/VavilovSampler.h"

extern "C" {
extern const unsigned char tesrak_vavilov_sampler_tables[];
extern const unsigned char tesrak_vavilov_sampler_tables_end[];
}

namespace Tesrak {

namespace {

VavilovSampler* linkedSampler()
{
   const std::size_t bytes =
      static_cast<std::size_t>(tesrak_vavilov_sampler_tables_end - tesrak_vavilov_sampler_tables);
   return detail::VavilovSamplerImage::linked(tesrak_vavilov_sampler_tables, bytes);
}

struct Shared {
   const VavilovSampler* sampler;
   bool linked;
};

const Shared& shared()
{
   // Made by whichever thread gets here first; never destroyed, so that
   // draws from static destructors and late threads still find it.
   static const Shared& s = *[] {
      VavilovSampler* linked = linkedSampler();
      return new Shared{linked ? linked : new VavilovSampler(), linked != nullptr};
   }();
   return s;
}

} // namespace

const VavilovSampler& VavilovSampler::instance() { return *shared().sampler; }

bool VavilovSampler::instance_is_linked() { return shared().linked; }

} // namespace Tesrak
