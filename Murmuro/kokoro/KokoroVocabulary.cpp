#include "Murmuro/kokoro/KokoroVocabulary.h"

#include "Murmuro/tts-text/TTSError.h"

namespace Murmuro {

KokoroVocabulary& KokoroVocabulary::shared()
{
    static KokoroVocabulary instance;
    return instance;
}

KokoroVocabulary::Vocabulary KokoroVocabulary::getVocabulary(const Platform::CancellationToken& cancellation)
{
    return loadVocabulary(cancellation);
}

KokoroVocabulary::Vocabulary KokoroVocabulary::loadVocabulary(const Platform::CancellationToken&)
{
    throw TTSError::processingFailed("Unexpected Kokoro vocabulary format");
}

void KokoroVocabulary::downloadVocabularyFile(const std::filesystem::path&, const Platform::CancellationToken&)
{
}

KokoroVocabulary::Vocabulary KokoroVocabulary::parseVocabulary(const std::string&) const
{
    return {};
}

} // namespace Murmuro
