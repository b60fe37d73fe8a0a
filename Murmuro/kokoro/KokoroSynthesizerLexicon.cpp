#include "Murmuro/kokoro/KokoroSynthesizerLexicon.h"

namespace Murmuro::KokoroSynthesizer {

void loadSimplePhonemeDictionary(const Platform::CancellationToken&)
{
}

std::string sanitizeInput(const std::string& text)
{
    return text;
}

std::string removeDelimiterCharacters(const std::string& text)
{
    return text;
}

void validateTextHasDictionaryCoverage(const std::string&, const Platform::CancellationToken&)
{
}

} // namespace Murmuro::KokoroSynthesizer
