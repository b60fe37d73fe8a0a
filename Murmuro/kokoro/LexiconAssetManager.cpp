#include "Murmuro/kokoro/LexiconAssetManager.h"

namespace Murmuro {

void LexiconAssetManager::ensureLexiconCache(const Platform::CancellationToken&)
{
}

} // namespace Murmuro
