/*
 * Reads and writes the engine choice under the single defaults key.
 */
#include "Corvale/capture/TranscriptionEngineStore.h"

namespace Corvale {

TranscriptionEngine TranscriptionEngineStore::load() const
{
    const auto stored = defaults_.stringForKey(key);
    // This compares with the literal instead of parsing, so a missing value or any other string
    // loads the default.
    return stored && *stored == "murmuro" ? TranscriptionEngine::murmuro : TranscriptionEngine::apple;
}

void TranscriptionEngineStore::save(TranscriptionEngine engine)
{
    defaults_.set(rawValue(engine).toStdString(), key);
}

} // namespace Corvale
