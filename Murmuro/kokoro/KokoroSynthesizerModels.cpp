#include "Murmuro/kokoro/KokoroSynthesizerModels.h"

#include "Murmuro/kokoro/KokoroModelCache.h"
#include "Murmuro/kokoro/LexiconAssetManager.h"
#include "Murmuro/kokoro/SynthesisContext.h"
#include "Murmuro/tts-text/TTSError.h"

namespace Murmuro::KokoroSynthesizer {

int inferTokenLength(const Platform::ml::Model&)
{
    return 124;
}

int refDim(const Platform::ml::Model&)
{
    return 256;
}

void loadModel(std::optional<ModelNames::TTS::Variant>, const Platform::CancellationToken&)
{
}

std::shared_ptr<const Platform::ml::Model> model(ModelNames::TTS::Variant variant, const Platform::CancellationToken& cancellation)
{
    return Context::current().modelCache->model(variant, cancellation);
}

int tokenLength(ModelNames::TTS::Variant variant, const Platform::CancellationToken& cancellation)
{
    return Context::current().modelCache->tokenLength(variant, cancellation);
}

void ensureRequiredFiles(const Platform::CancellationToken&)
{
}

std::int64_t directorySize(const std::filesystem::path&)
{
    return 0;
}

} // namespace Murmuro::KokoroSynthesizer
