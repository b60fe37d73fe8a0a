#pragma once

#include "Murmuro/shared/AppLogger.h"
#include "Platform/CancellationToken.h"

namespace Murmuro {

// Makes sure the pronunciation lexicon file is in the synthesis cache. Holds
// no state of its own beyond its logger; safe to call from any thread.
class LexiconAssetManager {
public:
    LexiconAssetManager() = default;

    // Fetches "us_lexicon_cache.json" when it is missing. Failures are logged
    // and swallowed: synthesis goes on without the file. Only a cancelled
    // token ends it with CancellationError.
    void ensureLexiconCache(const Platform::CancellationToken& cancellation = {});

private:
    const AppLogger logger_ { "com.murmuro.tts", "LexiconAssetManager" };
};

} // namespace Murmuro
