/*
 * Fetches the lexicon cache file through TtsResourceDownloader, turning every failure except
 * cancellation into a logged warning.
 */
#include "Murmuro/kokoro/LexiconAssetManager.h"

#include "Murmuro/kokoro/TtsResourceDownloader.h"

#include <exception>
#include <string>

namespace Murmuro {

void LexiconAssetManager::ensureLexiconCache(const Platform::CancellationToken& cancellation)
{
    try {
        TtsResourceDownloader::ensureLexiconFile("us_lexicon_cache.json", cancellation);
    } catch (const Platform::CancellationError&) {
        // Rethrown so that a cancelled request still stops the caller.
        throw;
    } catch (const std::exception& error) {
        logger_.warning(std::string("Failed to download lexicon cache: ") + error.what());
    }
}

} // namespace Murmuro
